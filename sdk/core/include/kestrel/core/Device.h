// An opened device, its remote (camera) side and the descriptors of its data streams.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class DataStream;
class DataStreamDescriptor;
class Interface;
class RemoteDevice;

class Device : public EventSupportingModule, public std::enable_shared_from_this<Device> {
public:
    // Closes the device in the library first.
    ~Device() override;

    // Read once, when the device was opened.
    std::string Key() const;
    // Initialised first.
    std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams();
    std::shared_ptr<kestrel::core::RemoteDevice> RemoteDevice();

    // The interface the device was found on; "Pointer has expired!" once it is gone.
    std::shared_ptr<Interface> ParentInterface() const;

    DeviceAccessStatus AccessStatus();
    std::string DisplayName();
    std::string ID();
    std::string ModelName();
    std::string SerialNumber();
    std::string TLType();
    std::string UserDefinedName();
    std::string VendorName();
    std::string Version();

    KESTREL_MODULE ModuleHandle() override;
    KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() override;

protected:
    Device(KESTREL_DEVICE handle, std::weak_ptr<Interface> parent);
    void Initialize() override;

private:
    KESTREL_DEVICE handle_;
    std::weak_ptr<Interface> parent_;
    std::vector<std::shared_ptr<DataStreamDescriptor>> dataStreams_;
    std::shared_ptr<kestrel::core::RemoteDevice> remoteDevice_;
    std::string key_;
};

// The camera side of a device; its first node map holds the camera's own features.
class RemoteDevice : public Module {
public:
    ~RemoteDevice() override;

    KESTREL_MODULE ModuleHandle() override;

protected:
    RemoteDevice(KESTREL_REMOTE_DEVICE handle, std::weak_ptr<Device> parent);

private:
    KESTREL_REMOTE_DEVICE handle_;
    std::weak_ptr<Device> parent_;
};

class DataStreamDescriptor : public ModuleDescriptor {
public:
    ~DataStreamDescriptor() override;

    std::string Key() const;
    std::shared_ptr<Device> ParentDevice() const;
    // The stream's parent is the descriptor's device; the descriptor keeps the stream
    // it opened last only weakly.
    std::shared_ptr<DataStream> OpenDataStream();

    KESTREL_MODULE_DESCRIPTOR ModuleDescriptorHandle() override;

protected:
    DataStreamDescriptor(KESTREL_DATA_STREAM_DESCRIPTOR handle, std::weak_ptr<Device> parent);

private:
    KESTREL_DATA_STREAM_DESCRIPTOR handle_;
    std::weak_ptr<Device> parent_;
    std::mutex openedMutex_;
    std::weak_ptr<DataStream> opened_;
    std::string key_;
};

}  // namespace kestrel::core
