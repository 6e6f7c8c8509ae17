/*
 * Turns GenTL calls on producers, systems, interfaces and devices into library objects and the
 * handles callers hold. A system or interface lists its children's IDs, a descriptor is made for
 * each new one, and opening a descriptor yields the object that reaches the next level down.
 * Objects become handles through the registry's HandleOf, which is also given the owner. Systems
 * and interfaces share one rescan algorithm, which compares the fresh list with a stored one under
 * a lock. Ports, URLs, remote devices and stream descriptors are made on first request and then
 * kept by their parent.
 */
#include "Discovery.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "LastError.h"
#include "PortUrl.h"

namespace kestrel::lib {
namespace {

// A linear search, so comparing two ID lists costs the product of their lengths; in return the
// vectors keep the producer's order.
bool Contains(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The IDs a system or interface lists after its own list update.
template <class Update, class Count, class IdAt>
KESTREL_RETURN_CODE ListIds(const gentl::Producer& producer, const char* const (&names)[3], Update&& update,
                            Count&& count, IdAt&& idAt, std::vector<std::string>& ids)
{
    // The producer fills this flag in but it is not consulted: the full list is read each time,
    // and Rescan works out the difference from its own record.
    bool8_t changed = false;
    // GC_ERR_SUCCESS is zero, so the branch is taken only for an error. The update has to come
    // first because the count and the IDs describe the list as last updated.
    if (const GC_ERROR error = update(&changed)) {
        return producer.Fail(names[0], error);
    }
    uint32_t number = 0;
    if (const GC_ERROR error = count(&number)) {
        return producer.Fail(names[1], error);
    }
    for (uint32_t index = 0; index < number; ++index) {
        std::string id;
        auto call = [&](char* text, size_t* size) { return idAt(index, text, size); };
        // A failure part way leaves ids half filled. Rescan then returns before it compares
        // anything, so the partial list does not make devices look lost.
        if (auto code = producer.IdString(names[2], call, id)) {
            return code;
        }
        // Each ID is kept once: a producer listing A, B, A gives A, B. Rescan relies on this,
        // since it would otherwise make two descriptors and two notifications for one new ID.
        if (!Contains(ids, id)) {
            ids.push_back(std::move(id));
        }
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// One rescan: the difference with the previous one is delivered as lost notifications
// (the ID with its NUL counted), then found notifications (the new descriptor's
// handle), one at a time on the calling thread. A lost descriptor's handle is released
// after its notification.
template <class Descriptor, class Handle, class Found, class List, class Make>
KESTREL_RETURN_CODE Rescan(const char* function, RescanState<Descriptor, Handle>& state, const Object* owner,
                           List&& list, Make&& make, Notifications<Found>& found,
                           Notifications<KESTREL_LOST_CALLBACK>& lost)
{
    const auto self = std::this_thread::get_id();
    // Callbacks run while this thread holds the mutex, which is not recursive, so a nested rescan
    // of the same object has to be refused before the lock is tried. Another thread finds a
    // different ID here and simply waits for the lock.
    if (state.rescanner.load() == self) {
        return Fail(KESTREL_RETURN_CODE_ERROR, function, " was called from within one of its own notifications.");
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.rescanner.store(self);
    // Clears the rescanner on every way out. It is declared after the lock and so destroyed before
    // it, which means the mutex is still held and the ID of the next rescanning thread cannot be
    // overwritten.
    struct Leave {
        std::atomic<std::thread::id>& rescanner;
        ~Leave() { rescanner.store(std::thread::id()); }
    } leave{state.rescanner};

    std::vector<std::string> ids;
    // A failed listing leaves state.known as it was and notifies nobody, so the next successful
    // rescan reports the whole difference since the last successful one.
    if (auto code = list(ids)) {
        return code;
    }
    // OnReleased sets this flag without taking the mutex, possibly while the listing waits in the
    // producer. It is therefore read after the listing and before new handles are made.
    if (state.released) {
        return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, function, ": the object was released during its rescan.");
    }
    using Known = typename RescanState<Descriptor, Handle>::Known;
    // With A and B known and B and C now listed, kept becomes B, gone becomes A and added becomes
    // C. The new record is B, C, and the notifications are lost A, then found C.
    std::vector<Known> kept;
    std::vector<Known> gone;
    std::vector<std::string> knownIds;
    for (const Known& known : state.known) {
        knownIds.push_back(known.id);
        (Contains(ids, known.id) ? kept : gone).push_back(known);
    }
    std::vector<Known> added;
    auto& registry = HandleRegistry::Instance();
    for (const std::string& id : ids) {
        if (!Contains(knownIds, id)) {
            // Only an ID absent from the old record gets a new descriptor. One that is still
            // listed keeps its object and its handle across rescans.
            std::shared_ptr<Descriptor> descriptor = make(id);
            added.push_back(Known{id, descriptor, registry.HandleOf<Handle>(descriptor, owner)});
        }
    }
    // The record is brought up to date before the first callback runs: surviving entries in their
    // old order, then new ones in listing order. The mutex stays held during delivery, so another
    // thread's rescan of this object waits until the callbacks have returned.
    state.known = kept;
    state.known.insert(state.known.end(), added.begin(), added.end());

    for (const Known& item : gone) {
        lost.Deliver([&](KESTREL_LOST_CALLBACK callback, void* context) {
            // The length includes the terminating NUL, so the ID "cam0" is passed with 5.
            callback(item.id.c_str(), item.id.size() + 1, context);
        });
        // The entry in gone shares ownership of the descriptor, so the object itself lasts at
        // least until this function returns.
        registry.Release(item.handle);
    }
    for (const Known& item : added) {
        found.Deliver([&](Found callback, void* context) { callback(item.handle, context); });
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace

// The outermost key: a producer at /opt/a.cti gives TL[/opt/a.cti].
std::string SystemKey(const std::string& producerPath)
{
    return "TL[" + producerPath + "]";
}

// Adds one level to a key. Parent TL[p], kind IF and ID eth0 give TL[p]/IF[eth0]; a device cam1
// below that gives TL[p]/IF[eth0]/DEV[cam1].
std::string ChildKey(const std::string& parentKey, const char* kind, const std::string& id)
{
    return parentKey + "/" + kind + "[" + id + "]";
}

// ---- Ports --------------------------------------------------------------------------

KESTREL_RETURN_CODE ModuleObject::Port(KESTREL_PORT& port)
{
    // Held across the test and the creation, so that two threads asking at once get the same port
    // object.
    std::lock_guard<std::mutex> lock(portMutex_);
    if (!port_) {
        // Both are null until a derived class calls SetPort, which the module classes do in their
        // constructors.
        if (portHandle_ == nullptr || portProducer_ == nullptr) {
            return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The module has no port.");
        }
        // The port shares ownership of the module behind its handle, so that the module outlives
        // the port object.
        port_ = std::make_shared<PortObject>(portKeepAlive_, *portProducer_, portHandle_);
    }
    port = HandleRegistry::Instance().HandleOf<KESTREL_PORT>(port_, this);
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE PortObject::NumUrls(uint64_t& count) const
{
    const auto& fn = producer_.Fn();
    // The function table can hold a null entry for this function, so it is tested before the call.
    if (fn.GCGetNumPortURLs == nullptr) {
        return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer does not export GCGetNumPortURLs.");
    }
    uint32_t number = 0;
    if (const GC_ERROR error = fn.GCGetNumPortURLs(handle_, &number)) {
        return producer_.Fail("GCGetNumPortURLs", error);
    }
    count = number;
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE PortObject::Url(uint64_t index, KESTREL_PORT_URL& url)
{
    uint64_t count = 0;
    if (auto code = NumUrls(count)) {
        return code;
    }
    // Valid indexes run from 0 to count - 1: with 2 URLs, index 2 is refused. As the count came
    // from a 32-bit number, passing this check also means the casts below lose nothing.
    if (index >= count) {
        return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The port has " + std::to_string(count) + " URLs; there is no ",
                    "URL " + std::to_string(index) + ".");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The subscript inserts an empty slot for a new index, which is filled just below; later
    // requests for the same index find the same object.
    auto& object = urls_[static_cast<uint32_t>(index)];
    if (!object) {
        object = std::make_shared<PortUrlObject>(keepAlive_, producer_, handle_, static_cast<uint32_t>(index));
    }
    url = HandleRegistry::Instance().HandleOf<KESTREL_PORT_URL>(object, this);
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE PortObject::Read(uint64_t address, void* data, size_t size, GC_ERROR* cause) const
{
    // Read into a buffer of our own: a producer may have written part of the caller's
    // buffer before it failed.
    std::vector<unsigned char> bytes(size);
    // Goes in as the buffer's capacity and comes back as the number of bytes the producer
    // delivered.
    size_t done = size;
    GC_ERROR ignored = GC_ERR_SUCCESS;
    // Bound to the caller's variable or to a local one, so the code below can set the error
    // without testing cause each time. On success the caller's variable receives GC_ERR_SUCCESS.
    GC_ERROR& error = cause != nullptr ? *cause : ignored;
    error = producer_.Fn().GCReadPort(handle_, address, bytes.data(), &done);
    if (error != GC_ERR_SUCCESS) {
        return producer_.Fail("GCReadPort", error);
    }
    // A short read counts as a failure even when the producer reports success. Asking for 4 bytes
    // and getting 2 sets GC_ERR_ERROR and leaves data untouched.
    if (done != size) {
        error = GC_ERR_ERROR;
        return Fail(KESTREL_RETURN_CODE_ERROR,
                    "GCReadPort read " + std::to_string(done) + " of " + std::to_string(size) + " bytes.");
    }
    // With size 0 the pointers may be null, and memcpy does not allow null pointers even for zero
    // bytes.
    if (size != 0) {
        std::memcpy(data, bytes.data(), size);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Unlike Read, this hands the caller's buffer straight to the producer, which only reads from it.
// A short count is a failure, but nothing is undone: the bytes the producer counted may already
// have been written.
KESTREL_RETURN_CODE PortObject::Write(uint64_t address, const void* data, size_t size, GC_ERROR* cause) const
{
    size_t done = size;
    GC_ERROR ignored = GC_ERR_SUCCESS;
    GC_ERROR& error = cause != nullptr ? *cause : ignored;
    error = producer_.Fn().GCWritePort(handle_, address, data, &done);
    if (error != GC_ERR_SUCCESS) {
        return producer_.Fail("GCWritePort", error);
    }
    if (done != size) {
        error = GC_ERR_ERROR;
        return Fail(KESTREL_RETURN_CODE_ERROR,
                    "GCWritePort wrote " + std::to_string(done) + " of " + std::to_string(size) + " bytes.");
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Has three outcomes: success with answered false tells the caller to fall back on the URL text,
// success with answered true means value is filled, and an error code is to be passed on.
template <class T>
KESTREL_RETURN_CODE PortUrlObject::Info(URL_INFO_CMD command, T& value, bool& answered) const
{
    answered = false;
    const gentl::Producer& producer = producer_;
    if (producer.Fn().GCGetPortURLInfo == nullptr) {
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    auto call = [&](INFO_DATATYPE* t, void* buffer, size_t* size) {
        return producer.Fn().GCGetPortURLInfo(port_, index_, command, t, buffer, size);
    };
    // Producers before GenTL 1.5 know only the URL text itself; it is parsed instead.
    size_t size = 0;
    // Called without a buffer, this asks only for type and size, which shows whether the producer
    // knows the command before a value is fetched.
    const GC_ERROR probe = call(&type, nullptr, &size);
    if (probe == GC_ERR_NOT_IMPLEMENTED || probe == GC_ERR_INVALID_PARAMETER || probe == GC_ERR_NOT_AVAILABLE) {
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    // Any other probe result, errors included, goes on to the real query, so that a genuine
    // failure is reported rather than hidden by the fallback.
    answered = true;
    if constexpr (std::is_same_v<T, std::string>) {
        return producer.InfoString("GCGetPortURLInfo", call, value);
    } else {
        return producer.InfoValue("GCGetPortURLInfo", call, value);
    }
}

// The fallback for the other URL queries. It needs the URL text itself, so when that is unanswered
// too there is nothing left to derive a value from and it fails.
KESTREL_RETURN_CODE PortUrlObject::Parse(UrlLocation& location) const
{
    std::string url;
    bool answered = false;
    if (auto code = Info(URL_INFO_URL, url, answered)) {
        return code;
    }
    if (!answered) {
        return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer gives no URL information.");
    }
    return ParseUrlLocation(url, location);
}

KESTREL_RETURN_CODE PortUrlObject::FileName(std::string& name) const
{
    bool answered = false;
    // Returns on an error or on an answer, code being zero in the second case. Only an unanswered
    // command goes on to the parsed URL.
    if (auto code = Info(URL_INFO_FILENAME, name, answered); code || answered) {
        return code;
    }
    UrlLocation parsed;
    if (auto code = Parse(parsed)) {
        return code;
    }
    name = parsed.fileName;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// The member pointer selects which parsed field stands in for the command, so address and size
// share one path: the producer's own answer first, then the URL text.
KESTREL_RETURN_CODE PortUrlObject::LocalValue(URL_INFO_CMD command, uint64_t UrlLocation::*field, uint64_t& value) const
{
    bool answered = false;
    if (auto code = Info(command, value, answered); code || answered) {
        return code;
    }
    UrlLocation parsed;
    if (auto code = Parse(parsed)) {
        return code;
    }
    // Only a URL that points into the register map carries an address and a size; for other
    // locations the fields must not be handed out.
    if (!parsed.local) {
        return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The description file is not in the port's register map.");
    }
    value = parsed.*field;
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE PortUrlObject::FileRegisterAddress(uint64_t& address) const
{
    return LocalValue(URL_INFO_FILE_REGISTER_ADDRESS, &UrlLocation::address, address);
}

KESTREL_RETURN_CODE PortUrlObject::FileSize(uint64_t& size) const
{
    return LocalValue(URL_INFO_FILE_SIZE, &UrlLocation::size, size);
}

// ---- System ---------------------------------------------------------------------------

KESTREL_RETURN_CODE SystemDescriptorObject::Open(KESTREL_SYSTEM& system)
{
    // Locking the weak pointer keeps the library object alive while its address is used as the
    // owner. Each call makes a new SystemObject, and all of them share the one producer.
    auto library = library_.lock();
    auto object = std::make_shared<SystemObject>(Key(), producer_, library_);
    system = HandleRegistry::Instance().HandleOf<KESTREL_SYSTEM>(object, library.get());
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE SystemObject::Info(TL_INFO_CMD command, std::string& value) const
{
    return producer_->InfoString(
        "TLGetInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer_->Fn().TLGetInfo(producer_->System(), command, type, buffer, size);
        },
        value);
}

KESTREL_RETURN_CODE SystemObject::UpdateInterfaces(uint64_t timeout)
{
    const auto& fn = producer_->Fn();
    TL_HANDLE tl = producer_->System();
    // The order must match the three calls passed to ListIds (update, count, ID), because the
    // names are picked by position for error messages.
    static const char* const kNames[3] = {"TLUpdateInterfaceList", "TLGetNumInterfaces", "TLGetInterfaceID"};
    auto list = [&](std::vector<std::string>& ids) {
        return ListIds(
            *producer_, kNames, [&](bool8_t* changed) { return fn.TLUpdateInterfaceList(tl, changed, timeout); },
            [&](uint32_t* count) { return fn.TLGetNumInterfaces(tl, count); },
            [&](uint32_t index, char* text, size_t* size) { return fn.TLGetInterfaceID(tl, index, text, size); }, ids);
    };
    auto make = [&](const std::string& id) {
        // The descriptor gets only a weak reference to the system. The rescan record owns the
        // descriptors, so a strong one would form a cycle and keep the system from being
        // destroyed.
        return std::make_shared<InterfaceDescriptorObject>(ChildKey(key_, "IF", id), id, producer_, weak_from_this(),
                                                           library_);
    };
    return Rescan("KESTREL_System_UpdateInterfaces", rescan_, this, list, make, found, lost);
}

// ---- Interface ------------------------------------------------------------------------

KESTREL_RETURN_CODE InterfaceDescriptorObject::Open(KESTREL_INTERFACE& iface)
{
    std::shared_ptr<gentl::IfModule> module;
    if (auto code = producer_->OpenInterface(Id(), module)) {
        return code;
    }
    // The owner is the system the descriptor came from, whereas an opened device is owned by the
    // producer library.
    auto system = system_.lock();
    auto object = std::make_shared<InterfaceObject>(Key(), std::move(module), library_);
    iface = HandleRegistry::Instance().HandleOf<KESTREL_INTERFACE>(object, system.get());
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE InterfaceObject::Info(INTERFACE_INFO_CMD command, std::string& value) const
{
    const gentl::Producer& producer = module_->Owner();
    return producer.InfoString(
        "IFGetInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Fn().IFGetInfo(module_->Handle(), command, type, buffer, size);
        },
        value);
}

KESTREL_RETURN_CODE InterfaceObject::UpdateDevices(uint64_t timeout)
{
    const auto& fn = module_->Owner().Fn();
    IF_HANDLE handle = module_->Handle();
    static const char* const kNames[3] = {"IFUpdateDeviceList", "IFGetNumDevices", "IFGetDeviceID"};
    auto list = [&](std::vector<std::string>& ids) {
        return ListIds(
            module_->Owner(), kNames, [&](bool8_t* changed) { return fn.IFUpdateDeviceList(handle, changed, timeout); },
            [&](uint32_t* count) { return fn.IFGetNumDevices(handle, count); },
            [&](uint32_t index, char* text, size_t* size) { return fn.IFGetDeviceID(handle, index, text, size); }, ids);
    };
    auto make = [&](const std::string& id) {
        // The descriptor shares the interface module rather than the InterfaceObject, so it can
        // still query and open the device without forming a cycle with the rescan record.
        return std::make_shared<DeviceDescriptorObject>(ChildKey(key_, "DEV", id), id, module_, library_);
    };
    return Rescan("KESTREL_Interface_UpdateDevices", rescan_, this, list, make, found, lost);
}

// ---- Device descriptor and device -----------------------------------------------------

KESTREL_RETURN_CODE DeviceDescriptorObject::Info(DEVICE_INFO_CMD command, std::string& value) const
{
    // Asks the interface about the device by ID, so the device need not be open;
    // DeviceObject::Info asks the open device itself.
    const gentl::Producer& producer = interface_->Owner();
    return producer.InfoString(
        "IFGetDeviceInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Fn().IFGetDeviceInfo(interface_->Handle(), Id().c_str(), command, type, buffer, size);
        },
        value);
}

KESTREL_RETURN_CODE DeviceDescriptorObject::AccessStatus(int32_t& status) const
{
    const gentl::Producer& producer = interface_->Owner();
    // GenTL numbers the access states as the library does; they pass unchanged.
    return producer.InfoValue(
        "IFGetDeviceInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Fn().IFGetDeviceInfo(interface_->Handle(), Id().c_str(), DEVICE_INFO_ACCESS_STATUS, type,
                                                 buffer, size);
        },
        status);
}

KESTREL_RETURN_CODE DeviceDescriptorObject::Open(int32_t accessType, KESTREL_DEVICE& device)
{
    const gentl::Producer& producer = interface_->Owner();
    DEV_HANDLE handle = nullptr;
    // accessType reaches the producer unchanged, so it has to be a value that GenTL defines for
    // opening a device.
    if (const GC_ERROR error = producer.Fn().IFOpenDevice(interface_->Handle(), Id().c_str(), accessType, &handle)) {
        return producer.Fail("IFOpenDevice", error);
    }
    auto module = std::make_shared<gentl::DevModule>(interface_, handle);
    auto library = library_.lock();
    auto object = std::make_shared<DeviceObject>(Key(), std::move(module));
    // Owned by the library rather than the interface, so that releasing the interface handle does
    // not close a device that is still in use.
    device = HandleRegistry::Instance().HandleOf<KESTREL_DEVICE>(object, library.get());
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DeviceObject::Info(DEVICE_INFO_CMD command, std::string& value) const
{
    const gentl::Producer& producer = module_->Owner();
    return producer.InfoString(
        "DevGetInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Fn().DevGetInfo(module_->Handle(), command, type, buffer, size);
        },
        value);
}

KESTREL_RETURN_CODE DeviceObject::AccessStatus(int32_t& status) const
{
    const gentl::Producer& producer = module_->Owner();
    return producer.InfoValue(
        "DevGetInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Fn().DevGetInfo(module_->Handle(), DEVICE_INFO_ACCESS_STATUS, type, buffer, size);
        },
        status);
}

KESTREL_RETURN_CODE DeviceObject::NumDataStreams(uint64_t& count) const
{
    const gentl::Producer& producer = module_->Owner();
    uint32_t number = 0;
    if (const GC_ERROR error = producer.Fn().DevGetNumDataStreams(module_->Handle(), &number)) {
        return producer.Fail("DevGetNumDataStreams", error);
    }
    count = number;
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DeviceObject::DataStream(uint64_t index, KESTREL_DATA_STREAM_DESCRIPTOR& stream)
{
    uint64_t count = 0;
    if (auto code = NumDataStreams(count)) {
        return code;
    }
    if (index >= count) {
        return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The device has " + std::to_string(count) + " data streams; ",
                    "there is no data stream " + std::to_string(index) + ".");
    }
    const gentl::Producer& producer = module_->Owner();
    std::string id;
    auto call = [&](char* text, size_t* size) {
        return producer.Fn().DevGetDataStreamID(module_->Handle(), static_cast<uint32_t>(index), text, size);
    };
    if (auto code = producer.IdString("DevGetDataStreamID", call, id)) {
        return code;
    }
    // Taken only after the producer calls, since it guards just the map of descriptors.
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by ID, not by index: if a stream moves from index 1 to index 0, the caller still gets
    // the same descriptor object.
    auto& object = streams_[id];
    if (!object) {
        object = std::make_shared<DataStreamDescriptorObject>(ChildKey(key_, "DS", id), id, module_);
    }
    stream = HandleRegistry::Instance().HandleOf<KESTREL_DATA_STREAM_DESCRIPTOR>(object, this);
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DeviceObject::RemoteDevice(KESTREL_REMOTE_DEVICE& remote)
{
    // Held over DevGetPort as well, so the remote device is made once. After a failure remote_
    // stays empty and the next call tries again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!remote_) {
        const gentl::Producer& producer = module_->Owner();
        PORT_HANDLE port = nullptr;
        if (const GC_ERROR error = producer.Fn().DevGetPort(module_->Handle(), &port)) {
            return producer.Fail("DevGetPort", error);
        }
        // A producer can report success and still give no port. Stopping here keeps a null handle
        // out of the cached remote device.
        if (port == nullptr) {
            return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "DevGetPort gave no remote-device port.");
        }
        remote_ = std::make_shared<RemoteDeviceObject>(module_, port);
    }
    remote = HandleRegistry::Instance().HandleOf<KESTREL_REMOTE_DEVICE>(remote_, this);
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib
