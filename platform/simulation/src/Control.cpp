// The test-control functions: they change the simulated hardware, never the
// consumer's lists, which follow at the next rescan.
#include <gentl/gentl.h>
#include <simulation/sim_control.h>

#include <cmath>
#include <cstring>

#include "World.h"

using namespace lysim;

namespace {

// Runs a body under the world lock and turns a thrown exception, such as a failed allocation, into
// GC_ERR_ERROR, so that none leaves through the C interface. Nothing is rolled back: what the body
// changed before the throw stays changed. The mutex is recursive, so a thread that already holds
// it can enter again.
template <class F>
int32_t Locked(F&& body)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    try {
        return body();
    } catch (...) {
        return GC_ERR_ERROR;
    }
}

// Null and "" count as the same missing argument. Callers test this before they build a
// std::string or use the text as a map key, which a null pointer would break.
bool Empty(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Raw data of a reconnect event: the time of the change (never 0), then the state.
std::vector<uint8_t> ReconnectData(uint16_t state)
{
    // Ten bytes in host byte order: 0 to 7 hold the time stamp, 8 and 9 the state. Disconnect
    // sends state 0, SimCtl_ReconnectDevice state 1.
    std::vector<uint8_t> raw(10, 0);
    const uint64_t stamp = NowNs();
    std::memcpy(raw.data(), &stamp, 8);
    std::memcpy(raw.data() + 8, &state, 2);
    return raw;
}

}  // namespace

// Takes the camera off the link once. A second call returns early, so one loss is counted and one
// event sent however often it is called. Callers in this file come through WithDevice and so hold
// the world lock.
void SimDevice::Disconnect()
{
    if (!connected)
        return;
    connected = false;
    // A camera that lost its link stops acquiring; the host's stream stays started.
    camera.acquiring = false;
    // The link goes down before the event is queued, so a consumer woken by the event already
    // finds it disconnected. SetConnected also counts the loss and wakes the stream waits.
    link->SetConnected(false);
    // The result is ignored on purpose of order only: with no reconnect queue registered there is
    // nobody to tell, and the link is down all the same.
    link->PushReconnect(ReconnectData(0));
}

namespace {

// Looks up the device and runs the change with the world lock held throughout. The id is checked
// before the change sees its other arguments, so an empty id gives INVALID_PARAMETER and an
// unknown one INVALID_ID even when a later argument is bad too.
template <class F>
int32_t WithDevice(const char* deviceId, F&& change)
{
    return Locked([&]() -> int32_t {
        if (Empty(deviceId))
            return GC_ERR_INVALID_PARAMETER;
        auto d = TheWorld().FindDevice(deviceId);
        if (!d)
            return GC_ERR_INVALID_ID;
        return change(*d);
    });
}

}  // namespace

extern "C" {

SIM_API int32_t SimCtl_Reset(void)
{
    return Locked([]() -> int32_t {
        TheWorld().Reset();
        // Threads waiting for a held port must look again, because the world they waited on has
        // just been reset.
        PortReleased().notify_all();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_AddInterface(const char* interfaceId, const char* tlType, const char* displayName)
{
    return Locked([&]() -> int32_t {
        if (Empty(interfaceId) || Empty(tlType))
            return GC_ERR_INVALID_PARAMETER;
        World& w = TheWorld();
        // Ids are the lookup key for interfaces, so a second one with the same id is refused and
        // the existing one stays as it is.
        if (w.FindInterface(interfaceId))
            return GC_ERR_RESOURCE_IN_USE;
        auto i = std::make_shared<SimInterface>();
        i->id = interfaceId;
        i->tlType = tlType;
        i->displayName = Empty(displayName) ? std::string(interfaceId) : std::string(displayName);
        const uint32_t n = static_cast<uint32_t>(w.interfaces.size()) + 10;
        i->mac = 0x02005E100000ull + n;
        i->subnetIp = (192u << 24) | (168u << 16) | (n << 8) | 1u;
        i->subnetMask = 0xFFFFFF00u;
        w.interfaces.push_back(i);
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_RemoveInterface(const char* interfaceId)
{
    return Locked([&]() -> int32_t {
        if (Empty(interfaceId))
            return GC_ERR_INVALID_PARAMETER;
        World& w = TheWorld();
        auto i = w.FindInterface(interfaceId);
        if (!i)
            return GC_ERR_INVALID_ID;
        // Marked on the object itself, since it can outlive its list entry while someone else
        // still shares it.
        i->removed = true;
        // The devices are unplugged while their interface is still listed; only then does the
        // entry go, which frees the id for SimCtl_AddInterface.
        for (auto& d : i->devices)
            d->Unplug();
        w.interfaces.erase(std::remove(w.interfaces.begin(), w.interfaces.end(), i), w.interfaces.end());
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_AddDevice(const char* interfaceId, const SimDeviceConfig* config, char* deviceIdOut,
                                 uint64_t idSize)
{
    return Locked([&]() -> int32_t {
        if (Empty(interfaceId) || config == nullptr)
            return GC_ERR_INVALID_PARAMETER;
        World& w = TheWorld();
        auto i = w.FindInterface(interfaceId);
        if (!i)
            return GC_ERR_INVALID_ID;
        std::string id;
        const int32_t status = w.AddDevice(*i, *config, &id);
        if (status != GC_ERR_SUCCESS)
            return status;
        if (deviceIdOut != nullptr) {
            // The size must cover the terminator: an id of 4 characters needs idSize 5. A null
            // deviceIdOut skips the check and the copy.
            if (idSize < id.size() + 1)
                return GC_ERR_BUFFER_TOO_SMALL;
            std::memcpy(deviceIdOut, id.c_str(), id.size() + 1);
        }
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_RemoveDevice(const char* deviceId)
{
    return Locked([&]() -> int32_t {
        if (Empty(deviceId))
            return GC_ERR_INVALID_PARAMETER;
        auto d = TheWorld().FindDevice(deviceId);
        if (!d)
            return GC_ERR_INVALID_ID;
        d->Unplug();
        auto& list = d->parent->devices;
        list.erase(std::remove(list.begin(), list.end(), d), list.end());
        // Notified after the device has left the list, so that a thread waiting for a held port
        // checks again against the new state.
        PortReleased().notify_all();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_DisconnectDevice(const char* deviceId)
{
    return WithDevice(deviceId, [](SimDevice& d) -> int32_t {
        d.Disconnect();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_DisconnectAfterAccesses(const char* deviceId, uint32_t accesses)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // A count of 0 is stored as -1, which no real count can produce: int64_t holds the whole
        // uint32_t range, so even 4294967295 stays positive.
        d.dropAfterAccesses = accesses == 0 ? -1 : static_cast<int64_t>(accesses);
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_FailRemoteAccesses(const char* deviceId, uint32_t after, uint32_t count, int32_t errorCode)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // An injected failure needs a real error code. With count 0 there is nothing to fail, so
        // the code is not checked and the call can be used to set the count back to 0.
        if (count != 0 && errorCode == GC_ERR_SUCCESS)
            return GC_ERR_INVALID_PARAMETER;
        d.failAfterAccesses = after;
        d.failAccesses = count;
        d.failCode = errorCode;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_ReconnectDevice(const char* deviceId)
{
    return WithDevice(deviceId, [](SimDevice& d) -> int32_t {
        // A camera that is still connected gets no event, so a reconnect event always follows a
        // disconnect made before it.
        if (d.connected)
            return GC_ERR_SUCCESS;
        // Only the link comes back. Disconnect cleared camera.acquiring and nothing here sets it
        // again, so the camera stays idle until acquisition is started anew.
        d.connected = true;
        d.link->SetConnected(true);
        d.link->PushReconnect(ReconnectData(1));
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetIncompleteFrames(const char* deviceId, uint32_t count)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.incompleteFrames = count;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetIncompleteFrameLines(const char* deviceId, int32_t lines)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // Stored unchecked, negative values included: WriteFrame reads a negative line count as
        // half the image height and cuts one above the height down to it.
        d.incompleteLines = lines;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetUnthrottled(const char* deviceId, int32_t unthrottled)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.unthrottled = unthrottled != 0;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetTransferStatus(const char* deviceId, uint16_t leaderStatus, uint16_t trailerStatus)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.leaderStatus = leaderStatus;
        d.trailerStatus = trailerStatus;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetTransferStatusFormat(const char* deviceId, int32_t dataType, uint32_t size)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // Only the size is checked, and 0 passes. The data type is stored as given, whether or not
        // it suits the size.
        if (size > 8)
            return GC_ERR_INVALID_PARAMETER;
        d.statusType = dataType;
        d.statusSize = size;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetLineInfo(const char* deviceId, uint16_t firstLine, uint16_t lineCount)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.lineFirst = firstLine;
        d.lineCount = lineCount;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetScene(const char* deviceId, double illumination, double red, double green, double blue)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // All four values are checked before one is stored, so a refused call leaves the scene as
        // it was. The isfinite test is needed for NaN, which would pass both comparisons.
        for (double v : {illumination, red, green, blue})
            if (!std::isfinite(v) || v < 0.0 || v > 1000.0)
                return GC_ERR_INVALID_PARAMETER;
        d.illumination = illumination;
        d.cast[0] = red;
        d.cast[1] = green;
        d.cast[2] = blue;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_FireEvent(const char* deviceId, int32_t eventType, uint64_t eventId, const void* data,
                                 uint64_t size)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // Null data is fine with size 0, when the byte range below is simply empty. Larger data is
        // refused here, whereas PushRemote and PushReconnect would cut it to kMaxEventData.
        if ((size > 0 && data == nullptr) || size > kMaxEventData)
            return GC_ERR_INVALID_PARAMETER;
        const auto* bytes = static_cast<const uint8_t*>(data);
        bool sent = false;
        if (eventType == EVENT_REMOTE_DEVICE) {
            // Both transport headers carry the event id in 16 bits; a larger one would lose its
            // upper bits in the cast.
            if (eventId > 0xFFFF)
                return GC_ERR_INVALID_PARAMETER;
            sent = d.link->PushRemote(static_cast<uint16_t>(eventId), bytes, static_cast<size_t>(size), 0);
        } else if (eventType == EVENT_CUSTOM_ID) {
            // A reconnect event has no header and no id: the bytes go out as given and eventId is
            // ignored.
            sent = d.link->PushReconnect(std::vector<uint8_t>(bytes, bytes + size));
        } else {
            return GC_ERR_INVALID_PARAMETER;
        }
        // False means that no queue is registered for this kind of event. Success means the event
        // was handed to the queue, not that the consumer has taken it.
        return sent ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
    });
}

SIM_API int32_t SimCtl_FireRemoteEventPayload(const char* deviceId, const void* payload, uint64_t size)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // The limit is 16 + 256 = 272 bytes rather than 256, because this payload brings its own
        // transport header.
        if ((size > 0 && payload == nullptr) || size > kMaxEventSize)
            return GC_ERR_INVALID_PARAMETER;
        const auto* bytes = static_cast<const uint8_t*>(payload);
        const bool sent = d.link->PushRemotePayload(std::vector<uint8_t>(bytes, bytes + size));
        return sent ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
    });
}

SIM_API int32_t SimCtl_SetDeviceIPConfig(const char* deviceId, uint32_t ipAddress, uint32_t subnetMask,
                                         uint32_t gateway)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (!d.IsGev())
            return GC_ERR_NOT_AVAILABLE;
        d.gev.ip = ipAddress;
        d.gev.mask = subnetMask;
        d.gev.gateway = gateway;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetDeviceIPCapability(const char* deviceId, uint32_t capability)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (!d.IsGev())
            return GC_ERR_NOT_AVAILABLE;
        d.gev.capability = capability;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_FailRegisterWrite(const char* deviceId, uint64_t address, int32_t errorCode)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (errorCode == GC_ERR_SUCCESS)
            return GC_ERR_INVALID_PARAMETER;
        // One code is kept per address; a later call for the same address replaces it.
        d.failWrites[address] = errorCode;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetForeignAccess(const char* deviceId, int32_t accessStatus)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // The test relies on the order of the GenTL constants, READWRITE 1 to BUSY 4. UNKNOWN (0)
        // and the OPEN states above BUSY are refused.
        if (accessStatus < DEVICE_ACCESS_STATUS_READWRITE || accessStatus > DEVICE_ACCESS_STATUS_BUSY)
            return GC_ERR_INVALID_PARAMETER;
        d.foreignAccess = accessStatus;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetDeviceVariants(const char* deviceId, uint32_t variants)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // The description of an open camera cannot change under the consumer.
        if (d.openAccess != 0)
            return GC_ERR_RESOURCE_IN_USE;
        // The mask is replaced, not merged: a call with 0 drops every variant. Camera settings
        // forced by an earlier variant below are not restored by that.
        d.variants = variants;
        d.InvalidateRemote();
        // A variant takes features away, so the settings behind them are moved to values that
        // still fit; otherwise the camera could keep running with one the consumer can no longer
        // change.
        if (variants & SIM_VARIANT_CONTINUOUS_ONLY)
            d.camera.acquisitionMode = 2;
        if (variants & SIM_VARIANT_NO_FRAME_RATE)
            d.camera.frameRateEnable = false;
        if (variants & SIM_VARIANT_NO_BINNING_DECIMATION) {
            d.camera.decimationH = d.camera.decimationV = 1;
        }
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetExtensionGroups(const char* deviceId, uint32_t groups)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // Same rule as for the variants. It is tested before the range, so an open camera gives
        // RESOURCE_IN_USE even for a bad count.
        if (d.openAccess != 0)
            return GC_ERR_RESOURCE_IN_USE;
        if (groups > 49)
            return GC_ERR_INVALID_PARAMETER;
        d.extensionGroups = groups;
        d.InvalidateRemote();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_AddRemoteNodes(const char* deviceId, const char* feature, const char* nodes)
{
    // 64 << 20 is 67,108,864 bytes; a text of exactly that length still passes.
    constexpr size_t kMaxNodes = size_t{64} << 20;
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (d.openAccess != 0)
            return GC_ERR_RESOURCE_IN_USE;
        const std::string added = Empty(nodes) ? std::string() : std::string(nodes);
        if (added.size() > kMaxNodes)
            return GC_ERR_INVALID_PARAMETER;
        // Both fields are overwritten on each call, so null or empty arguments remove what an
        // earlier call added.
        d.extraRootFeature = Empty(feature) ? std::string() : std::string(feature);
        d.extraNodes = added;
        d.InvalidateRemote();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetFirmwareVersion(const char* deviceId, const char* version)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (Empty(version))
            return GC_ERR_INVALID_PARAMETER;
        d.version = version;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetSystemTLType(const char* symbolic)
{
    return Locked([&]() -> int32_t {
        // The index is the value stored, so "USB3Vision" sets 1 and the order of the table must
        // not change. The loop bound has to match its length.
        static const char* const kTypes[] = {"GigEVision", "USB3Vision", "Custom", "Mixed"};
        for (int64_t value = 0; value < 4; ++value) {
            // The match is exact, case included. A null or empty text matches nothing and ends in
            // INVALID_PARAMETER.
            if (!Empty(symbolic) && std::strcmp(symbolic, kTypes[value]) == 0) {
                TheWorld().systemTLType = value;
                return GC_ERR_SUCCESS;
            }
        }
        return GC_ERR_INVALID_PARAMETER;
    });
}

SIM_API int32_t SimCtl_SetCommandDelay(const char* deviceId, const char* commandName, uint32_t milliseconds)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (Empty(commandName))
            return GC_ERR_INVALID_PARAMETER;
        d.commandDelayMs[commandName] = milliseconds;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_HoldRemotePort(const char* deviceId, int32_t hold)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.portHeld = hold != 0;
        // Releasing the port needs this wake-up. When the port is being held it does no harm, as
        // woken threads only check again.
        PortReleased().notify_all();
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_GetCommandCount(const char* deviceId, const char* commandName, uint64_t* count)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        if (Empty(commandName) || count == nullptr)
            return GC_ERR_INVALID_PARAMETER;
        // find instead of operator[], so that asking about a command that never ran reports 0
        // without adding an entry.
        const auto it = d.commandCount.find(commandName);
        *count = it == d.commandCount.end() ? 0 : it->second;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetReappearDelay(const char* deviceId, uint32_t milliseconds)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.reappearDelayMs = milliseconds;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_SetFileAccessLength(const char* deviceId, uint32_t value, uint32_t maximum)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        // Keeps value <= maximum <= kFileBufferSize with a maximum of at least 1, so no length set
        // here exceeds the file buffer. A value of 0 is allowed.
        if (maximum < 1 || value > maximum || maximum > CameraState::kFileBufferSize)
            return GC_ERR_INVALID_PARAMETER;
        d.camera.fileAccessLength = value;
        d.camera.fileAccessLengthMax = maximum;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_FailFileTransfer(const char* deviceId, uint32_t skip, int32_t result)
{
    return WithDevice(deviceId, [&](SimDevice& d) -> int32_t {
        d.camera.fileFaultSkip = skip;
        d.camera.fileFaultResult = result;
        return GC_ERR_SUCCESS;
    });
}

SIM_API int32_t SimCtl_FailNextCall(const char* functionName, int32_t errorCode)
{
    return Locked([&]() -> int32_t {
        if (Empty(functionName) || errorCode == GC_ERR_SUCCESS)
            return GC_ERR_INVALID_PARAMETER;
        // The name is not compared with the functions that exist: a misspelt one is stored and
        // still returns success. A second call for the same name replaces the code.
        TheWorld().failNext[functionName] = errorCode;
        return GC_ERR_SUCCESS;
    });
}

SIM_API uint64_t SimCtl_GetCallCount(const char* functionName)
{
    // Locked is not used here because its error code would come back looking like a count.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    if (Empty(functionName))
        return 0;
    auto& counts = TheWorld().callCounts;
    auto it = counts.find(functionName);
    return it == counts.end() ? 0 : it->second;
}

// Clears the counts only; failures armed by SimCtl_FailNextCall stay armed.
SIM_API void SimCtl_ResetCallCounts(void)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    TheWorld().callCounts.clear();
}

}  // extern "C"
