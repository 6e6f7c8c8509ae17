// What every exported GenTL function of the simulated producer shares: the library's state,
// the call frame with its last error, the info answers and the handle checks.
#pragma once

#include <gentl/gentl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Modules.h"

namespace lysim::entry {

// Set by GCInitLib, cleared by GCCloseLib and tested in Run, each time under the producer lock; it
// needs no synchronisation of its own.
inline bool g_initialized = false;
// Owned here and deleted by TLClose or GCCloseLib; a consumer that never closes
// leaves it to the end of the process rather than to static destruction.
inline SystemObj* g_system = nullptr;

// At process exit or unload the generator threads stop before the code they run goes.
struct GeneratorsAtExit {
    ~GeneratorsAtExit() { StopAllGenerators(); }
};
// Being inline, this is one object for the whole library however many sources include the header,
// so its destructor runs once.
inline GeneratorsAtExit g_generatorsAtExit;

// Resets the pointer after the delete, so a second call does nothing.
inline void CloseSystem()
{
    delete g_system;
    g_system = nullptr;
}

// The initial values are what GCGetLastError gives a thread that has not failed yet.
struct LastError {
    GC_ERROR code = GC_ERR_SUCCESS;
    std::string text = "No Error";
};
// One record per thread, so a failure in one thread does not replace the error another thread is
// about to read.
inline thread_local LastError t_lastError;
// Tells Run whether the current call has already stored its own error. Run clears it at the start
// of a call and Fail sets it.
inline thread_local bool t_errorSet = false;

// Gives Run a text for failures whose body returned a bare code. Codes without a case of their own
// read as a plain "Error".
inline const char* CodeName(GC_ERROR code)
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

// Returns the code it was given, so that a caller can store the error and leave in one statement.
// Setting t_errorSet keeps Run from replacing the text with its general one.
inline GC_ERROR Fail(GC_ERROR code, const std::string& text)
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
    // The mutex is recursive, so a thread that already holds it can enter here again without
    // blocking itself.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    World& world = TheWorld();
    // Counted before the checks below, so calls that end in an injected failure or come before
    // initialisation count as well.
    world.callCounts[name] += 1;
    t_errorSet = false;
    // Looked up by the name the function passes to Run, so a failure is injected under exactly
    // that spelling. It comes before the initialisation check and therefore also works on a closed
    // library.
    auto injected = world.failNext.find(name);
    if (injected != world.failNext.end()) {
        // The code is copied before erase makes the iterator invalid. Erasing the entry makes the
        // injection work once: the next call of that name runs its body.
        const GC_ERROR code = injected->second;
        world.failNext.erase(injected);
        return Fail(code, std::string("Injected failure of ") + name);
    }
    if (needsInit && !g_initialized)
        return Fail(GC_ERR_NOT_INITIALIZED, "The producer is not initialised");
    GC_ERROR status;
    // The exported functions have a C interface, so no exception may leave them. std::bad_alloc
    // must be caught before std::exception, its base class, or it would lose its own error code.
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        return Fail(GC_ERR_OUT_OF_MEMORY, std::string(name) + ": out of memory");
    } catch (const std::exception& e) {
        return Fail(GC_ERR_ERROR, std::string(name) + ": " + e.what());
    } catch (...) {
        return Fail(GC_ERR_ERROR, std::string(name) + ": unexpected failure");
    }
    // Fills in a text only where the body did not call Fail. If OpenStream returned a bare
    // GC_ERR_INVALID_ID, the thread's error would read "DevOpenDataStream: Invalid ID".
    if (status != GC_ERR_SUCCESS && !t_errorSet)
        Fail(status, std::string(name) + ": " + CodeName(status));
    return status;
}

// Rejects null and the pointer with all bits set. Other values pass, so this does not show that
// the memory can be used.
inline bool BadPointer(const void* p)
{
    return p == nullptr || p == reinterpret_cast<const void*>(~uintptr_t{0});
}

// The standard size protocol of every info query.
inline GC_ERROR PutInfo(INFO_DATATYPE type, const void* data, size_t size, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize)
{
    if (BadPointer(piSize) || BadPointer(piType))
        return Fail(GC_ERR_INVALID_PARAMETER, "piType and piSize are required");
    *piType = type;
    // A null buffer asks for type and size only; what *piSize held before does not matter then.
    if (pBuffer == nullptr) {
        *piSize = size;
        return GC_ERR_SUCCESS;
    }
    // Nothing is copied unless all of it fits. A 4-byte buffer for "Mixed", which takes 6 bytes
    // with its terminator, leaves 6 in *piSize and fails.
    if (*piSize < size) {
        // Kept for the message, since the next line overwrites the caller's capacity with the
        // needed size.
        const size_t capacity = *piSize;
        *piSize = size;
        return Fail(GC_ERR_BUFFER_TOO_SMALL,
                    "The buffer holds " + std::to_string(capacity) + " bytes, " + std::to_string(size) + " are needed");
    }
    std::memcpy(pBuffer, data, size);
    *piSize = size;
    return GC_ERR_SUCCESS;
}

// The reported size includes the terminating zero, so an empty text still takes one byte.
inline GC_ERROR PutString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return PutInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, piType, pBuffer, piSize);
}

// Callers name T explicitly, so that the width of the answer does not depend on the type of the
// expression: a bool goes out as bool8_t. T must match the type tag, as nothing here compares
// them.
template <class T>
GC_ERROR PutValue(INFO_DATATYPE type, T value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return PutInfo(type, &value, sizeof value, piType, pBuffer, piSize);
}

// A string output without type (IDs, URLs, the last error text).
inline GC_ERROR PutText(const std::string& text, char* out, size_t* piSize)
{
    // Takes the type tag that PutInfo insists on writing and is then dropped, because these
    // callers have no type output.
    INFO_DATATYPE type;
    return PutInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, &type, out, piSize);
}

inline std::string FileName(const std::string& path)
{
    // Cuts after the last slash: "/opt/sim.cti" gives "sim.cti". A path without a slash comes back
    // whole, and one that ends in a slash gives an empty name.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes no handle, so it can be asked before a system is opened.
inline GC_ERROR SystemInfo(TL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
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
            // Name and path come from the same source, so the two answers agree wherever the
            // library was loaded from.
            return PutString(FileName(ProducerPath()), piType, pBuffer, piSize);
        case TL_INFO_PATHNAME:
            return PutString(ProducerPath(), piType, pBuffer, piSize);
        case TL_INFO_DISPLAYNAME:
            return PutString("Lumeyard Simulation", piType, pBuffer, piSize);
        case TL_INFO_CHAR_ENCODING:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII, piType, pBuffer, piSize);
        case TL_INFO_GENTL_VER_MAJOR:
            // Major and minor are separate numbers; together they announce GenTL 1.6.
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 1, piType, pBuffer, piSize);
        case TL_INFO_GENTL_VER_MINOR:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 6, piType, pBuffer, piSize);
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown TL info command " + std::to_string(cmd));
    }
}

// Works on the simulated interface itself instead of an opened module, so a caller needs no
// interface handle for it.
inline GC_ERROR InterfaceInfo(const SimInterface& i, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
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

// Takes the simulated device, not the opened module. DevGetInfo passes the device behind its
// handle, but the function itself needs no open device.
inline GC_ERROR DeviceInfo(const SimDevice& d, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize)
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
            // Put together at each query: model "A" with serial "7" gives "A (7)".
            return PutString(d.model + " (" + d.serial + ")", piType, pBuffer, piSize);
        case DEVICE_INFO_ACCESS_STATUS:
            // Asked from the device at each query, so the answer follows its current state.
            return PutValue<int32_t>(INFO_DATATYPE_INT32, d.AccessStatus(), piType, pBuffer, piSize);
        case DEVICE_INFO_USER_DEFINED_NAME:
            return PutString(d.userName, piType, pBuffer, piSize);
        case DEVICE_INFO_SERIAL_NUMBER:
            return PutString(d.serial, piType, pBuffer, piSize);
        case DEVICE_INFO_VERSION:
            return PutString(d.version, piType, pBuffer, piSize);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY:
            // One tick is a nanosecond, which is why the buffer infos can answer both timestamp
            // commands with one value.
            return PutValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ull, piType, pBuffer, piSize);
        default:
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown device info command " + std::to_string(cmd));
    }
}

// The argument goes into the middle of the message: "port" gives "Invalid port handle".
inline GC_ERROR BadHandle(const char* what)
{
    return Fail(GC_ERR_INVALID_HANDLE, std::string("Invalid ") + what + " handle");
}

// This and the next three functions turn a handle into a module of the expected kind. Callers must
// test the result for null and answer with BadHandle.
inline SystemObj* Sys(TL_HANDLE h)
{
    return PortObject::From<SystemObj>(h, Kind::System);
}
inline InterfaceObj* Ifc(IF_HANDLE h)
{
    return PortObject::From<InterfaceObj>(h, Kind::Interface);
}
inline DeviceObj* Dev(DEV_HANDLE h)
{
    return PortObject::From<DeviceObj>(h, Kind::Device);
}
inline StreamObj* Ds(DS_HANDLE h)
{
    return PortObject::From<StreamObj>(h, Kind::Stream);
}

constexpr EVENT_TYPE kReconnectEvent = EVENT_CUSTOM_ID;
// Leader and trailer status of the transfer, as custom buffer infos.
constexpr BUFFER_INFO_CMD kLeaderStatus = BUFFER_INFO_CUSTOM_ID, kTrailerStatus = BUFFER_INFO_CUSTOM_ID + 1;

// Called with the stream's lock held.
inline GC_ERROR BufferInfo(const StreamObj& s, const BufferObj& b, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType,
                           void* pBuffer, size_t* piSize)
{
    // These three helpers tie each type tag to its C++ type and carry the output pointers, so that
    // the cases below name only the value.
    auto sizet = [&](size_t v) { return PutValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize); };
    auto u64 = [&](uint64_t v) { return PutValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize); };
    auto flag = [&](bool v) { return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, v, piType, pBuffer, piSize); };
    // A buffer counts as queued from the input pool until it leaves the output queue, filling
    // included. So one that is being acquired also reports as queued.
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
            // Lines follow each other without padding and the image starts at the buffer's base.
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
            // With chunks this is the whole filled size, image included, because in chunk mode the
            // image is itself the first chunk. Without chunks it is 0.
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
            // Type and width come from the buffer, so the size reported to a consumer can differ
            // between buffers. The width must not exceed 8 bytes, since the copy reads from the
            // 64-bit value above.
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
    // The stream's mutex is not recursive, so body must not call WithBuffer or WithStream for the
    // same stream.
    std::lock_guard<std::mutex> lock(c.mutex);
    // Looked up under the lock, which is kept while body runs, so that the buffer found here is
    // still the stream's when body uses it.
    BufferObj* b = c.Find(hBuffer);
    if (!b)
        return BadHandle("buffer");
    return body(*s, c, *b);
}

// Like WithBuffer, but for calls that concern the stream as a whole. The same rule holds: body
// runs with the stream's mutex locked and must not take it again.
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

// Goes through Fail so that the error text names the function, where Run alone would only say "Not
// implemented".
inline GC_ERROR NotYet(const char* name)
{
    return Fail(GC_ERR_NOT_IMPLEMENTED, std::string(name) + " is not supported by the simulated producer yet");
}

// Holds back an access to a remote port that the test control holds, outside every
// producer call, so that the rest of the world goes on meanwhile.
inline void WaitWhilePortHeld(PORT_HANDLE hPort)
{
    constexpr auto kLongestHold = std::chrono::seconds(10);
    // Must be this thread's only hold on the mutex. The wait below unlocks it once, and a second
    // level would shut out the thread that is to release the port.
    std::unique_lock<std::recursive_mutex> lock(Mutex());
    // Other ports and invalid handles pass without waiting; the body that runs afterwards reports
    // a bad handle.
    auto* remote = PortObject::From<RemotePortObj>(hPort, Kind::RemoteDevice);
    if (remote == nullptr)
        return;
    // A shared pointer keeps the device alive during the wait, when the lock is free and another
    // thread may close the module behind the handle.
    const std::shared_ptr<SimDevice> device = remote->Owner()->DevPtr();
    // The condition is tested before waiting, so a port that is not held costs no time. Removing
    // the device also ends the wait. The branch is entered only if the port is still held after
    // the ten seconds.
    if (!PortReleased().wait_for(lock, kLongestHold, [&] { return !device->portHeld || device->removed; })) {
        // A forgotten hold ends by itself rather than stalling the caller for good.
        device->portHeld = false;
        // Other threads may be waiting for the same port. They wake, find the hold gone and go on
        // without using up their own ten seconds.
        PortReleased().notify_all();
    }
}

// One register access after the other; on a failure the count says how many succeeded.
template <typename Access>
GC_ERROR RunStacked(const char* name, PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries,
                    Access access)
{
    // Waits once before the whole stack and not between entries, because Run below keeps the lock
    // until the stack is done.
    WaitWhilePortHeld(hPort);
    return Run(name, true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pEntries) || BadPointer(piNumEntries))
            return Fail(GC_ERR_INVALID_PARAMETER, "No entries");
        // Read once before the loop, since *piNumEntries also carries the result. A count of 0
        // succeeds without touching a register.
        const size_t count = *piNumEntries;
        for (size_t i = 0; i < count; ++i) {
            const GC_ERROR status = access(*port, pEntries[i]);
            // The index of the failing entry equals the number that succeeded: if the third of
            // five fails, i is 2 and the caller gets 2. The entries after it are not tried.
            if (status != GC_ERR_SUCCESS) {
                *piNumEntries = i;
                return status;
            }
        }
        // The count is left as the caller passed it, which here means that all entries succeeded.
        return GC_ERR_SUCCESS;
    });
}

}  // namespace lysim::entry
