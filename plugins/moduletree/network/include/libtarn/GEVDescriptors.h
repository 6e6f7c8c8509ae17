#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crumbix/network/MacAddress.h"
#include "libtarn/IPv4Address.h"

namespace kestrel::core {
class Device;
class DeviceDescriptor;
class Interface;
}  // namespace kestrel::core

namespace libtarn::backend {

// A GigE device as its parent interface sees it now.
struct GEVDeviceDescriptor {
    std::string deviceId;
    std::string displayName;
    std::string modelName;
    std::string vendorName;
    std::string userDefinedName;
    std::string serialNumber;
    IPv4Address ipAddress;
    IPv4Address subnetMask;
    IPv4Address gateway;
    crumbix::network::MacAddress macAddress;
    std::string transportLayer;
};

struct GEVInterfaceDescriptor {
    std::string interfaceId;
    std::string displayName;
    IPv4Address subnetIpAddress;
    IPv4Address subnetMask;
    IPv4Address gateway;
    crumbix::network::MacAddress macAddress;
    std::string transportLayer;
};

struct GEVInterfaceEntry {
    GEVInterfaceDescriptor interfaceDescriptor;
    std::vector<GEVDeviceDescriptor> deviceDescriptors;
};

// "n.a." for an empty pointer or a failing SDK query.
std::string GetStringOrNotAvailable(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor,
                                    std::string (kestrel::core::DeviceDescriptor::*property)());
std::string GetStringOrNotAvailable(const std::shared_ptr<kestrel::core::Device>& device,
                                    std::string (kestrel::core::Device::*property)());

// Both walk the parent interface's "DeviceSelector" to the device, under the interface's lock.
GEVDeviceDescriptor MakeGEVDeviceDescriptor(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor);
GEVDeviceDescriptor MakeGEVDeviceDescriptor(const std::shared_ptr<kestrel::core::Device>& device);

GEVInterfaceDescriptor MakeGEVInterfaceDescriptor(const std::shared_ptr<kestrel::core::Interface>& iface);

// Judged by the interface's mask alone; the device's own mask plays no part.
bool IsInInterfaceSubnet(const GEVInterfaceDescriptor& iface, const GEVDeviceDescriptor& device);

}  // namespace libtarn::backend
