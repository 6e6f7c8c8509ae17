/*
 * Wraps an opened interface and the descriptors of the devices found on it. A found notification
 * passes from the library through FoundTrampoline to MakeDeviceDescriptor, and its result goes to
 * the registered callback; a lost one reaches its callback as an ID text.
 * DeviceDescriptor::OpenDevice then turns a descriptor into a Device whose parent is the
 * interface. Interface closes its handle when destroyed, whereas DeviceDescriptor only withdraws
 * its registrations.
 */
#include "kestrel/core/Interface.h"

#include "CEnums.h"
#include "ClassCreator.h"
#include "DiscoveryCallbacks.h"
#include "ParentLink.h"
#include "Text.h"
#include "Trampolines.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/System.h"

namespace kestrel::core {

Interface::Interface(KESTREL_INTERFACE handle, std::weak_ptr<System> parent)
    : handle_(handle), parent_(std::move(parent))
{
    try {
        // The key is kept as a copy, so that Key() can stay const and needs no further library
        // call.
        key_ = detail::ReadText(&KESTREL_Interface_GetKey, handle_);
    } catch (...) {
        // No object will own the opened interface: close it again.
        KESTREL_Interface_Destruct(handle_);
        throw;
    }
    // Both managers capture the raw handle in their register and unregister lambdas, so their
    // registrations have to be gone before the destructor closes it.
    deviceFoundManager_ = detail::MakeCallbackManager<FoundRecord>(
        handle_, &KESTREL_Interface_RegisterDeviceFoundCallback,
        &detail::FoundTrampoline<Interface, DeviceDescriptor, KESTREL_DEVICE_DESCRIPTOR,
                                 &Interface::MakeDeviceDescriptor>,
        &KESTREL_Interface_UnregisterDeviceFoundCallback);
    deviceLostManager_ = detail::MakeCallbackManager<LostCallbackRecord>(
        handle_, &KESTREL_Interface_RegisterDeviceLostCallback, &detail::LostTrampoline,
        &KESTREL_Interface_UnregisterDeviceLostCallback);
}

Interface::~Interface()
{
    // Unregistering passes handle_ to the library, so it has to come before the handle is closed.
    // Each step swallows its own failure, so KESTREL_Interface_Destruct is reached either way.
    detail::UnregisterAllQuietly(*deviceFoundManager_);
    detail::UnregisterAllQuietly(*deviceLostManager_);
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

// Only a weak link is held, so this throws InternalErrorException once the system object is gone.
std::shared_ptr<System> Interface::ParentSystem() const
{
    return detail::LockParent(parent_);
}

void Interface::UpdateDevices(uint64_t timeoutMs)
{
    CallAndCheckReturnCode([&] { return KESTREL_Interface_UpdateDevices(handle_, timeoutMs); });
}

// If making the descriptor or running the callback throws a std::exception, failure receives its
// what() text. An empty failure function drops the error, and so does an exception of another
// type.
KESTREL_CALLBACK_HANDLE Interface::RegisterDeviceFoundCallback(DeviceFoundCallback callback, FailureCallback failure)
{
    return detail::RegisterFoundCallback(*deviceFoundManager_, *this, std::move(callback), std::move(failure));
}

void Interface::UnregisterDeviceFoundCallback(KESTREL_CALLBACK_HANDLE handle)
{
    deviceFoundManager_->Unregister(handle);
}

// An empty callback is refused with InvalidArgumentException before anything is registered. The
// callback receives the ID as text, which is empty when the library passes a null or zero-length
// ID.
KESTREL_CALLBACK_HANDLE Interface::RegisterDeviceLostCallback(DeviceLostCallback callback)
{
    return detail::RegisterCallback(*deviceLostManager_, std::move(callback));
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
    detail::EnsureListCallbacks(listCallbacksOnce_, *this, *deviceFoundManager_, *deviceLostManager_,
                                &Interface::OnDeviceLost);
}

// Runs inside FoundTrampoline, so an exception thrown here goes to the failure function of the
// registration and not into the library.
std::shared_ptr<DeviceDescriptor> Interface::MakeDeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR found)
{
    return detail::FindDescriptor(descriptors_, *this, found, &KESTREL_DeviceDescriptor_GetKey);
}

// The text is the ID from the lost notification, not the key that MakeDeviceDescriptor hands to
// FindDescriptor.
void Interface::OnDeviceLost(const std::string& id)
{
    descriptors_.Forget(id);
}

// Module::Initialize reads the node maps and the port through this handle.
KESTREL_MODULE Interface::ModuleHandle()
{
    return detail::ReadValue(&KESTREL_Interface_ToModule, handle_);
}

KESTREL_EVENT_SUPPORTING_MODULE Interface::EventSupportingModuleHandle()
{
    return detail::ReadValue(&KESTREL_Interface_ToEventSupportingModule, handle_);
}

// Members are initialized in the order the class declares them, not in the order written here. The
// manager and the key both use handle_, so it has to stay declared before them.
DeviceDescriptor::DeviceDescriptor(KESTREL_DEVICE_DESCRIPTOR handle, std::weak_ptr<Interface> parent)
    : handle_(handle),
      parent_(std::move(parent)),
      informationChangedManager_(detail::MakeCallbackManager<InformationChangedCallbackRecord>(
          handle_, &KESTREL_DeviceDescriptor_RegisterInformationChangedCallback, &detail::InformationChangedTrampoline,
          &KESTREL_DeviceDescriptor_UnregisterInformationChangedCallback)),
      key_(detail::ReadText(&KESTREL_DeviceDescriptor_GetKey, handle_))
{
}

DeviceDescriptor::~DeviceDescriptor()
{
    detail::UnregisterAllQuietly(*informationChangedManager_);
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

// The cast relies on the C++ enumerators having the same numbers as the C ones.
DeviceAccessStatus DeviceDescriptor::AccessStatus()
{
    return static_cast<DeviceAccessStatus>(detail::ReadValue(&KESTREL_DeviceDescriptor_GetAccessStatus, handle_));
}

// A failed query throws, so false means that the library answered with a flag of zero or below.
bool DeviceDescriptor::IsOpenable(DeviceAccessType accessType)
{
    KESTREL_FLAG openable = 0;
    CallAndCheckReturnCode(
        [&] { return KESTREL_DeviceDescriptor_IsOpenable(handle_, static_cast<int32_t>(accessType), &openable); });
    return openable > 0;
}

std::shared_ptr<Device> DeviceDescriptor::OpenDevice(DeviceAccessType accessType)
{
    KESTREL_DEVICE handle = nullptr;
    CallAndCheckReturnCode(
        [&] { return KESTREL_DeviceDescriptor_OpenDevice(handle_, static_cast<int32_t>(accessType), &handle); });
    // The device gets this descriptor's parent_, so its parent is the interface and not the
    // descriptor. A failed open throws above, leaving openedDevice_ as it was and the callbacks
    // unrun.
    auto device = Create<Device>(handle, parent_);
    openedDevice_ = device;
    // Invoked after openedDevice_ is set, so that the callbacks find the descriptor already
    // updated.
    openedDeviceCallbacks_.Invoke(device);
    return device;
}

std::shared_ptr<Interface> DeviceDescriptor::ParentInterface() const
{
    return detail::LockParent(parent_);
}

// These callbacks are kept on the C++ side and run by OpenDevice. Their CallbackHandle is
// unrelated to the KESTREL_CALLBACK_HANDLE that the library issues for information changes.
CallbackHandle DeviceDescriptor::RegisterOpenedDeviceCallback(OpenedDeviceCallback callback)
{
    return openedDeviceCallbacks_.Register(std::move(callback));
}

KESTREL_CALLBACK_HANDLE DeviceDescriptor::RegisterInformationChangedCallback(InformationChangedCallback callback)
{
    return detail::RegisterCallback(*informationChangedManager_, std::move(callback));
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
