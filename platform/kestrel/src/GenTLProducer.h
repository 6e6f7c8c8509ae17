// The GenTL side of the library: producer files loaded with dlopen, and the TL, IF and
// DEV handles opened in them.
//
// These modules are shared and reference-counted upwards: a device keeps its interface
// and its producer open, an interface its producer. Closing happens when the last user
// goes, in the order GenTL needs (devices, interfaces, the system, then GCCloseLib),
// whatever order the caller released its handles in.
#pragma once

#include <gentl/gentl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LastError.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib::gentl {

// The GenTL functions the library calls. The port-URL functions appeared with GenTL 1.1
// and may be missing from older producers; all others are required.
struct Functions {
    PGCInitLib GCInitLib = nullptr;
    PGCCloseLib GCCloseLib = nullptr;
    PGCGetLastError GCGetLastError = nullptr;
    PGCReadPort GCReadPort = nullptr;
    PGCWritePort GCWritePort = nullptr;
    PGCGetNumPortURLs GCGetNumPortURLs = nullptr;
    PGCGetPortURLInfo GCGetPortURLInfo = nullptr;
    PTLOpen TLOpen = nullptr;
    PTLClose TLClose = nullptr;
    PTLGetInfo TLGetInfo = nullptr;
    PTLGetNumInterfaces TLGetNumInterfaces = nullptr;
    PTLGetInterfaceID TLGetInterfaceID = nullptr;
    PTLOpenInterface TLOpenInterface = nullptr;
    PTLUpdateInterfaceList TLUpdateInterfaceList = nullptr;
    PIFClose IFClose = nullptr;
    PIFGetInfo IFGetInfo = nullptr;
    PIFGetNumDevices IFGetNumDevices = nullptr;
    PIFGetDeviceID IFGetDeviceID = nullptr;
    PIFUpdateDeviceList IFUpdateDeviceList = nullptr;
    PIFGetDeviceInfo IFGetDeviceInfo = nullptr;
    PIFOpenDevice IFOpenDevice = nullptr;
    PDevGetPort DevGetPort = nullptr;
    PDevGetNumDataStreams DevGetNumDataStreams = nullptr;
    PDevGetDataStreamID DevGetDataStreamID = nullptr;
    PDevGetInfo DevGetInfo = nullptr;
    PDevClose DevClose = nullptr;
    // Streams and events: optional, so that a producer without them still lists its
    // devices; their functions answer NOT_IMPLEMENTED then.
    PDevOpenDataStream DevOpenDataStream = nullptr;
    PDSClose DSClose = nullptr;
    PDSAllocAndAnnounceBuffer DSAllocAndAnnounceBuffer = nullptr;
    PDSQueueBuffer DSQueueBuffer = nullptr;
    PDSRevokeBuffer DSRevokeBuffer = nullptr;
    PDSFlushQueue DSFlushQueue = nullptr;
    PDSStartAcquisition DSStartAcquisition = nullptr;
    PDSStopAcquisition DSStopAcquisition = nullptr;
    PDSGetInfo DSGetInfo = nullptr;
    PDSGetBufferInfo DSGetBufferInfo = nullptr;
    PDSGetBufferChunkData DSGetBufferChunkData = nullptr;
    PGCRegisterEvent GCRegisterEvent = nullptr;
    PGCUnregisterEvent GCUnregisterEvent = nullptr;
    PEventGetData EventGetData = nullptr;
    PEventGetDataInfo EventGetDataInfo = nullptr;
    PEventGetInfo EventGetInfo = nullptr;
    PEventKill EventKill = nullptr;
};

// The library's code for a GenTL error.
KESTREL_RETURN_CODE CodeOf(GC_ERROR error) noexcept;
// "GC_ERR_ACCESS_DENIED" and so on.
const char* NameOf(GC_ERROR error) noexcept;

class IfModule;

// The largest text or info block taken from a producer: a size beyond it is a fault of the
// producer, never a text of its.
constexpr size_t kMaxProducerText = size_t{64} << 10;

// One loaded producer file with its opened system module.
class Producer : public std::enable_shared_from_this<Producer> {
public:
    // Loads the file, or finds it loaded already under this or another name (one producer
    // per device and inode). NOT_AVAILABLE: the file is a shared library but no GenTL
    // producer; CTI_LOADING_ERROR: it could not be loaded or initialised. The last error is
    // set on failure. Loads of other files go on while one producer is in GCInitLib or TLOpen.
    static KESTREL_RETURN_CODE Load(const std::string& path, std::shared_ptr<Producer>& producer);

    ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    const std::string& Path() const noexcept { return path_; }
    const Functions& Fn() const noexcept { return fn_; }
    TL_HANDLE System() const noexcept { return system_; }

    // Sets the last error for a failed GenTL call, with the producer's own text, and
    // returns the library's code for it.
    KESTREL_RETURN_CODE Fail(const char* function, GC_ERROR error) const noexcept;
    // Refuses a size the producer reported beyond `limit`, naming the producer, the call and
    // what the size counts.
    KESTREL_RETURN_CODE CheckSize(const char* function, size_t size, size_t limit,
                                  const char* unit = "bytes") const noexcept;

    // Info queries of the standard form (type, buffer, size). call(type, buffer, size)
    // makes the GenTL call.
    template <class Call>
    KESTREL_RETURN_CODE InfoString(const char* function, Call&& call, std::string& value) const;
    template <class T, class Call>
    KESTREL_RETURN_CODE InfoValue(const char* function, Call&& call, T& value) const;
    // A string of the ID form (buffer, size), such as TLGetInterfaceID.
    template <class Call>
    KESTREL_RETURN_CODE IdString(const char* function, Call&& call, std::string& value) const;

    // The interface with this ID, opened now or shared with its other users.
    KESTREL_RETURN_CODE OpenInterface(const std::string& id, std::shared_ptr<IfModule>& iface);

private:
    friend class IfModule;
    void CloseInterface(IfModule& iface);

    Producer() = default;
    static KESTREL_RETURN_CODE Open(const std::string& path, const std::string& fileKey,
                                    std::shared_ptr<Producer>& created);

    std::string path_;
    std::string fileKey_;
    void* library_ = nullptr;
    Functions fn_;
    bool entered_ = false;  // GCInitLib was called
    bool initialized_ = false;
    TL_HANDLE system_ = nullptr;
    std::mutex interfacesMutex_;
    std::condition_variable interfaceClosed_;
    std::map<std::string, std::weak_ptr<IfModule>> interfaces_;
};

class IfModule {
public:
    IfModule(std::shared_ptr<Producer> producer, std::string id, IF_HANDLE handle)
        : producer_(std::move(producer)), id_(std::move(id)), handle_(handle)
    {
    }
    ~IfModule();
    IfModule(const IfModule&) = delete;
    IfModule& operator=(const IfModule&) = delete;

    Producer& Owner() const noexcept { return *producer_; }
    const std::string& Id() const noexcept { return id_; }
    IF_HANDLE Handle() const noexcept { return handle_; }

private:
    std::shared_ptr<Producer> producer_;
    std::string id_;
    IF_HANDLE handle_;
};

class DevModule {
public:
    DevModule(std::shared_ptr<IfModule> iface, DEV_HANDLE handle) : interface_(std::move(iface)), handle_(handle) {}
    ~DevModule();
    DevModule(const DevModule&) = delete;
    DevModule& operator=(const DevModule&) = delete;

    Producer& Owner() const noexcept { return interface_->Owner(); }
    DEV_HANDLE Handle() const noexcept { return handle_; }

private:
    std::shared_ptr<IfModule> interface_;
    DEV_HANDLE handle_;
};

template <class Call>
KESTREL_RETURN_CODE Producer::InfoString(const char* function, Call&& call, std::string& value) const
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    GC_ERROR error = call(&type, nullptr, &size);
    if (error != GC_ERR_SUCCESS) {
        return Fail(function, error);
    }
    if (auto code = CheckSize(function, size, kMaxProducerText)) {
        return code;
    }
    std::vector<char> buffer(size + 1, '\0');
    error = call(&type, buffer.data(), &size);
    if (error != GC_ERR_SUCCESS) {
        return Fail(function, error);
    }
    value.assign(buffer.data());  // up to the first NUL, whatever size was reported
    return KESTREL_RETURN_CODE_SUCCESS;
}

template <class T, class Call>
KESTREL_RETURN_CODE Producer::InfoValue(const char* function, Call&& call, T& value) const
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    T result{};
    size_t size = sizeof result;
    const GC_ERROR error = call(&type, &result, &size);
    if (error != GC_ERR_SUCCESS) {
        return Fail(function, error);
    }
    if (size != sizeof result) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_ERROR, function, " answered with a value of unexpected size.");
    }
    value = result;
    return KESTREL_RETURN_CODE_SUCCESS;
}

template <class Call>
KESTREL_RETURN_CODE Producer::IdString(const char* function, Call&& call, std::string& value) const
{
    return InfoString(
        function, [&](INFO_DATATYPE*, void* buffer, size_t* size) { return call(static_cast<char*>(buffer), size); },
        value);
}

}  // namespace kestrel::lib::gentl
