#include "kestrel/core/Interface.h"

#include "ClassCreator.h"
#include "ParentLink.h"
#include "Text.h"
#include "Trampolines.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/System.h"

namespace kestrel::core {

Interface::Interface(KESTREL_INTERFACE handle, std::weak_ptr<System> parent)
    : handle_(handle), parent_(std::move(parent))
{
    try {
        key_ = detail::ReadText(&KESTREL_Interface_GetKey, handle_);
    } catch (...) {
        // No object will own the opened interface: close it again.
        KESTREL_Interface_Destruct(handle_);
        throw;
    }
    deviceFoundManager_ = std::make_unique<CCallbackManager<FoundRecord>>(
        [this](void* context) {
            KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
            CallAndCheckReturnCode([&] {
                return KESTREL_Interface_RegisterDeviceFoundCallback(
                    handle_,
                    &detail::FoundTrampoline<Interface, DeviceDescriptor, KESTREL_DEVICE_DESCRIPTOR,
                                             &Interface::MakeDeviceDescriptor>,
                    context, &handle);
            });
            return handle;
        },
        [this](KESTREL_CALLBACK_HANDLE handle) {
            CallAndCheckReturnCode([&] { return KESTREL_Interface_UnregisterDeviceFoundCallback(handle_, handle); });
        });
    deviceLostManager_ = std::make_unique<CCallbackManager<LostCallbackRecord>>(
        [this](void* context) {
            KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
            CallAndCheckReturnCode([&] {
                return KESTREL_Interface_RegisterDeviceLostCallback(handle_, &detail::LostTrampoline, context, &handle);
            });
            return handle;
        },
        [this](KESTREL_CALLBACK_HANDLE handle) {
            CallAndCheckReturnCode([&] { return KESTREL_Interface_UnregisterDeviceLostCallback(handle_, handle); });
        });
}

Interface::~Interface()
{
    // Each manager on its own: a failure in one must not leave the other's registrations
    // behind.
    try {
        deviceFoundManager_->UnregisterAll();
    } catch (...) {
    }
    try {
        deviceLostManager_->UnregisterAll();
    } catch (...) {
    }
    KESTREL_Interface_Destruct(handle_);
}

std::string Interface::Key() const
{
    return key_;
}
std::string Interface::DisplayName()
{
    return detail::ReadText(&KESTREL_Interface_GetDisplayName, handle_);
}
std::string Interface::ID()
{
    return detail::ReadText(&KESTREL_Interface_GetID, handle_);
}
std::string Interface::TLType()
{
    return detail::ReadText(&KESTREL_Interface_GetTLType, handle_);
}

std::shared_ptr<System> Interface::ParentSystem() const
{
    return detail::LockParent(parent_);
}

void Interface::UpdateDevices(uint64_t timeoutMs)
{
    CallAndCheckReturnCode([&] { return KESTREL_Interface_UpdateDevices(handle_, timeoutMs); });
}

KESTREL_CALLBACK_HANDLE Interface::RegisterDeviceFoundCallback(DeviceFoundCallback callback, FailureCallback failure)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
    auto record = std::make_unique<FoundRecord>();
    record->owner = shared_from_this();
    record->callback = std::move(callback);
    record->failure = std::move(failure);
    return deviceFoundManager_->Register(std::move(record));
}

void Interface::UnregisterDeviceFoundCallback(KESTREL_CALLBACK_HANDLE handle)
{
    deviceFoundManager_->Unregister(handle);
}

KESTREL_CALLBACK_HANDLE Interface::RegisterDeviceLostCallback(DeviceLostCallback callback)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
    auto record = std::make_unique<LostCallbackRecord>();
    record->callback = std::move(callback);
    return deviceLostManager_->Register(std::move(record));
}

void Interface::UnregisterDeviceLostCallback(KESTREL_CALLBACK_HANDLE handle)
{
    deviceLostManager_->Unregister(handle);
}

std::vector<std::shared_ptr<DeviceDescriptor>> Interface::DeviceDescriptors()
{
    return descriptors_.List();
}

void Interface::EnsureListCallbacks()
{
    listCallbacksOnce_.Run([this] {
        // The found step itself records the descriptor.
        const auto found = RegisterDeviceFoundCallback([](const std::shared_ptr<DeviceDescriptor>&) {});
        try {
            RegisterDeviceLostCallback([this](const std::string& id) { OnDeviceLost(id); });
        } catch (...) {
            // The retry registers both again.
            try {
                UnregisterDeviceFoundCallback(found);
            } catch (...) {
            }
            throw;
        }
    });
}

std::shared_ptr<DeviceDescriptor> Interface::MakeDeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR found)
{
    return descriptors_.Find([found] { return detail::ReadText(&KESTREL_DeviceDescriptor_GetKey, found); },
                             [&] {
                                 const std::weak_ptr<Interface> self = shared_from_this();
                                 return Create<DeviceDescriptor>(found, self);
                             },
                             [](DeviceDescriptor& descriptor) { return detail::DescriptorID(descriptor); });
}

void Interface::OnDeviceLost(const std::string& id)
{
    descriptors_.Forget(id);
}

KESTREL_MODULE Interface::ModuleHandle()
{
    return detail::ReadValue(&KESTREL_Interface_ToModule, handle_);
}

KESTREL_EVENT_SUPPORTING_MODULE Interface::EventSupportingModuleHandle()
{
    return detail::ReadValue(&KESTREL_Interface_ToEventSupportingModule, handle_);
}

DeviceDescriptor::DeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR handle, std::weak_ptr<Interface> parent)
    : handle_(handle),
      parent_(std::move(parent)),
      informationChangedManager_(std::make_unique<CCallbackManager<InformationChangedCallbackRecord>>(
          [this](void* context) {
              KESTREL_CALLBACK_HANDLE registered = KESTREL_CALLBACK_HANDLE_NONE;
              CallAndCheckReturnCode([&] {
                  return KESTREL_DeviceDescriptor_RegisterInformationChangedCallback(
                      handle_, &detail::InformationChangedTrampoline, context, &registered);
              });
              return registered;
          },
          [this](KESTREL_CALLBACK_HANDLE registered) {
              CallAndCheckReturnCode(
                  [&] { return KESTREL_DeviceDescriptor_UnregisterInformationChangedCallback(handle_, registered); });
          })),
      key_(detail::ReadText(&KESTREL_DeviceDescriptor_GetKey, handle_))
{
}

DeviceDescriptor::~DeviceDescriptor()
{
    try {
        informationChangedManager_->UnregisterAll();
    } catch (...) {
    }
}

std::string DeviceDescriptor::Key() const
{
    return key_;
}
std::string DeviceDescriptor::ID()
{
    return detail::DescriptorID(*this);
}
std::string DeviceDescriptor::DisplayName()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetDisplayName, handle_);
}
std::string DeviceDescriptor::ModelName()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetModelName, handle_);
}
std::string DeviceDescriptor::SerialNumber()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetSerialNumber, handle_);
}
std::string DeviceDescriptor::TLType()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetTLType, handle_);
}
std::string DeviceDescriptor::UserDefinedName()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetUserDefinedName, handle_);
}
std::string DeviceDescriptor::VendorName()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetVendorName, handle_);
}
std::string DeviceDescriptor::Version()
{
    return detail::ReadText(&KESTREL_DeviceDescriptor_GetVersion, handle_);
}

DeviceAccessStatus DeviceDescriptor::AccessStatus()
{
    return static_cast<DeviceAccessStatus>(detail::ReadValue(&KESTREL_DeviceDescriptor_GetAccessStatus, handle_));
}

bool DeviceDescriptor::IsOpenable(int32_t accessType)
{
    KESTREL_FLAG openable = 0;
    CallAndCheckReturnCode([&] { return KESTREL_DeviceDescriptor_IsOpenable(handle_, accessType, &openable); });
    return openable > 0;
}

std::shared_ptr<Device> DeviceDescriptor::OpenDevice(int32_t accessType)
{
    KESTREL_DEVICE handle = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_DeviceDescriptor_OpenDevice(handle_, accessType, &handle); });
    auto device = Create<Device>(handle, parent_);
    openedDevice_ = device;
    openedDeviceCallbacks_.Invoke(device);
    return device;
}

std::shared_ptr<Interface> DeviceDescriptor::ParentInterface() const
{
    return detail::LockParent(parent_);
}

CallbackHandle DeviceDescriptor::RegisterOpenedDeviceCallback(OpenedDeviceCallback callback)
{
    return openedDeviceCallbacks_.Register(std::move(callback));
}

KESTREL_CALLBACK_HANDLE DeviceDescriptor::RegisterInformationChangedCallback(InformationChangedCallback callback)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
    auto record = std::make_unique<InformationChangedCallbackRecord>();
    record->callback = std::move(callback);
    return informationChangedManager_->Register(std::move(record));
}

void DeviceDescriptor::UnregisterInformationChangedCallback(KESTREL_CALLBACK_HANDLE handle)
{
    informationChangedManager_->Unregister(handle);
}

KESTREL_MODULE_DESCRIPTOR DeviceDescriptor::ModuleDescriptorHandle()
{
    return detail::ReadValue(&KESTREL_DeviceDescriptor_ToModuleDescriptor, handle_);
}

}  // namespace kestrel::core
