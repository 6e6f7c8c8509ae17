/*
 * Turns live SDK objects into plain records. A device's names come from the object itself, but its
 * addresses come from the parent interface, whose shared selector must first be moved to that
 * device under the interface's lock. Both device overloads share one template and differ only in
 * how they get the serial number. An interface record tolerates missing features, whereas a device
 * record lets such failures out to the caller.
 */
#include "libtarn/GEVDescriptors.h"

#include <stdexcept>

#include "DeviceWalk.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/System.h"
#include "libtarn/InterfaceLock.h"
#include "liblumeyard/DeviceSerialNumber.h"

namespace libtarn::backend {

namespace {

template <class Object>
std::string stringOrNotAvailable(const std::shared_ptr<Object>& object, std::string (Object::*property)())
{
    if (!object)
        return "n.a.";
    try {
        return ((*object).*property)();
    } catch (const kestrel::core::Exception&) {
        return "n.a.";
    }
}

// The four values the interface shows for the device, read with the selector left at it.
void readSelectedDevice(kestrel::core::Interface& iface, GEVDeviceDescriptor& record)
{
    auto nodeMap = iface.NodeMaps().at(0);
    // Taken before the walk moves the selector and kept until the last read. The mutex is not
    // recursive, so a caller must not already hold this interface's lock.
    InterfaceLock lock(iface);
    detail::SelectDeviceOnInterface(*nodeMap, record.deviceId);
    // The node delivers 64 bits and Low32 keeps the lower half: 0xC0A80005 is 192.168.0.5.
    record.ipAddress = detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceIPAddress"));
    record.subnetMask = detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceSubnetMask"));
    record.gateway = detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceGateway"));
    // A MAC address has 48 bits, so it must not go through Low32.
    record.macAddress =
        crumbix::network::MacAddress(static_cast<std::uint64_t>(detail::ReadInteger(*nodeMap, "GevDeviceMACAddress")));
}

template <class Object>
GEVDeviceDescriptor makeRecord(const std::shared_ptr<Object>& object, std::string serialNumber)
{
    if (!object)
        throw std::invalid_argument("Device not found or not accessible.");
    GEVDeviceDescriptor record;
    record.deviceId = object->ID();
    record.displayName = object->DisplayName();
    record.vendorName = object->VendorName();
    record.modelName = object->ModelName();
    // Of the strings read here only this one may fail without losing the record; an SDK exception
    // from the others ends the call.
    record.userDefinedName = stringOrNotAvailable(object, &Object::UserDefinedName);
    record.serialNumber = std::move(serialNumber);
    auto iface = object->ParentInterface();
    record.transportLayer = iface->ParentSystem()->TLType();
    // Needs the deviceId set above, and throws when the interface no longer lists that device.
    readSelectedDevice(*iface, record);
    return record;
}

}  // namespace

std::string GetStringOrNotAvailable(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor,
                                    std::string (kestrel::core::DeviceDescriptor::*property)())
{
    return stringOrNotAvailable(descriptor, property);
}

std::string GetStringOrNotAvailable(const std::shared_ptr<kestrel::core::Device>& device,
                                    std::string (kestrel::core::Device::*property)())
{
    return stringOrNotAvailable(device, property);
}

GEVDeviceDescriptor MakeGEVDeviceDescriptor(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    return makeRecord(descriptor, liblumeyard::serialNumberOrNa(descriptor));
}

GEVDeviceDescriptor MakeGEVDeviceDescriptor(const std::shared_ptr<kestrel::core::Device>& device)
{
    return makeRecord(device, liblumeyard::deviceSerialNumberOrNa(device));
}

GEVInterfaceDescriptor MakeGEVInterfaceDescriptor(const std::shared_ptr<kestrel::core::Interface>& iface)
{
    GEVInterfaceDescriptor record;
    record.interfaceId = iface->ID();
    record.displayName = iface->DisplayName();
    auto nodeMap = iface->NodeMaps().at(0);
    // One try block covers all four reads, so the first failure also skips those after it: without
    // a subnet mask, the gateway and MAC address stay unset too.
    try {
        record.subnetIpAddress = detail::Low32(detail::ReadInteger(*nodeMap, "GevInterfaceSubnetIPAddress"));
        record.subnetMask = detail::Low32(detail::ReadInteger(*nodeMap, "GevInterfaceSubnetMask"));
        record.gateway = detail::Low32(detail::ReadInteger(*nodeMap, "GevInterfaceGateway"));
        record.macAddress = crumbix::network::MacAddress(
            static_cast<std::uint64_t>(detail::ReadInteger(*nodeMap, "GevInterfaceMACAddress")));
    } catch (const kestrel::core::Exception&) {
        // An interface without some of these features keeps 0 for the rest.
    }
    record.transportLayer = iface->ParentSystem()->TLType();
    return record;
}

bool IsInInterfaceSubnet(const GEVInterfaceDescriptor& iface, const GEVDeviceDescriptor& device)
{
    const std::uint32_t mask = iface.subnetMask;
    return (iface.subnetIpAddress & mask) == (device.ipAddress & mask);
}

}  // namespace libtarn::backend
