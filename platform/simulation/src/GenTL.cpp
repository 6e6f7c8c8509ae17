// The exported GenTL functions of the simulated producer.
#include <gentl/gentl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Modules.h"

using namespace lysim;

namespace {

bool g_initialized = false;
// Owned here and deleted by TLClose or GCCloseLib; a consumer that never closes
// leaves it to the end of the process rather than to static destruction.
SystemObj* g_system = nullptr;

// At process exit or unload the generator threads stop before the code they run goes.
struct GeneratorsAtExit {
    ~GeneratorsAtExit() { StopAllGenerators(); }
} g_generatorsAtExit;

void CloseSystem()
{
    delete g_system;
    g_system = nullptr;
}

struct LastError {
    GC_ERROR code = GC_ERR_SUCCESS;
    std::string text = "No Error";
};
thread_local LastError t_lastError;
thread_local bool t_errorSet = false;

const char* CodeName(GC_ERROR code)
{
    switch (code) {
        case GC_ERR_SUCCESS:
            return "Success";
        case GC_ERR_ERROR:
            return "Error";
        case GC_ERR_NOT_INITIALIZED:
            return "Not initialized";
        case GC_ERR_NOT_IMPLEMENTED:
            return "Not implemented";
        case GC_ERR_RESOURCE_IN_USE:
            return "Resource in use";
        case GC_ERR_ACCESS_DENIED:
            return "Access denied";
        case GC_ERR_INVALID_HANDLE:
            return "Invalid handle";
        case GC_ERR_INVALID_ID:
            return "Invalid ID";
        case GC_ERR_NO_DATA:
            return "No data";
        case GC_ERR_INVALID_PARAMETER:
            return "Invalid parameter";
        case GC_ERR_IO:
            return "I/O error";
        case GC_ERR_TIMEOUT:
            return "Timeout";
        case GC_ERR_ABORT:
            return "Aborted";
        case GC_ERR_INVALID_BUFFER:
            return "Invalid buffer";
        case GC_ERR_NOT_AVAILABLE:
            return "Not available";
        case GC_ERR_INVALID_ADDRESS:
            return "Invalid address";
        case GC_ERR_BUFFER_TOO_SMALL:
            return "Buffer too small";
        case GC_ERR_INVALID_INDEX:
            return "Invalid index";
        case GC_ERR_PARSING_CHUNK_DATA:
            return "Error parsing chunk data";
        case GC_ERR_INVALID_VALUE:
            return "Invalid value";
        case GC_ERR_RESOURCE_EXHAUSTED:
            return "Resource exhausted";
        case GC_ERR_OUT_OF_MEMORY:
            return "Out of memory";
        case GC_ERR_BUSY:
            return "Busy";
        default:
            return "Error";
    }
}

GC_ERROR Fail(GC_ERROR code, const std::string& text)
{
    t_lastError.code = code;
    t_lastError.text = text;
    t_errorSet = true;
    return code;
}

// Runs one GenTL function under the producer lock: counts it, applies an injected
// failure, checks initialisation and turns failures and exceptions into the
// thread's last error.
template <class F>
GC_ERROR Run(const char* name, bool needsInit, F&& body)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    World& world = TheWorld();
    world.callCounts[name] += 1;
    t_errorSet = false;
    auto injected = world.failNext.find(name);
    if (injected != world.failNext.end()) {
        const GC_ERROR code = injected->second;
        world.failNext.erase(injected);
        return Fail(code, std::string("Injected failure of ") + name);
    }
    if (needsInit && !g_initialized)
        return Fail(GC_ERR_NOT_INITIALIZED, "The producer is not initialised");
    GC_ERROR status;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        return Fail(GC_ERR_OUT_OF_MEMORY, std::string(name) + ": out of memory");
    } catch (const std::exception& e) {
        return Fail(GC_ERR_ERROR, std::string(name) + ": " + e.what());
    } catch (...) {
        return Fail(GC_ERR_ERROR, std::string(name) + ": unexpected failure");
    }
    if (status != GC_ERR_SUCCESS && !t_errorSet)
        Fail(status, std::string(name) + ": " + CodeName(status));
    return status;
}

bool BadPointer(const void* p)
{
    return p == nullptr || p == reinterpret_cast<const void*>(~uintptr_t{0});
}

// The standard size protocol of every info query.
GC_ERROR PutInfo(INFO_DATATYPE type, const void* data, size_t size, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize)
{
    if (BadPointer(piSize) || BadPointer(piType))
        return Fail(GC_ERR_INVALID_PARAMETER, "piType and piSize are required");
    *piType = type;
    if (pBuffer == nullptr) {
        *piSize = size;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < size) {
        const size_t capacity = *piSize;
        *piSize = size;
        return Fail(GC_ERR_BUFFER_TOO_SMALL,
                    "The buffer holds " + std::to_string(capacity) + " bytes, " + std::to_string(size) + " are needed");
    }
    std::memcpy(pBuffer, data, size);
    *piSize = size;
    return GC_ERR_SUCCESS;
}

GC_ERROR PutString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return PutInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, piType, pBuffer, piSize);
}

template <class T>
GC_ERROR PutValue(INFO_DATATYPE type, T value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return PutInfo(type, &value, sizeof value, piType, pBuffer, piSize);
}

// A string output without type (IDs, URLs, the last error text).
GC_ERROR PutText(const std::string& text, char* out, size_t* piSize)
{
    INFO_DATATYPE type;
    return PutInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, &type, out, piSize);
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GC_ERROR SystemInfo(TL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
        case TL_INFO_ID:
            return PutString("lumeyard-sim", piType, pBuffer, piSize);
        case TL_INFO_VENDOR:
            return PutString("Quovera", piType, pBuffer, piSize);
        case TL_INFO_MODEL:
            return PutString("Lumeyard simulated cameras", piType, pBuffer, piSize);
        case TL_INFO_VERSION:
            return PutString("1.0.0", piType, pBuffer, piSize);
        case TL_INFO_TLTYPE:
            return PutString("Mixed", piType, pBuffer, piSize);
        case TL_INFO_NAME:
            return PutString(FileName(ProducerPath()), piType, pBuffer, piSize);
        case TL_INFO_PATHNAME:
            return PutString(ProducerPath(), piType, pBuffer, piSize);
        case TL_INFO_DISPLAYNAME:
            return PutString("Lumeyard Simulation", piType, pBuffer, piSize);
        case TL_INFO_CHAR_ENCODING:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII, piType, pBuffer, piSize);
        case TL_INFO_GENTL_VER_MAJOR:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 1, piType, pBuffer, piSize);
        case TL_INFO_GENTL_VER_MINOR:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 6, piType, pBuffer, piSize);
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown TL info command " + std::to_string(cmd));
    }
}

GC_ERROR InterfaceInfo(const SimInterface& i, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize)
{
    switch (cmd) {
        case INTERFACE_INFO_ID:
            return PutString(i.id, piType, pBuffer, piSize);
        case INTERFACE_INFO_DISPLAYNAME:
            return PutString(i.displayName, piType, pBuffer, piSize);
        case INTERFACE_INFO_TLTYPE:
            return PutString(i.tlType, piType, pBuffer, piSize);
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown interface info command " + std::to_string(cmd));
    }
}

GC_ERROR DeviceInfo(const SimDevice& d, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
        case DEVICE_INFO_ID:
            return PutString(d.id, piType, pBuffer, piSize);
        case DEVICE_INFO_VENDOR:
            return PutString(d.vendor, piType, pBuffer, piSize);
        case DEVICE_INFO_MODEL:
            return PutString(d.model, piType, pBuffer, piSize);
        case DEVICE_INFO_TLTYPE:
            return PutString(d.tlType, piType, pBuffer, piSize);
        case DEVICE_INFO_DISPLAYNAME:
            return PutString(d.model + " (" + d.serial + ")", piType, pBuffer, piSize);
        case DEVICE_INFO_ACCESS_STATUS:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, d.AccessStatus(), piType, pBuffer, piSize);
        case DEVICE_INFO_USER_DEFINED_NAME:
            return PutString(d.userName, piType, pBuffer, piSize);
        case DEVICE_INFO_SERIAL_NUMBER:
            return PutString(d.serial, piType, pBuffer, piSize);
        case DEVICE_INFO_VERSION:
            return PutString(d.version, piType, pBuffer, piSize);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY:
            return PutValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ull, piType, pBuffer, piSize);
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown device info command " + std::to_string(cmd));
    }
}

GC_ERROR BadHandle(const char* what)
{
    return Fail(GC_ERR_INVALID_HANDLE, std::string("Invalid ") + what + " handle");
}

SystemObj* Sys(TL_HANDLE h)
{
    return PortObject::From<SystemObj>(h, Kind::System);
}
InterfaceObj* Ifc(IF_HANDLE h)
{
    return PortObject::From<InterfaceObj>(h, Kind::Interface);
}
DeviceObj* Dev(DEV_HANDLE h)
{
    return PortObject::From<DeviceObj>(h, Kind::Device);
}
StreamObj* Ds(DS_HANDLE h)
{
    return PortObject::From<StreamObj>(h, Kind::Stream);
}

constexpr EVENT_TYPE kReconnectEvent = EVENT_CUSTOM_ID;
// Leader and trailer status of the transfer, as custom buffer infos.
constexpr BUFFER_INFO_CMD kLeaderStatus = BUFFER_INFO_CUSTOM_ID, kTrailerStatus = BUFFER_INFO_CUSTOM_ID + 1;

// Called with the stream's lock held.
GC_ERROR BufferInfo(const StreamObj& s, const BufferObj& b, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize)
{
    auto sizet = [&](size_t v) { return PutValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize); };
    auto u64 = [&](uint64_t v) { return PutValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize); };
    auto flag = [&](bool v) { return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, v, piType, pBuffer, piSize); };
    const bool queued =
        b.state == BufferState::Input || b.state == BufferState::Filling || b.state == BufferState::Output;
    switch (cmd) {
        case BUFFER_INFO_BASE:
            return PutValue<void*>(INFO_DATATYPE_PTR, b.base, piType, pBuffer, piSize);
        case BUFFER_INFO_SIZE:
            return sizet(b.size);
        case BUFFER_INFO_USER_PTR:
            return PutValue<void*>(INFO_DATATYPE_PTR, b.user, piType, pBuffer, piSize);
        case BUFFER_INFO_TIMESTAMP:
        case BUFFER_INFO_TIMESTAMP_NS:
            return u64(b.timestamp);
        case BUFFER_INFO_NEW_DATA:
            return flag(b.newData);
        case BUFFER_INFO_IS_QUEUED:
            return flag(queued);
        case BUFFER_INFO_IS_ACQUIRING:
            return flag(b.state == BufferState::Filling);
        case BUFFER_INFO_IS_INCOMPLETE:
            return flag(b.incomplete);
        case BUFFER_INFO_TLTYPE:
            return PutString(s.TLType(), piType, pBuffer, piSize);
        case BUFFER_INFO_SIZE_FILLED:
        case BUFFER_INFO_DATA_SIZE:
            return sizet(b.filled);
        case BUFFER_INFO_WIDTH:
            return sizet(b.width);
        case BUFFER_INFO_HEIGHT:
            return sizet(b.height);
        case BUFFER_INFO_XOFFSET:
            return sizet(b.xOffset);
        case BUFFER_INFO_YOFFSET:
            return sizet(b.yOffset);
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_YPADDING:
        case BUFFER_INFO_IMAGEOFFSET:
            return sizet(0);
        case BUFFER_INFO_FRAMEID:
            return u64(b.frameId);
        case BUFFER_INFO_IMAGEPRESENT:
            return flag(b.imagePresent);
        case BUFFER_INFO_PAYLOADTYPE:
            return sizet(b.payloadType);
        case BUFFER_INFO_PIXELFORMAT:
            return u64(b.pixelFormat);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
            return u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
            return sizet(b.deliveredHeight);
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
            return sizet(b.hasChunks ? b.filled : 0);
        case BUFFER_INFO_CHUNKLAYOUTID:
            return u64(b.layoutId);
        case BUFFER_INFO_FILENAME:
            return Fail(GC_ERR_NOT_AVAILABLE, "The payload is not a file");
        case BUFFER_INFO_PIXEL_ENDIANNESS:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, PIXELENDIANNESS_LITTLE, piType, pBuffer, piSize);
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:
            return flag(b.tooSmall);
        case BUFFER_INFO_CONTAINS_CHUNKDATA:
            return flag(b.hasChunks);
        case BUFFER_INFO_IS_COMPOSITE:
            return flag(false);
        case kLeaderStatus:
        case kTrailerStatus: {
            // The value in the low bytes of the scripted width, host byte order.
            const uint64_t value = cmd == kLeaderStatus ? b.leaderStatus : b.trailerStatus;
            return PutInfo(b.statusType, &value, b.statusSize, piType, pBuffer, piSize);
        }
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown buffer info command " + std::to_string(cmd));
    }
}

// Checks the stream and buffer handles and runs body(stream, core, buffer) under the
// stream's lock.
template <class F>
GC_ERROR WithBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, F&& body)
{
    StreamObj* s = Ds(hDataStream);
    if (!s)
        return BadHandle("data stream");
    StreamCore& c = *s->Core();
    std::lock_guard<std::mutex> lock(c.mutex);
    BufferObj* b = c.Find(hBuffer);
    if (!b)
        return BadHandle("buffer");
    return body(*s, c, *b);
}

template <class F>
GC_ERROR WithStream(DS_HANDLE hDataStream, F&& body)
{
    StreamObj* s = Ds(hDataStream);
    if (!s)
        return BadHandle("data stream");
    StreamCore& c = *s->Core();
    std::lock_guard<std::mutex> lock(c.mutex);
    return body(*s, c);
}

GC_ERROR NotYet(const char* name)
{
    return Fail(GC_ERR_NOT_IMPLEMENTED, std::string(name) + " is not supported by the simulated producer yet");
}

// One register access after the other; on a failure the count says how many succeeded.
template <typename Access>
GC_ERROR RunStacked(const char* name, PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries,
                    Access access)
{
    return Run(name, true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pEntries) || BadPointer(piNumEntries))
            return Fail(GC_ERR_INVALID_PARAMETER, "No entries");
        const size_t count = *piNumEntries;
        for (size_t i = 0; i < count; ++i) {
            const GC_ERROR status = access(*port, pEntries[i]);
            if (status != GC_ERR_SUCCESS) {
                *piNumEntries = i;
                return status;
            }
        }
        return GC_ERR_SUCCESS;
    });
}

}  // namespace

extern "C" {

GC_API GCInitLib(void)
{
    return Run("GCInitLib", false, []() -> GC_ERROR {
        if (g_initialized)
            return Fail(GC_ERR_RESOURCE_IN_USE, "The producer is already initialised");
        g_initialized = true;
        return GC_ERR_SUCCESS;
    });
}

GC_API GCCloseLib(void)
{
    return Run("GCCloseLib", true, []() -> GC_ERROR {
        CloseSystem();
        g_initialized = false;
        return GC_ERR_SUCCESS;
    });
}

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("GCGetInfo", true, [&]() -> GC_ERROR { return SystemInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    TheWorld().callCounts["GCGetLastError"] += 1;
    if (BadPointer(piErrorCode) || BadPointer(piSize))
        return GC_ERR_INVALID_PARAMETER;
    *piErrorCode = t_lastError.code;
    const std::string& text = t_lastError.text;
    if (sErrText == nullptr) {
        *piSize = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < text.size() + 1) {
        *piSize = text.size() + 1;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(sErrText, text.c_str(), text.size() + 1);
    *piSize = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// --- Ports -----------------------------------------------------------------------

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    return Run("GCReadPort", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pBuffer) || BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer or size");
        const GC_ERROR status = port->Read(iAddress, pBuffer, *piSize);
        if (status == GC_ERR_INVALID_ADDRESS)
            return Fail(status, "No register at " + Hex(iAddress) + " (" + std::to_string(*piSize) + " bytes)");
        if (status == GC_ERR_IO)
            return Fail(status, "The device does not answer");
        return status;
    });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    return Run("GCWritePort", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pBuffer) || BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer or size");
        const GC_ERROR status = port->Write(iAddress, pBuffer, *piSize);
        if (status == GC_ERR_INVALID_ADDRESS)
            return Fail(status, "No register at " + Hex(iAddress) + " (" + std::to_string(*piSize) + " bytes)");
        if (status == GC_ERR_IO)
            return Fail(status, "The device does not answer");
        if (status == GC_ERR_ACCESS_DENIED)
            return Fail(status, "Write to " + Hex(iAddress) + " refused");
        if (status == GC_ERR_INVALID_VALUE)
            return Fail(status, "Value written to " + Hex(iAddress) + " is out of range");
        return status;
    });
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    return RunStacked(
        "GCReadPortStacked", hPort, pEntries, piNumEntries,
        [](PortObject& port, PORT_REGISTER_STACK_ENTRY& e) { return port.Read(e.Address, e.pBuffer, e.Size); });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    return RunStacked(
        "GCWritePortStacked", hPort, pEntries, piNumEntries,
        [](PortObject& port, PORT_REGISTER_STACK_ENTRY& e) { return port.Write(e.Address, e.pBuffer, e.Size); });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return Run("GCGetPortURL", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        const auto urls = port->Urls();
        if (urls.empty())
            return Fail(GC_ERR_NOT_AVAILABLE, "The port has no description file");
        return PutText(urls.front().url, sURL, piSize);
    });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("GCGetPortInfo", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        switch (iInfoCmd) {
            case PORT_INFO_ID:
                return PutString(port->PortId(), piType, pBuffer, piSize);
            case PORT_INFO_VENDOR:
                return PutString(port->Vendor(), piType, pBuffer, piSize);
            case PORT_INFO_MODEL:
                return PutString(port->Model(), piType, pBuffer, piSize);
            case PORT_INFO_TLTYPE:
                return PutString(port->TLType(), piType, pBuffer, piSize);
            case PORT_INFO_MODULE:
                return PutString(port->ModuleName(), piType, pBuffer, piSize);
            case PORT_INFO_LITTLE_ENDIAN:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, !port->BigEndian(), piType, pBuffer, piSize);
            case PORT_INFO_BIG_ENDIAN:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->BigEndian(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_READ:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->Reachable(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_WRITE:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->Reachable() && port->Writable(), piType, pBuffer,
                                         piSize);
            case PORT_INFO_ACCESS_NA:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, !port->Reachable(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_NI:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, false, piType, pBuffer, piSize);
            case PORT_INFO_VERSION:
                return PutString("1.0.0", piType, pBuffer, piSize);
            case PORT_INFO_PORTNAME:
                return PutString(port->PortName(), piType, pBuffer, piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown port info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return Run("GCGetNumPortURLs", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(piNumURLs))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumURLs = static_cast<uint32_t>(port->Urls().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize)
{
    return Run("GCGetPortURLInfo", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        const auto urls = port->Urls();
        if (iURLIndex >= urls.size())
            return Fail(GC_ERR_INVALID_INDEX, "No URL " + std::to_string(iURLIndex));
        const UrlInfo& u = urls[iURLIndex];
        switch (iInfoCmd) {
            case URL_INFO_URL:
                return PutString(u.url, piType, pBuffer, piSize);
            case URL_INFO_SCHEMA_VER_MAJOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_SCHEMA_VER_MINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_MAJOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_MINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_SUBMINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
            case URL_INFO_FILE_REGISTER_ADDRESS:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.address, piType, pBuffer, piSize);
            case URL_INFO_FILE_SIZE:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.size, piType, pBuffer, piSize);
            case URL_INFO_SCHEME:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, URL_SCHEME_LOCAL, piType, pBuffer, piSize);
            case URL_INFO_FILENAME:
                return PutString(u.fileName, piType, pBuffer, piSize);
            case URL_INFO_FILE_SHA1_HASH:
                return Fail(GC_ERR_NOT_AVAILABLE, "No hash for the description file");
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown URL info command " + std::to_string(iInfoCmd));
        }
    });
}

// --- Events ------------------------------------------------------------------------

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    return Run("GCRegisterEvent", true, [&]() -> GC_ERROR {
        if (BadPointer(phEvent))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        StreamObj* s = Ds(hEventSrc);
        DeviceObj* d = Dev(hEventSrc);
        if (!s && !d && !PortObject::AnyPort(hEventSrc))
            return BadHandle("event source");
        if (FindEvent(hEventSrc, iEventID))
            return Fail(GC_ERR_RESOURCE_IN_USE,
                        "Events of type " + std::to_string(iEventID) + " are already registered");
        auto event = std::make_shared<EventObj>();
        event->type = iEventID;
        event->source = hEventSrc;
        if (s && iEventID == EVENT_NEW_BUFFER) {
            event->stream = s->Core();
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            event->stream->eventRegistered = true;
            event->stream->killPending = false;
        } else if (d && iEventID == EVENT_REMOTE_DEVICE && (d->Dev().variants & SIM_VARIANT_NO_REMOTE_EVENTS)) {
            return Fail(GC_ERR_NOT_AVAILABLE, "The device sends no remote-device events");
        } else if (d && (iEventID == EVENT_REMOTE_DEVICE || iEventID == kReconnectEvent)) {
            event->queue = std::make_shared<EventQueue>();
            auto& link = d->Dev().link;
            if (iEventID == EVENT_REMOTE_DEVICE)
                link->SetRemoteQueue(event->queue);
            else
                link->SetReconnectQueue(event->queue);
        } else {
            return Fail(GC_ERR_NOT_IMPLEMENTED,
                        "Events of type " + std::to_string(iEventID) + " are not sent by this module");
        }
        AddEvent(event);
        *phEvent = event.get();
        return GC_ERR_SUCCESS;
    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    return Run("GCUnregisterEvent", true, [&]() -> GC_ERROR {
        if (!PortObject::AnyPort(hEventSrc))
            return BadHandle("event source");
        auto event = FindEvent(hEventSrc, iEventID);
        if (!event)
            return Fail(GC_ERR_NOT_AVAILABLE, "Events of type " + std::to_string(iEventID) + " are not registered");
        if (DeviceObj* d = Dev(hEventSrc)) {
            if (iEventID == EVENT_REMOTE_DEVICE)
                d->Dev().link->SetRemoteQueue(nullptr);
            if (iEventID == kReconnectEvent)
                d->Dev().link->SetReconnectQueue(nullptr);
        }
        RemoveEvent(event);
        return GC_ERR_SUCCESS;
    });
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    std::shared_ptr<EventObj> event;
    GC_ERROR status = Run("EventGetData", true, [&]() -> GC_ERROR {
        event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        const bool dropping = event->stream && pBuffer == nullptr;
        if (!dropping && BadPointer(pBuffer))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer");
        if (event->stream && !dropping && *piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
            *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
            return Fail(GC_ERR_BUFFER_TOO_SMALL, "The buffer cannot hold the new-buffer data");
        }
        return GC_ERR_SUCCESS;
    });
    if (status != GC_ERR_SUCCESS)
        return status;
    // The wait holds no world lock: other threads stop, kill and queue meanwhile.
    if (event->stream) {
        EVENT_NEW_BUFFER_DATA data{};
        status = event->stream->WaitForBuffer(iTimeout, pBuffer == nullptr, &data);
        if (status == GC_ERR_SUCCESS && pBuffer != nullptr) {
            std::memcpy(pBuffer, &data, sizeof data);
            *piSize = sizeof data;
        }
    } else {
        EventRecord record;
        size_t needed = 0;
        status = event->queue->Take(iTimeout, *piSize, &record, &needed);
        if (status == GC_ERR_SUCCESS) {
            if (!record.data.empty())
                std::memcpy(pBuffer, record.data.data(), record.data.size());
            *piSize = record.data.size();
        } else if (status == GC_ERR_BUFFER_TOO_SMALL) {
            *piSize = needed;
        }
    }
    switch (status) {
        case GC_ERR_SUCCESS:
            return status;
        case GC_ERR_TIMEOUT:
            return Fail(status, "No event within " + std::to_string(iTimeout) + " ms");
        case GC_ERR_ABORT:
            return Fail(status, "The wait was ended by a kill, a stop or a close");
        case GC_ERR_IO:
            return Fail(status, "The device does not answer");
        case GC_ERR_BUFFER_TOO_SMALL:
            return Fail(status, "The buffer cannot hold the event data");
        default:
            return Fail(status, "EventGetData failed");
    }
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize)
{
    return Run("EventGetDataInfo", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (BadPointer(pInBuffer))
            return Fail(GC_ERR_INVALID_PARAMETER, "No event data");
        const auto* in = static_cast<const uint8_t*>(pInBuffer);
        if (event->type == EVENT_NEW_BUFFER) {
            if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA))
                return Fail(GC_ERR_INVALID_PARAMETER, "Short new-buffer data");
            EVENT_NEW_BUFFER_DATA data;
            std::memcpy(&data, in, sizeof data);
            if (iInfoCmd == EVENT_DATA_ID)
                return PutValue<void*>(INFO_DATATYPE_PTR, data.BufferHandle, piType, pOutBuffer, piOutSize);
            if (iInfoCmd == EVENT_DATA_VALUE)
                return PutValue<void*>(INFO_DATATYPE_PTR, data.pUserPointer, piType, pOutBuffer, piOutSize);
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event data command " + std::to_string(iInfoCmd));
        }
        if (event->type == EVENT_REMOTE_DEVICE) {
            const bool gev = Dev(event->source) && Dev(event->source)->Dev().IsGev();
            const size_t header = gev ? 16 : 12;
            // The id sits in the first four bytes; only the data needs the whole header.
            if (iInSize < 4 || (iInfoCmd == EVENT_DATA_VALUE && iInSize < header))
                return Fail(GC_ERR_INVALID_PARAMETER, "Short remote-device event data");
            const uint16_t id =
                gev ? static_cast<uint16_t>(in[2] << 8 | in[3]) : static_cast<uint16_t>(in[3] << 8 | in[2]);
            switch (iInfoCmd) {
                case EVENT_DATA_ID: {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%04X", id);
                    return PutString(hex, piType, pOutBuffer, piOutSize);
                }
                case EVENT_DATA_VALUE:
                    return PutInfo(INFO_DATATYPE_BUFFER, in + header, iInSize - header, piType, pOutBuffer, piOutSize);
                case EVENT_DATA_NUMID:
                    return PutValue<uint64_t>(INFO_DATATYPE_UINT64, id, piType, pOutBuffer, piOutSize);
                default:
                    return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event data command " + std::to_string(iInfoCmd));
            }
        }
        if (iInfoCmd == EVENT_DATA_VALUE)
            return PutInfo(INFO_DATATYPE_BUFFER, in, iInSize, piType, pOutBuffer, piOutSize);
        return Fail(GC_ERR_NOT_AVAILABLE, "The event carries raw data only");
    });
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("EventGetInfo", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        size_t queued = 0;
        uint64_t fired = 0;
        if (event->stream) {
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            queued = event->stream->output.size();
            fired = event->stream->delivered;
        } else {
            queued = event->queue->Queued();
            fired = event->queue->Fired();
        }
        const bool newBuffer = event->type == EVENT_NEW_BUFFER;
        switch (iInfoCmd) {
            case EVENT_EVENT_TYPE:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, event->type, piType, pBuffer, piSize);
            case EVENT_NUM_IN_QUEUE:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, queued, piType, pBuffer, piSize);
            case EVENT_NUM_FIRED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, fired, piType, pBuffer, piSize);
            case EVENT_SIZE_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, newBuffer ? sizeof(EVENT_NEW_BUFFER_DATA) : kMaxEventSize,
                                        piType, pBuffer, piSize);
            case EVENT_INFO_DATA_SIZE_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, newBuffer ? sizeof(void*) : kMaxEventData, piType, pBuffer,
                                        piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API EventFlush(EVENT_HANDLE hEvent)
{
    return Run("EventFlush", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (event->stream) {
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            for (BufferObj* b : event->stream->output)
                b->state = BufferState::Announced;
            event->stream->output.clear();
        } else {
            event->queue->Flush();
        }
        return GC_ERR_SUCCESS;
    });
}

GC_API EventKill(EVENT_HANDLE hEvent)
{
    return Run("EventKill", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (event->stream) {
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            event->stream->killPending = true;
            event->stream->cv.notify_all();
        } else {
            event->queue->Kill();
        }
        return GC_ERR_SUCCESS;
    });
}

// --- System -----------------------------------------------------------------------

GC_API TLOpen(TL_HANDLE* phTL)
{
    return Run("TLOpen", true, [&]() -> GC_ERROR {
        if (BadPointer(phTL))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        if (g_system)
            return Fail(GC_ERR_RESOURCE_IN_USE, "The system module is already open");
        g_system = new SystemObj();
        *phTL = g_system;
        return GC_ERR_SUCCESS;
    });
}

GC_API TLClose(TL_HANDLE hTL)
{
    return Run("TLClose", true, [&]() -> GC_ERROR {
        if (!Sys(hTL))
            return BadHandle("system");
        CloseSystem();
        return GC_ERR_SUCCESS;
    });
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("TLGetInfo", true, [&]() -> GC_ERROR {
        if (!Sys(hTL))
            return BadHandle("system");
        return SystemInfo(iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return Run("TLGetNumInterfaces", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(piNumIfaces))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumIfaces = static_cast<uint32_t>(s->Listed().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    return Run("TLGetInterfaceID", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        if (iIndex >= s->Listed().size())
            return Fail(GC_ERR_INVALID_INDEX, "No interface " + std::to_string(iIndex));
        return PutText(s->Listed()[iIndex]->id, sID, piSize);
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize)
{
    return Run("TLGetInterfaceInfo", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(sIfaceID))
            return Fail(GC_ERR_INVALID_PARAMETER, "No interface ID");
        auto i = s->ListedById(sIfaceID);
        if (!i)
            return Fail(GC_ERR_INVALID_ID, std::string("Unknown interface ") + sIfaceID);
        return InterfaceInfo(*i, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    return Run("TLOpenInterface", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(sIfaceID) || BadPointer(phIface))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        InterfaceObj* out = nullptr;
        const GC_ERROR status = s->OpenInterface(sIfaceID, &out);
        if (status == GC_ERR_SUCCESS)
            *phIface = out;
        return status;
    });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t)
{
    return Run("TLUpdateInterfaceList", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        bool changed = false;
        const GC_ERROR status = s->UpdateList(&changed);
        if (pbChanged)
            *pbChanged = changed;
        return status;
    });
}

// --- Interface --------------------------------------------------------------------

GC_API IFClose(IF_HANDLE hIface)
{
    return Run("IFClose", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        i->Parent()->CloseInterface(i);
        return GC_ERR_SUCCESS;
    });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("IFGetInfo", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        return InterfaceInfo(i->Iface(), iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return Run("IFGetNumDevices", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(piNumDevices))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumDevices = static_cast<uint32_t>(i->Listed().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    return Run("IFGetDeviceID", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        if (iIndex >= i->Listed().size())
            return Fail(GC_ERR_INVALID_INDEX, "No device " + std::to_string(iIndex));
        return PutText(i->Listed()[iIndex]->id, sIDeviceID, piSize);
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t)
{
    return Run("IFUpdateDeviceList", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        bool changed = false;
        const GC_ERROR status = i->UpdateList(&changed);
        if (pbChanged)
            *pbChanged = changed;
        return status;
    });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize)
{
    return Run("IFGetDeviceInfo", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(sDeviceID))
            return Fail(GC_ERR_INVALID_PARAMETER, "No device ID");
        auto d = i->ListedById(sDeviceID);
        if (!d)
            return Fail(GC_ERR_INVALID_ID, std::string("Unknown device ") + sDeviceID);
        return DeviceInfo(*d, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice)
{
    return Run("IFOpenDevice", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(sDeviceID) || BadPointer(phDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        DeviceObj* out = nullptr;
        const GC_ERROR status = i->OpenDevice(sDeviceID, iOpenFlag, &out);
        if (status == GC_ERR_SUCCESS)
            *phDevice = out;
        return status;
    });
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
    return Run("IFGetParentTL", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(phSystem))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phSystem = i->Parent();
        return GC_ERR_SUCCESS;
    });
}

// --- Device -------------------------------------------------------------------------

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    return Run("DevGetPort", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(phRemoteDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phRemoteDevice = d->Remote();
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    return Run("DevGetNumDataStreams", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(piNumDataStreams))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumDataStreams = d->NumStreams();
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
    return Run("DevGetDataStreamID", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        if (iIndex >= d->NumStreams())
            return Fail(GC_ERR_INVALID_INDEX, "No data stream " + std::to_string(iIndex));
        return PutText(StreamIdOf(iIndex), sDataStreamID, piSize);
    });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
    return Run("DevOpenDataStream", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(sDataStreamID) || BadPointer(phDataStream))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        if (!d->Reachable())
            return Fail(GC_ERR_IO, "The device does not answer");
        StreamObj* out = nullptr;
        const GC_ERROR status = d->OpenStream(sDataStreamID, &out);
        if (status == GC_ERR_SUCCESS)
            *phDataStream = out;
        return status;
    });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("DevGetInfo", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        return DeviceInfo(d->Dev(), iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API DevClose(DEV_HANDLE hDevice)
{
    return Run("DevClose", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        d->Parent()->CloseDevice(d);
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
    return Run("DevGetParentIF", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(phIface))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phIface = d->Parent();
        return GC_ERR_SUCCESS;
    });
}

// --- Data stream -------------------------------------------------------------------

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("DSGetInfo", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        StreamCore& c = *s->Core();
        std::unique_lock<std::mutex> lock(c.mutex);
        switch (iInfoCmd) {
            case STREAM_INFO_ID:
                return PutString(s->Id(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_DELIVERED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.delivered, piType, pBuffer, piSize);
            case STREAM_INFO_NUM_UNDERRUN:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.underrun, piType, pBuffer, piSize);
            case STREAM_INFO_NUM_ANNOUNCED:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.buffers.size(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_QUEUED:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.Queued(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_AWAIT_DELIVERY:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.output.size(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_STARTED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.started, piType, pBuffer, piSize);
            case STREAM_INFO_PAYLOAD_SIZE:
                lock.unlock();
                return PutValue<size_t>(INFO_DATATYPE_SIZET, static_cast<size_t>(s->PayloadSize()), piType, pBuffer,
                                        piSize);
            case STREAM_INFO_IS_GRABBING:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, c.grabbing, piType, pBuffer, piSize);
            case STREAM_INFO_DEFINES_PAYLOADSIZE:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, true, piType, pBuffer, piSize);
            case STREAM_INFO_TLTYPE:
                return PutString(s->TLType(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_CHUNKS_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 7, piType, pBuffer, piSize);
            case STREAM_INFO_BUF_ANNOUNCE_MIN:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
            case STREAM_INFO_BUF_ALIGNMENT:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown stream info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API DSClose(DS_HANDLE hDataStream)
{
    return Run("DSClose", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        s->Parent()->CloseStream(s);
        return GC_ERR_SUCCESS;
    });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
{
    return Run("DSGetParentDev", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(phDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phDevice = s->Parent();
        return GC_ERR_SUCCESS;
    });
}

// --- Buffers and acquisition ---------------------------------------------------------

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    return Run("DSAnnounceBuffer", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(pBuffer) || BadPointer(phBuffer) || iSize == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No memory, size or handle pointer");
        StreamCore& c = *s->Core();
        std::lock_guard<std::mutex> lock(c.mutex);
        for (const auto& b : c.buffers)
            if (b->base == pBuffer)
                return Fail(GC_ERR_RESOURCE_IN_USE, "This memory is already announced");
        auto b = std::make_unique<BufferObj>();
        b->base = static_cast<uint8_t*>(pBuffer);
        b->size = iSize;
        b->user = pPrivate;
        *phBuffer = b.get();
        c.buffers.push_back(std::move(b));
        return GC_ERR_SUCCESS;
    });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    return Run("DSAllocAndAnnounceBuffer", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(phBuffer) || iSize == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No size or handle pointer");
        auto b = std::make_unique<BufferObj>();
        b->memory.reset(new (std::nothrow) uint8_t[iSize]);
        if (!b->memory)
            return Fail(GC_ERR_OUT_OF_MEMORY, "Cannot allocate " + std::to_string(iSize) + " bytes");
        b->base = b->memory.get();
        b->size = iSize;
        b->user = pPrivate;
        StreamCore& c = *s->Core();
        std::lock_guard<std::mutex> lock(c.mutex);
        *phBuffer = b.get();
        c.buffers.push_back(std::move(b));
        return GC_ERR_SUCCESS;
    });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
    return Run("DSRevokeBuffer", true, [&]() -> GC_ERROR {
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore& c, BufferObj& buffer) -> GC_ERROR {
            BufferObj* b = &buffer;
            if (b->state == BufferState::Input || b->state == BufferState::Filling || b->state == BufferState::Output)
                return Fail(GC_ERR_BUSY, "The buffer is queued; flush it first");
            if (pBuffer != nullptr)
                *pBuffer = b->memory ? nullptr : b->base;
            if (pPrivate != nullptr)
                *pPrivate = b->user;
            // Producer memory lives until the stream closes: images may still point into it.
            if (b->memory)
                c.retired.push_back(std::move(b->memory));
            c.buffers.erase(
                std::find_if(c.buffers.begin(), c.buffers.end(), [b](const auto& u) { return u.get() == b; }));
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    return Run("DSQueueBuffer", true, [&]() -> GC_ERROR {
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore& c, BufferObj& buffer) -> GC_ERROR {
            BufferObj* b = &buffer;
            if (b->state != BufferState::Announced && b->state != BufferState::Delivered)
                return Fail(GC_ERR_RESOURCE_IN_USE, "The buffer is already queued");
            b->state = BufferState::Input;
            b->newData = false;
            c.input.push_back(b);
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
    return Run("DSFlushQueue", true, [&]() -> GC_ERROR {
        return WithStream(hDataStream, [&](StreamObj&, StreamCore& c) -> GC_ERROR {
            auto to = [](std::deque<BufferObj*>& queue, BufferState state) {
                for (BufferObj* b : queue)
                    b->state = state;
            };
            switch (iOperation) {
                case ACQ_QUEUE_INPUT_TO_OUTPUT:
                    to(c.input, BufferState::Output);
                    c.output.insert(c.output.end(), c.input.begin(), c.input.end());
                    c.input.clear();
                    c.cv.notify_all();
                    break;
                case ACQ_QUEUE_OUTPUT_DISCARD:
                    to(c.output, BufferState::Announced);
                    c.output.clear();
                    break;
                case ACQ_QUEUE_ALL_TO_INPUT:
                    // Every buffer but the one being filled, in announce order.
                    c.input.clear();
                    c.output.clear();
                    for (auto& b : c.buffers) {
                        if (b->state == BufferState::Filling)
                            continue;
                        b->state = BufferState::Input;
                        b->newData = false;
                        c.input.push_back(b.get());
                    }
                    break;
                case ACQ_QUEUE_UNQUEUED_TO_INPUT:
                    for (auto& b : c.buffers) {
                        if (b->state != BufferState::Announced && b->state != BufferState::Delivered)
                            continue;
                        b->state = BufferState::Input;
                        b->newData = false;
                        c.input.push_back(b.get());
                    }
                    break;
                case ACQ_QUEUE_ALL_DISCARD:
                    to(c.input, BufferState::Announced);
                    to(c.output, BufferState::Announced);
                    c.input.clear();
                    c.output.clear();
                    break;
                default:
                    return Fail(GC_ERR_INVALID_PARAMETER, "Unknown flush operation " + std::to_string(iOperation));
            }
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)
{
    return Run("DSStartAcquisition", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (iStartFlags != ACQ_START_FLAGS_DEFAULT)
            return Fail(GC_ERR_INVALID_PARAMETER, "Unknown start flags " + std::to_string(iStartFlags));
        if (iNumToAcquire == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No frames to acquire");
        if (!s->Parent()->Reachable())
            return Fail(GC_ERR_IO, "The device does not answer");
        const GC_ERROR status = s->Start(iNumToAcquire);
        if (status == GC_ERR_RESOURCE_IN_USE)
            return Fail(status, "The acquisition runs already");
        if (status == GC_ERR_INVALID_BUFFER)
            return Fail(status, "No buffer is announced");
        return status;
    });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)
{
    return Run("DSStopAcquisition", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
            return Fail(GC_ERR_INVALID_PARAMETER, "Unknown stop flags " + std::to_string(iStopFlags));
        // Frames are written whole, so a kill and a default stop both end after the current one.
        s->Stop();
        return GC_ERR_SUCCESS;
    });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
    return Run("DSGetBufferID", true, [&]() -> GC_ERROR {
        return WithStream(hDataStream, [&](StreamObj&, StreamCore& c) -> GC_ERROR {
            if (BadPointer(phBuffer))
                return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
            if (iIndex >= c.buffers.size())
                return Fail(GC_ERR_INVALID_INDEX, "No buffer " + std::to_string(iIndex));
            *phBuffer = c.buffers[iIndex].get();
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize)
{
    return Run("DSGetBufferInfo", true, [&]() -> GC_ERROR {
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj& s, StreamCore&, BufferObj& b) {
            return BufferInfo(s, b, iInfoCmd, piType, pBuffer, piSize);
        });
    });
}

GC_API DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_INFO_STACKED* pInfoStacked,
                              size_t iNumInfos)
{
    return Run("DSGetBufferInfoStacked", true, [&]() -> GC_ERROR {
        if (BadPointer(pInfoStacked))
            return Fail(GC_ERR_INVALID_PARAMETER, "No entries");
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj& s, StreamCore&, BufferObj& b) {
            GC_ERROR first = GC_ERR_SUCCESS;
            for (size_t i = 0; i < iNumInfos; ++i) {
                DS_BUFFER_INFO_STACKED& e = pInfoStacked[i];
                e.iResult = BufferInfo(s, b, e.iInfoCmd, &e.iType, e.pBuffer, &e.iSize);
                if (first == GC_ERR_SUCCESS)
                    first = e.iResult;
            }
            return first;
        });
    });
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks)
{
    return Run("DSGetBufferChunkData", true, [&]() -> GC_ERROR {
        if (BadPointer(piNumChunks))
            return Fail(GC_ERR_INVALID_PARAMETER, "No chunk count");
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore&, BufferObj& b) -> GC_ERROR {
            const size_t n = b.chunks.size();
            if (pChunkData == nullptr) {
                *piNumChunks = n;
                return GC_ERR_SUCCESS;
            }
            if (*piNumChunks < n) {
                *piNumChunks = n;
                return Fail(GC_ERR_BUFFER_TOO_SMALL, "The buffer holds " + std::to_string(n) + " chunks");
            }
            for (size_t i = 0; i < n; ++i) {
                pChunkData[i].ChunkID = b.chunks[i].id;
                pChunkData[i].ChunkOffset = static_cast<ptrdiff_t>(b.chunks[i].offset);
                pChunkData[i].ChunkLength = b.chunks[i].length;
            }
            *piNumChunks = n;
            return GC_ERR_SUCCESS;
        });
    });
}

#define LY_NOT_YET(name, ...)                                                \
    GC_API name(__VA_ARGS__)                                                 \
    {                                                                        \
        return Run(#name, true, []() -> GC_ERROR { return NotYet(#name); }); \
    }

LY_NOT_YET(DSGetNumBufferParts, DS_HANDLE, BUFFER_HANDLE, uint32_t*)
LY_NOT_YET(DSGetBufferPartInfo, DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*, void*,
           size_t*)
LY_NOT_YET(DSAnnounceCompositeBuffer, DS_HANDLE, size_t, void**, size_t*, void*, BUFFER_HANDLE*)
LY_NOT_YET(DSGetBufferPartInfoStacked, DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_PART_INFO_STACKED*, size_t)
LY_NOT_YET(DSGetNumFlows, DS_HANDLE, uint32_t*)
LY_NOT_YET(DSGetFlowInfo, DS_HANDLE, uint32_t, FLOW_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
LY_NOT_YET(DSGetNumBufferSegments, DS_HANDLE, BUFFER_HANDLE, uint32_t*)
LY_NOT_YET(DSGetBufferSegmentInfo, DS_HANDLE, BUFFER_HANDLE, uint32_t, SEGMENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*)

}  // extern "C"
