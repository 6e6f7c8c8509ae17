/*
 * Wraps an opened device and hands out its data stream descriptors and its remote device.
 * Initialize builds these children once the Device is held by a shared pointer, since each gets a
 * weak link back to it; DataStreams and RemoteDevice call EnsureInitialized before they return
 * them. The key is read once in the constructor, while the other texts and the access status are
 * asked from the library on each call. Device closes its handle on destruction; the descriptors
 * and the remote device do not release theirs.
 */
#include "kestrel/core/Device.h"

#include "CEnums.h"
#include "ClassCreator.h"
#include "ParentLink.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Interface.h"
#include "Text.h"

namespace kestrel::core {

// The key is read in the body so that the catch block can close the handle: the destructor does
// not run for an object whose constructor threw. Whoever creates a Device must therefore not close
// the handle again after such an exception.
Device::Device(KESTREL_DEVICE handle, std::weak_ptr<Interface> parent) : handle_(handle), parent_(std::move(parent))
{
    try {
        key_ = detail::ReadText(&KESTREL_Device_GetKey, handle_);
    } catch (...) {
        // No object will own the opened device: close it, or it stays busy in the library.
        KESTREL_Device_Destruct(handle_);
        throw;
    }
}

Device::~Device()
{
    KESTREL_Device_Destruct(handle_);
}

std::string Device::Key() const
{
    return key_;
}

std::vector<std::shared_ptr<DataStreamDescriptor>> Device::DataStreams()
{
    EnsureInitialized();
    return dataStreams_;
}

// The return type is qualified because inside Device the plain name RemoteDevice means this
// method, not the class. Initialize spells it out for the same reason.
std::shared_ptr<kestrel::core::RemoteDevice> Device::RemoteDevice()
{
    EnsureInitialized();
    return remoteDevice_;
}

std::shared_ptr<Interface> Device::ParentInterface() const
{
    return detail::LockParent(parent_);
}

DeviceAccessStatus Device::AccessStatus()
{
    int32_t status = 0;
    CallAndCheckReturnCode([&] { return KESTREL_Device_GetAccessStatus(handle_, &status); });
    // The plain cast relies on the compile-time checks in CEnums.h. A number outside the named
    // values is passed on without an exception, and ToString copes with it.
    return static_cast<DeviceAccessStatus>(status);
}

std::string Device::DisplayName()
{
    return detail::ReadText(&KESTREL_Device_GetDisplayName, handle_);
}

std::string Device::ID()
{
    return detail::ReadText(&KESTREL_Device_GetID, handle_);
}

std::string Device::ModelName()
{
    return detail::ReadText(&KESTREL_Device_GetModelName, handle_);
}

std::string Device::SerialNumber()
{
    return detail::ReadText(&KESTREL_Device_GetSerialNumber, handle_);
}

std::string Device::TLType()
{
    return detail::ReadText(&KESTREL_Device_GetTLType, handle_);
}

std::string Device::UserDefinedName()
{
    return detail::ReadText(&KESTREL_Device_GetUserDefinedName, handle_);
}

std::string Device::VendorName()
{
    return detail::ReadText(&KESTREL_Device_GetVendorName, handle_);
}

std::string Device::Version()
{
    return detail::ReadText(&KESTREL_Device_GetVersion, handle_);
}

KESTREL_MODULE Device::ModuleHandle()
{
    KESTREL_MODULE module = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_Device_ToModule(handle_, &module); });
    return module;
}

KESTREL_EVENT_SUPPORTING_MODULE Device::EventSupportingModuleHandle()
{
    KESTREL_EVENT_SUPPORTING_MODULE module = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_Device_ToEventSupportingModule(handle_, &module); });
    return module;
}

// Not possible in the constructor: shared_from_this works only when a shared pointer already owns
// the device.
void Device::Initialize()
{
    Module::Initialize();
    const std::weak_ptr<Device> self = shared_from_this();

    uint64_t count = 0;
    CallAndCheckReturnCode([&] { return KESTREL_Device_GetNumDataStreams(handle_, &count); });
    // Collected in a local list and moved into the member after the loop, so a failure at, say,
    // the second of three descriptors does not leave a partial list in dataStreams_.
    std::vector<std::shared_ptr<DataStreamDescriptor>> streams;
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_DATA_STREAM_DESCRIPTOR stream = nullptr;
        CallAndCheckReturnCode([&] { return KESTREL_Device_GetDataStream(handle_, index, &stream); });
        streams.push_back(Create<DataStreamDescriptor>(stream, self));
    }
    dataStreams_ = std::move(streams);

    KESTREL_REMOTE_DEVICE remote = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_Device_GetRemoteDevice(handle_, &remote); });
    remoteDevice_ = Create<kestrel::core::RemoteDevice>(remote, self);
}

RemoteDevice::RemoteDevice(KESTREL_REMOTE_DEVICE handle, std::weak_ptr<Device> parent)
    : handle_(handle), parent_(std::move(parent))
{
}

RemoteDevice::~RemoteDevice() = default;

KESTREL_MODULE RemoteDevice::ModuleHandle()
{
    KESTREL_MODULE module = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_RemoteDevice_ToModule(handle_, &module); });
    return module;
}

// Reads the key while constructing, so a failure here passes through Create and ends
// Device::Initialize.
DataStreamDescriptor::DataStreamDescriptor(KESTREL_DATA_STREAM_DESCRIPTOR handle, std::weak_ptr<Device> parent)
    : handle_(handle), parent_(std::move(parent)), key_(detail::ReadText(&KESTREL_DataStreamDescriptor_GetKey, handle_))
{
}

DataStreamDescriptor::~DataStreamDescriptor() = default;

std::string DataStreamDescriptor::Key() const
{
    return key_;
}

std::shared_ptr<Device> DataStreamDescriptor::ParentDevice() const
{
    return detail::LockParent(parent_);
}

KESTREL_MODULE_DESCRIPTOR DataStreamDescriptor::ModuleDescriptorHandle()
{
    KESTREL_MODULE_DESCRIPTOR module = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_DataStreamDescriptor_ToModuleDescriptor(handle_, &module); });
    return module;
}

}  // namespace kestrel::core
