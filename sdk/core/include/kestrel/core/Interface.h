// An opened interface, and the descriptors of the devices it has found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallbackRecords.h"
#include "kestrel/core/DescriptorSet.h"
#include "kestrel/core/CallbackRegistry.h"
#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class Device;
class DeviceDescriptor;
class System;

class Interface : public EventSupportingModule, public std::enable_shared_from_this<Interface> {
public:
    using FailureCallback = std::function<void(const std::string&)>;
    using DeviceFoundCallback = std::function<void(const std::shared_ptr<DeviceDescriptor>&)>;
    // Receives the lost device's ID.
    using DeviceLostCallback = std::function<void(const std::string&)>;

    // Unregisters every notification, then closes the interface in the library.
    ~Interface() override;

    std::string Key() const;
    std::string DisplayName();
    std::string ID();
    std::string TLType();
    std::shared_ptr<System> ParentSystem() const;

    // Found and lost notifications arrive during this call.
    void UpdateDevices(uint64_t timeoutMs);

    // `failure` (may be empty) receives the text of what kept a found notification from
    // reaching `callback`.
    KESTREL_CALLBACK_HANDLE RegisterDeviceFoundCallback(DeviceFoundCallback callback, FailureCallback failure = {});
    void UnregisterDeviceFoundCallback(KESTREL_CALLBACK_HANDLE handle);
    KESTREL_CALLBACK_HANDLE RegisterDeviceLostCallback(DeviceLostCallback callback);
    void UnregisterDeviceLostCallback(KESTREL_CALLBACK_HANDLE handle);

    // In the order found.
    std::vector<std::shared_ptr<DeviceDescriptor>> DeviceDescriptors();

    // Once per interface: keeps the descriptor list current from the first rescan on.
    void EnsureListCallbacks();

    // The one descriptor object of the found handle's key (used by the found notification).
    std::shared_ptr<DeviceDescriptor> MakeDeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR found);
    // Forgets the descriptor of a lost ID; an unknown ID changes nothing.
    void OnDeviceLost(const std::string& id);

    KESTREL_MODULE ModuleHandle() override;
    KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() override;

protected:
    Interface(KESTREL_INTERFACE handle, std::weak_ptr<System> parent);

private:
    using FoundRecord = FoundCallbackRecord<Interface, DeviceDescriptor>;

    KESTREL_INTERFACE handle_;
    std::weak_ptr<System> parent_;
    std::unique_ptr<CCallbackManager<FoundRecord>> deviceFoundManager_;
    std::unique_ptr<CCallbackManager<LostCallbackRecord>> deviceLostManager_;
    DescriptorSet<DeviceDescriptor> descriptors_;
    OnceFlag listCallbacksOnce_;
    std::string key_;
};

class DeviceDescriptor : public ModuleDescriptor {
public:
    using OpenedDeviceCallback = std::function<void(const std::shared_ptr<Device>&)>;
    using InformationChangedCallback = std::function<void(const std::vector<int32_t>&)>;

    // Unregisters its notifications; the handle is the library's.
    ~DeviceDescriptor() override;

    // Equals the key of a device opened from it.
    std::string Key() const;
    // The ID that lost notifications report.
    std::string ID();
    std::string DisplayName();
    std::string ModelName();
    std::string SerialNumber();
    std::string TLType();
    std::string UserDefinedName();
    std::string VendorName();
    std::string Version();
    DeviceAccessStatus AccessStatus();
    bool IsOpenable(DeviceAccessType accessType);
    // The device's parent is the interface, as the descriptor's; the opened-device
    // callbacks are called with it.
    std::shared_ptr<Device> OpenDevice(DeviceAccessType accessType);
    std::shared_ptr<Interface> ParentInterface() const;

    CallbackHandle RegisterOpenedDeviceCallback(OpenedDeviceCallback callback);
    KESTREL_CALLBACK_HANDLE RegisterInformationChangedCallback(InformationChangedCallback callback);
    void UnregisterInformationChangedCallback(KESTREL_CALLBACK_HANDLE handle);

    KESTREL_MODULE_DESCRIPTOR ModuleDescriptorHandle() override;

protected:
    DeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR handle, std::weak_ptr<Interface> parent);

private:
    KESTREL_DEVICE_DESCRIPTOR handle_;
    std::weak_ptr<Interface> parent_;
    std::weak_ptr<Device> openedDevice_;
    std::unique_ptr<CCallbackManager<InformationChangedCallbackRecord>> informationChangedManager_;
    CallbackRegistry<const std::shared_ptr<Device>&> openedDeviceCallbacks_;
    std::string key_;
};

}  // namespace kestrel::core
