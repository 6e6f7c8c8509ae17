// The objects behind the discovery handles: producer libraries, systems, interfaces,
// devices and their descriptors, remote devices, ports and port URLs.
//
// Handle ownership follows GenTL's "closing a parent closes its children": a producer
// library owns its system descriptor, its systems and every device opened through it;
// a system owns its interface descriptors and interfaces; an interface its device
// descriptors; a device its remote device, data-stream descriptors and ports. An
// interface that is dropped while one of its devices is open leaves the device working.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GenTLProducer.h"
#include "HandleRegistry.h"
#include "PortUrl.h"
#include "Notifications.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

// Every descriptor: what KESTREL_ModuleDescriptor_GetID reports, and the key.
class DescriptorObject : public Object {
public:
    DescriptorObject(std::string key, std::string id) : key_(std::move(key)), id_(std::move(id)) {}
    const std::string& Key() const noexcept { return key_; }
    const std::string& Id() const noexcept { return id_; }

private:
    const std::string key_;
    const std::string id_;
};

class PortUrlObject;

// A GenTL port: a module handle or the remote device's port.
class PortObject : public Object {
public:
    PortObject(std::shared_ptr<const void> keepAlive, gentl::Producer& producer, PORT_HANDLE handle)
        : keepAlive_(std::move(keepAlive)), producer_(producer), handle_(handle)
    {
    }

    gentl::Producer& Owner() const noexcept { return producer_; }
    PORT_HANDLE Handle() const noexcept { return handle_; }

    KESTREL_RETURN_CODE NumUrls(uint64_t& count) const;
    // One URL object per index, kept by the port.
    KESTREL_RETURN_CODE Url(uint64_t index, KESTREL_PORT_URL& url);
    // cause, where given, receives the producer's own code of a failure (GC_ERR_ERROR when the
    // producer answered with fewer bytes), which tells a busy module from a refusal.
    KESTREL_RETURN_CODE Read(uint64_t address, void* data, size_t size, GC_ERROR* cause = nullptr) const;
    KESTREL_RETURN_CODE Write(uint64_t address, const void* data, size_t size, GC_ERROR* cause = nullptr) const;

private:
    std::shared_ptr<const void> keepAlive_;  // the module whose handle this is
    gentl::Producer& producer_;
    const PORT_HANDLE handle_;
    std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<PortUrlObject>> urls_;
};

// Holds what it needs of its port, not the port itself: the port keeps its URLs.
class PortUrlObject : public Object {
public:
    PortUrlObject(std::shared_ptr<const void> keepAlive, gentl::Producer& producer, PORT_HANDLE port, uint32_t index)
        : keepAlive_(std::move(keepAlive)), producer_(producer), port_(port), index_(index)
    {
    }

    KESTREL_RETURN_CODE FileName(std::string& name) const;
    KESTREL_RETURN_CODE FileRegisterAddress(uint64_t& address) const;
    KESTREL_RETURN_CODE FileSize(uint64_t& size) const;

private:
    KESTREL_RETURN_CODE Parse(UrlLocation& location) const;
    // The address or size of a file in the port's register map.
    KESTREL_RETURN_CODE LocalValue(URL_INFO_CMD command, uint64_t UrlLocation::*field, uint64_t& value) const;
    template <class T>
    KESTREL_RETURN_CODE Info(URL_INFO_CMD command, T& value, bool& answered) const;

    std::shared_ptr<const void> keepAlive_;
    gentl::Producer& producer_;
    const PORT_HANDLE port_;
    const uint32_t index_;
};

// Every module view: system, interface, device, remote device.
class ModuleObject : public Object {
public:
    // The module's port, made on first use; it belongs to the module.
    KESTREL_RETURN_CODE Port(KESTREL_PORT& port);

protected:
    void SetPort(std::shared_ptr<const void> keepAlive, gentl::Producer& producer, PORT_HANDLE handle)
    {
        portKeepAlive_ = std::move(keepAlive);
        portProducer_ = &producer;
        portHandle_ = handle;
    }

private:
    std::mutex portMutex_;
    std::shared_ptr<const void> portKeepAlive_;
    gentl::Producer* portProducer_ = nullptr;
    PORT_HANDLE portHandle_ = nullptr;
    std::shared_ptr<PortObject> port_;
};

// What a system or interface saw at its previous rescan, and the serialisation of
// its rescans.
template <class Descriptor, class Handle>
struct RescanState {
    struct Known {
        std::string id;
        std::shared_ptr<Descriptor> descriptor;
        Handle handle;
    };
    std::mutex mutex;
    std::atomic<std::thread::id> rescanner{};
    std::atomic<bool> released{false};  // a rescan under way then makes no new handles
    std::vector<Known> known;
};

class ProducerLibraryObject;
class SystemObject;
class InterfaceObject;

class SystemDescriptorObject : public DescriptorObject {
public:
    SystemDescriptorObject(std::string key, std::string id, std::shared_ptr<gentl::Producer> producer,
                           std::weak_ptr<Object> library)
        : DescriptorObject(std::move(key), std::move(id)), producer_(std::move(producer)), library_(std::move(library))
    {
    }

    KESTREL_RETURN_CODE Open(KESTREL_SYSTEM& system);

private:
    std::shared_ptr<gentl::Producer> producer_;
    std::weak_ptr<Object> library_;
};

class ProducerLibraryObject : public Object {
public:
    explicit ProducerLibraryObject(std::shared_ptr<gentl::Producer> producer) : producer_(std::move(producer)) {}
    const std::string& Key() const noexcept { return producer_->Path(); }
    const std::shared_ptr<gentl::Producer>& Producer() const noexcept { return producer_; }

    KESTREL_SYSTEM_DESCRIPTOR descriptor = nullptr;

private:
    std::shared_ptr<gentl::Producer> producer_;
};

class InterfaceDescriptorObject : public DescriptorObject {
public:
    InterfaceDescriptorObject(std::string key, std::string id, std::shared_ptr<gentl::Producer> producer,
                              std::weak_ptr<SystemObject> system, std::weak_ptr<Object> library)
        : DescriptorObject(std::move(key), std::move(id)),
          producer_(std::move(producer)),
          system_(std::move(system)),
          library_(std::move(library))
    {
    }

    KESTREL_RETURN_CODE Open(KESTREL_INTERFACE& iface);

private:
    std::shared_ptr<gentl::Producer> producer_;
    std::weak_ptr<SystemObject> system_;
    std::weak_ptr<Object> library_;
};

class SystemObject : public ModuleObject, public std::enable_shared_from_this<SystemObject> {
public:
    SystemObject(std::string key, std::shared_ptr<gentl::Producer> producer, std::weak_ptr<Object> library)
        : key_(std::move(key)), producer_(std::move(producer)), library_(std::move(library))
    {
        SetPort(producer_, *producer_, producer_->System());
    }
    // Once released, the system calls none of its callbacks again.
    void OnReleased() noexcept override
    {
        rescan_.released = true;
        DropCallbacks();
    }

    const std::string& Key() const noexcept { return key_; }
    gentl::Producer& Owner() const noexcept { return *producer_; }
    KESTREL_RETURN_CODE Info(TL_INFO_CMD command, std::string& value) const;
    template <class T>
    KESTREL_RETURN_CODE Info(TL_INFO_CMD command, T& value) const
    {
        return producer_->InfoValue(
            "TLGetInfo",
            [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                return producer_->Fn().TLGetInfo(producer_->System(), command, type, buffer, size);
            },
            value);
    }

    KESTREL_RETURN_CODE UpdateInterfaces(uint64_t timeout);
    void DropCallbacks() noexcept
    {
        found.Clear();
        lost.Clear();
    }

    Notifications<KESTREL_INTERFACE_FOUND_CALLBACK> found;
    Notifications<KESTREL_LOST_CALLBACK> lost;

private:
    const std::string key_;
    std::shared_ptr<gentl::Producer> producer_;
    std::weak_ptr<Object> library_;
    RescanState<InterfaceDescriptorObject, KESTREL_INTERFACE_DESCRIPTOR> rescan_;
};

class DeviceDescriptorObject : public DescriptorObject {
public:
    DeviceDescriptorObject(std::string key, std::string id, std::shared_ptr<gentl::IfModule> iface,
                           std::weak_ptr<Object> library)
        : DescriptorObject(std::move(key), std::move(id)), interface_(std::move(iface)), library_(std::move(library))
    {
    }
    void OnReleased() noexcept override { informationChanged.Clear(); }

    KESTREL_RETURN_CODE Info(DEVICE_INFO_CMD command, std::string& value) const;
    KESTREL_RETURN_CODE AccessStatus(int32_t& status) const;
    KESTREL_RETURN_CODE Open(int32_t accessType, KESTREL_DEVICE& device);

    Notifications<KESTREL_INFORMATION_CHANGED_CALLBACK> informationChanged;

private:
    std::shared_ptr<gentl::IfModule> interface_;
    std::weak_ptr<Object> library_;
};

class InterfaceObject : public ModuleObject, public std::enable_shared_from_this<InterfaceObject> {
public:
    InterfaceObject(std::string key, std::shared_ptr<gentl::IfModule> module, std::weak_ptr<Object> library)
        : key_(std::move(key)), module_(std::move(module)), library_(std::move(library))
    {
        SetPort(module_, module_->Owner(), module_->Handle());
    }
    void OnReleased() noexcept override
    {
        rescan_.released = true;
        DropCallbacks();
    }

    const std::string& Key() const noexcept { return key_; }
    KESTREL_RETURN_CODE Info(INTERFACE_INFO_CMD command, std::string& value) const;
    KESTREL_RETURN_CODE UpdateDevices(uint64_t timeout);
    void DropCallbacks() noexcept
    {
        found.Clear();
        lost.Clear();
    }

    Notifications<KESTREL_DEVICE_FOUND_CALLBACK> found;
    Notifications<KESTREL_LOST_CALLBACK> lost;

private:
    const std::string key_;
    std::shared_ptr<gentl::IfModule> module_;
    std::weak_ptr<Object> library_;
    RescanState<DeviceDescriptorObject, KESTREL_DEVICE_DESCRIPTOR> rescan_;
};

class RemoteDeviceObject : public ModuleObject {
public:
    RemoteDeviceObject(std::shared_ptr<gentl::DevModule> device, PORT_HANDLE port)
    {
        SetPort(device, device->Owner(), port);
    }
};

class DataStreamDescriptorObject : public DescriptorObject {
public:
    DataStreamDescriptorObject(std::string key, std::string id, std::shared_ptr<gentl::DevModule> device)
        : DescriptorObject(std::move(key), std::move(id)), device_(std::move(device))
    {
    }
    const std::shared_ptr<gentl::DevModule>& Device() const noexcept { return device_; }

private:
    std::shared_ptr<gentl::DevModule> device_;
};

class DeviceObject : public ModuleObject {
public:
    DeviceObject(std::string key, std::shared_ptr<gentl::DevModule> module)
        : key_(std::move(key)), module_(std::move(module))
    {
        SetPort(module_, module_->Owner(), module_->Handle());
    }

    const std::string& Key() const noexcept { return key_; }
    const std::shared_ptr<gentl::DevModule>& Module() const noexcept { return module_; }
    KESTREL_RETURN_CODE Info(DEVICE_INFO_CMD command, std::string& value) const;
    KESTREL_RETURN_CODE AccessStatus(int32_t& status) const;
    KESTREL_RETURN_CODE NumDataStreams(uint64_t& count) const;
    KESTREL_RETURN_CODE DataStream(uint64_t index, KESTREL_DATA_STREAM_DESCRIPTOR& stream);
    KESTREL_RETURN_CODE RemoteDevice(KESTREL_REMOTE_DEVICE& remote);

private:
    const std::string key_;
    std::shared_ptr<gentl::DevModule> module_;
    std::mutex mutex_;
    std::shared_ptr<RemoteDeviceObject> remote_;
    std::map<std::string, std::shared_ptr<DataStreamDescriptorObject>> streams_;
};

// Keys nest: the system's key is part of each interface's key, which is part of each
// device's key. Brackets keep one key from being a mere prefix of an unrelated one.
std::string SystemKey(const std::string& producerPath);
std::string ChildKey(const std::string& parentKey, const char* kind, const std::string& id);

}  // namespace kestrel::lib
