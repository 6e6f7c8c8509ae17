#include "GenTLProducer.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace kestrel::lib::gentl {
namespace {

struct ErrorName {
    GC_ERROR error;
    const char* name;
    KESTREL_RETURN_CODE code;
};

constexpr ErrorName kErrors[] = {
    {GC_ERR_SUCCESS, "GC_ERR_SUCCESS", KESTREL_RETURN_CODE_SUCCESS},
    {GC_ERR_ERROR, "GC_ERR_ERROR", KESTREL_RETURN_CODE_ERROR},
    // The producer's own initialisation state is ours to keep right; the caller's
    // library is initialised, so this is an internal failure and not NOT_INITIALIZED.
    {GC_ERR_NOT_INITIALIZED, "GC_ERR_NOT_INITIALIZED", KESTREL_RETURN_CODE_ERROR},
    {GC_ERR_NOT_IMPLEMENTED, "GC_ERR_NOT_IMPLEMENTED", KESTREL_RETURN_CODE_NOT_IMPLEMENTED},
    {GC_ERR_RESOURCE_IN_USE, "GC_ERR_RESOURCE_IN_USE", KESTREL_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_ACCESS_DENIED, "GC_ERR_ACCESS_DENIED", KESTREL_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_INVALID_HANDLE, "GC_ERR_INVALID_HANDLE", KESTREL_RETURN_CODE_INVALID_HANDLE},
    {GC_ERR_INVALID_ID, "GC_ERR_INVALID_ID", KESTREL_RETURN_CODE_NOT_FOUND},
    {GC_ERR_NO_DATA, "GC_ERR_NO_DATA", KESTREL_RETURN_CODE_NOT_AVAILABLE},
    {GC_ERR_INVALID_PARAMETER, "GC_ERR_INVALID_PARAMETER", KESTREL_RETURN_CODE_INVALID_ARGUMENT},
    {GC_ERR_IO, "GC_ERR_IO", KESTREL_RETURN_CODE_ERROR},
    {GC_ERR_TIMEOUT, "GC_ERR_TIMEOUT", KESTREL_RETURN_CODE_TIMEOUT},
    {GC_ERR_ABORT, "GC_ERR_ABORT", KESTREL_RETURN_CODE_ABORTED},
    {GC_ERR_INVALID_BUFFER, "GC_ERR_INVALID_BUFFER", KESTREL_RETURN_CODE_INVALID_ARGUMENT},
    {GC_ERR_NOT_AVAILABLE, "GC_ERR_NOT_AVAILABLE", KESTREL_RETURN_CODE_NOT_AVAILABLE},
    {GC_ERR_INVALID_ADDRESS, "GC_ERR_INVALID_ADDRESS", KESTREL_RETURN_CODE_INVALID_ADDRESS},
    {GC_ERR_BUFFER_TOO_SMALL, "GC_ERR_BUFFER_TOO_SMALL", KESTREL_RETURN_CODE_BUFFER_TOO_SMALL},
    {GC_ERR_INVALID_INDEX, "GC_ERR_INVALID_INDEX", KESTREL_RETURN_CODE_OUT_OF_RANGE},
    {GC_ERR_PARSING_CHUNK_DATA, "GC_ERR_PARSING_CHUNK_DATA", KESTREL_RETURN_CODE_ERROR},
    {GC_ERR_INVALID_VALUE, "GC_ERR_INVALID_VALUE", KESTREL_RETURN_CODE_OUT_OF_RANGE},
    {GC_ERR_RESOURCE_EXHAUSTED, "GC_ERR_RESOURCE_EXHAUSTED", KESTREL_RETURN_CODE_ERROR},
    {GC_ERR_OUT_OF_MEMORY, "GC_ERR_OUT_OF_MEMORY", KESTREL_RETURN_CODE_BAD_ALLOC},
    {GC_ERR_BUSY, "GC_ERR_BUSY", KESTREL_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_AMBIGUOUS, "GC_ERR_AMBIGUOUS", KESTREL_RETURN_CODE_ERROR},
};

const ErrorName* Find(GC_ERROR error)
{
    for (const ErrorName& entry : kErrors) {
        if (entry.error == error) {
            return &entry;
        }
    }
    return nullptr;
}

// Guards the maps of loaded and loading producers. A producer's own calls (GCInitLib, TLOpen,
// TLClose, GCCloseLib) run without it, so that one that does not return holds up no other;
// one file is still never initialised again before its GCCloseLib has run.
std::recursive_mutex& LoaderMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

std::condition_variable_any& ProducerClosed()
{
    static auto* closed = new std::condition_variable_any;
    return *closed;
}

// By device and inode: a file reached under two names (a hard link) is one producer.
std::map<std::string, std::weak_ptr<Producer>>& LoadedProducers()
{
    static auto* loaded = new std::map<std::string, std::weak_ptr<Producer>>;
    return *loaded;
}

// Files whose load runs on some thread, outside the lock.
std::set<std::string>& LoadingProducers()
{
    static auto* loading = new std::set<std::string>;
    return *loading;
}

bool FileKey(const std::string& path, std::string& key)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    key = std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
          std::to_string(static_cast<unsigned long long>(info.st_ino));
    return true;
}

// Written out before the file's code runs: should it end the process, its name is the last
// line there. Once per file: one that is no producer or fails is tried at each search again.
void AnnounceLoading(const std::string& path, const std::string& fileKey)
{
    static auto* mutex = new std::mutex;
    static auto* announced = new std::set<std::string>;
    const std::lock_guard<std::mutex> lock(*mutex);
    if (announced->insert(fileKey).second) {
        std::fprintf(stdout, "Producer '%s' is being loaded\n", path.c_str());
        std::fflush(stdout);
    }
}

// The live module under this key, shared. An entry that is no longer shared belongs to a
// module whose destructor is closing it and waits for this lock: it is waited for, so
// that the same GenTL module is never opened again before it has been closed.
template <class T, class Lock, class Condition>
bool AwaitShared(Lock& lock, Condition& closed, std::map<std::string, std::weak_ptr<T>>& modules,
                 const std::string& key, std::shared_ptr<T>& shared)
{
    for (auto known = modules.find(key); known != modules.end(); known = modules.find(key)) {
        if (auto live = known->second.lock()) {
            shared = std::move(live);
            return true;
        }
        closed.wait(lock);
    }
    return false;
}

// Called by a closing module's destructor, under the lock of its map.
template <class T>
void Forget(std::map<std::string, std::weak_ptr<T>>& modules, const std::string& key)
{
    if (auto entry = modules.find(key); entry != modules.end() && entry->second.expired()) {
        modules.erase(entry);
    }
}

std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

std::string DlError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dynamic loader failure";
}

template <class Pointer>
bool Resolve(void* library, const char* name, Pointer& pointer)
{
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

// The producer's text for the calling thread's last GenTL failure, or empty.
std::string ProducerText(const Functions& fn)
{
    if (fn.GCGetLastError == nullptr) {
        return {};
    }
    GC_ERROR code = GC_ERR_SUCCESS;
    size_t size = 0;
    if (fn.GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS || size == 0 || size > kMaxProducerText) {
        return {};
    }
    std::vector<char> text(size + 1, '\0');
    if (fn.GCGetLastError(&code, text.data(), &size) != GC_ERR_SUCCESS) {
        return {};
    }
    return text.data();
}

std::string FailureText(const Functions& fn, const char* function, GC_ERROR error)
{
    std::string text = std::string(function) + " failed with " + NameOf(error) + " (" + std::to_string(error) + ")";
    const std::string detail = ProducerText(fn);
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return text + ".";
}

}  // namespace

KESTREL_RETURN_CODE CodeOf(GC_ERROR error) noexcept
{
    const ErrorName* entry = Find(error);
    return entry != nullptr ? entry->code : KESTREL_RETURN_CODE_ERROR;
}

const char* NameOf(GC_ERROR error) noexcept
{
    const ErrorName* entry = Find(error);
    if (entry != nullptr) {
        return entry->name;
    }
    return error <= GC_ERR_CUSTOM_ID ? "a producer-specific error" : "an unknown error";
}

KESTREL_RETURN_CODE Producer::Fail(const char* function, GC_ERROR error) const noexcept
{
    const KESTREL_RETURN_CODE code = CodeOf(error);
    try {
        return kestrel::lib::Fail(code, FailureText(fn_, function, error));
    } catch (...) {
        return kestrel::lib::Fail(code, function, " failed.");
    }
}

KESTREL_RETURN_CODE Producer::CheckSize(const char* function, size_t size, size_t limit,
                                        const char* unit) const noexcept
{
    if (size <= limit) {
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    try {
        return kestrel::lib::Fail(
            KESTREL_RETURN_CODE_ERROR, "The producer '" + path_ + "' answered " + function,
            " with " + std::to_string(size) + " " + unit + ", more than the " + std::to_string(limit) + " taken.");
    } catch (...) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_ERROR, function, " answered with an implausible size.");
    }
}

KESTREL_RETURN_CODE Producer::Load(const std::string& path, std::shared_ptr<Producer>& producer)
{
    const std::string canonical = Canonical(path);
    std::string key;
    if (!FileKey(canonical, key)) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_CTI_LOADING_ERROR,
                                  "The producer '" + canonical + "' could not be loaded: ", std::strerror(errno));
    }
    std::unique_lock<std::recursive_mutex> lock(LoaderMutex());
    auto& loaded = LoadedProducers();
    auto& loading = LoadingProducers();
    for (;;) {
        if (loading.count(key) != 0) {
            ProducerClosed().wait(lock);
            continue;
        }
        if (AwaitShared(lock, ProducerClosed(), loaded, key, producer)) {
            return KESTREL_RETURN_CODE_SUCCESS;
        }
        if (loading.count(key) == 0) {
            break;
        }
    }
    loading.insert(key);
    lock.unlock();
    std::shared_ptr<Producer> created;
    const KESTREL_RETURN_CODE code = Open(canonical, key, created);
    // A failed load is closed before the file may be loaded again.
    if (code != KESTREL_RETURN_CODE_SUCCESS) {
        created.reset();
    }
    lock.lock();
    loading.erase(key);
    if (code == KESTREL_RETURN_CODE_SUCCESS) {
        loaded[key] = created;
        producer = std::move(created);
    }
    ProducerClosed().notify_all();
    return code;
}

KESTREL_RETURN_CODE Producer::Open(const std::string& canonical, const std::string& fileKey,
                                   std::shared_ptr<Producer>& created)
{
    created.reset(new Producer);
    created->path_ = canonical;
    created->fileKey_ = fileKey;
    // Without a slash dlopen would search the library path instead of opening the file.
    const std::string file = canonical.find('/') == std::string::npos ? "./" + canonical : canonical;
    AnnounceLoading(canonical, fileKey);
    dlerror();
    created->library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (created->library_ == nullptr) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_CTI_LOADING_ERROR,
                                  "The producer '" + canonical + "' could not be loaded: " + DlError());
    }
    Functions& fn = created->fn_;
    const char* missing = nullptr;
#define KESTREL_LIB_REQUIRE(name)                                            \
    if (missing == nullptr && !Resolve(created->library_, #name, fn.name)) { \
        missing = #name;                                                     \
    }
    KESTREL_LIB_REQUIRE(GCInitLib)
    KESTREL_LIB_REQUIRE(GCCloseLib)
    KESTREL_LIB_REQUIRE(GCGetLastError)
    KESTREL_LIB_REQUIRE(TLOpen)
    KESTREL_LIB_REQUIRE(TLClose)
    KESTREL_LIB_REQUIRE(TLGetInfo)
    KESTREL_LIB_REQUIRE(TLGetNumInterfaces)
    KESTREL_LIB_REQUIRE(TLGetInterfaceID)
    KESTREL_LIB_REQUIRE(TLOpenInterface)
    KESTREL_LIB_REQUIRE(TLUpdateInterfaceList)
    KESTREL_LIB_REQUIRE(IFClose)
    KESTREL_LIB_REQUIRE(IFGetInfo)
    KESTREL_LIB_REQUIRE(IFGetNumDevices)
    KESTREL_LIB_REQUIRE(IFGetDeviceID)
    KESTREL_LIB_REQUIRE(IFUpdateDeviceList)
    KESTREL_LIB_REQUIRE(IFGetDeviceInfo)
    KESTREL_LIB_REQUIRE(IFOpenDevice)
    KESTREL_LIB_REQUIRE(DevGetPort)
    KESTREL_LIB_REQUIRE(DevGetNumDataStreams)
    KESTREL_LIB_REQUIRE(DevGetDataStreamID)
    KESTREL_LIB_REQUIRE(DevGetInfo)
    KESTREL_LIB_REQUIRE(DevClose)
    KESTREL_LIB_REQUIRE(GCReadPort)
    KESTREL_LIB_REQUIRE(GCWritePort)
#undef KESTREL_LIB_REQUIRE
    if (missing != nullptr) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "'" + canonical + "' is not a GenTL producer: ",
                                  std::string("it does not export ") + missing + ".");
    }
    Resolve(created->library_, "GCGetNumPortURLs", fn.GCGetNumPortURLs);
    Resolve(created->library_, "GCGetPortURLInfo", fn.GCGetPortURLInfo);
#define KESTREL_LIB_OPTIONAL(name) Resolve(created->library_, #name, fn.name);
    KESTREL_LIB_OPTIONAL(DevOpenDataStream)
    KESTREL_LIB_OPTIONAL(DSClose)
    KESTREL_LIB_OPTIONAL(DSAllocAndAnnounceBuffer)
    KESTREL_LIB_OPTIONAL(DSQueueBuffer)
    KESTREL_LIB_OPTIONAL(DSRevokeBuffer)
    KESTREL_LIB_OPTIONAL(DSFlushQueue)
    KESTREL_LIB_OPTIONAL(DSStartAcquisition)
    KESTREL_LIB_OPTIONAL(DSStopAcquisition)
    KESTREL_LIB_OPTIONAL(DSGetInfo)
    KESTREL_LIB_OPTIONAL(DSGetBufferInfo)
    KESTREL_LIB_OPTIONAL(DSGetBufferChunkData)
    KESTREL_LIB_OPTIONAL(GCRegisterEvent)
    KESTREL_LIB_OPTIONAL(GCUnregisterEvent)
    KESTREL_LIB_OPTIONAL(EventGetData)
    KESTREL_LIB_OPTIONAL(EventGetDataInfo)
    KESTREL_LIB_OPTIONAL(EventGetInfo)
    KESTREL_LIB_OPTIONAL(EventKill)
#undef KESTREL_LIB_OPTIONAL

    created->entered_ = true;
    GC_ERROR error = fn.GCInitLib();
    if (error != GC_ERR_SUCCESS) {
        return kestrel::lib::Fail(KESTREL_RETURN_CODE_CTI_LOADING_ERROR,
                                  "The producer '" + canonical + "': ", FailureText(fn, "GCInitLib", error));
    }
    created->initialized_ = true;
    TL_HANDLE system = nullptr;
    error = fn.TLOpen(&system);
    if (error != GC_ERR_SUCCESS || system == nullptr) {
        return kestrel::lib::Fail(
            KESTREL_RETURN_CODE_CTI_LOADING_ERROR, "The producer '" + canonical + "': ",
            error != GC_ERR_SUCCESS ? FailureText(fn, "TLOpen", error) : std::string("TLOpen gave no handle."));
    }
    created->system_ = system;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Runs outside the loader lock: the expired entry of this file keeps its next load waiting
// until the close is done.
Producer::~Producer()
{
    if (system_ != nullptr) {
        fn_.TLClose(system_);
    }
    if (initialized_) {
        fn_.GCCloseLib();
    }
    // A producer that has run stays mapped: threads, thread-local data or never-freed
    // singletons it leaves behind must not point into unmapped code. Loading it again
    // finds it loaded.
    if (library_ != nullptr && !entered_) {
        dlclose(library_);
    }
    std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
    Forget(LoadedProducers(), fileKey_);
    ProducerClosed().notify_all();
}

KESTREL_RETURN_CODE Producer::OpenInterface(const std::string& id, std::shared_ptr<IfModule>& iface)
{
    std::unique_lock<std::mutex> lock(interfacesMutex_);
    if (AwaitShared(lock, interfaceClosed_, interfaces_, id, iface)) {
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    IF_HANDLE handle = nullptr;
    const GC_ERROR error = fn_.TLOpenInterface(system_, id.c_str(), &handle);
    if (error != GC_ERR_SUCCESS) {
        return Fail("TLOpenInterface", error);
    }
    auto opened = std::make_shared<IfModule>(shared_from_this(), id, handle);
    interfaces_[id] = opened;
    iface = std::move(opened);
    return KESTREL_RETURN_CODE_SUCCESS;
}

IfModule::~IfModule()
{
    producer_->CloseInterface(*this);
}

void Producer::CloseInterface(IfModule& iface)
{
    std::lock_guard<std::mutex> lock(interfacesMutex_);
    fn_.IFClose(iface.Handle());
    Forget(interfaces_, iface.Id());
    interfaceClosed_.notify_all();
}

DevModule::~DevModule()
{
    Owner().Fn().DevClose(handle_);
}

}  // namespace kestrel::lib::gentl
