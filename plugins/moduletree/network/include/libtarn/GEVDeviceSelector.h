#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "libtarn/GEVDescriptors.h"
#include "libtarn/GEVNetworkSettingsControl.h"

namespace kestrel::core {
class Device;
class DeviceDescriptor;
class Interface;
class System;
}  // namespace kestrel::core

namespace libtarn::io {
class IOutput;
}

namespace libtarn::backend {

// Finds GigE devices on the interfaces whose transport-layer type is exactly "GEV". The
// interface list is filled by the first query (one device-manager update) and emptied by
// a force IP or a reset, so that the next query searches again.
class GEVDeviceSelector {
public:
    using InterfaceFilter = std::function<bool(const GEVInterfaceDescriptor&)>;
    using DeviceFilter = std::function<bool(const GEVDeviceDescriptor&)>;
    using Addresses = std::array<IPv4Address, 3>;  // IP address, subnet mask, gateway

    // The output must outlive the selector.
    GEVDeviceSelector(io::IOutput& output, std::vector<std::shared_ptr<kestrel::core::System>> systems);

    void UpdateInterfaceDeviceList(const InterfaceFilter& interfaceFilter);
    void EnsureInterfaceDeviceList(const InterfaceFilter& interfaceFilter);

    std::vector<std::shared_ptr<kestrel::core::Interface>> GetInterfaces();
    std::vector<std::shared_ptr<kestrel::core::Interface>> GetInterfaces(const InterfaceFilter& interfaceFilter);
    std::vector<GEVInterfaceDescriptor> GetInterfaceDescriptors();
    std::vector<GEVDeviceDescriptor> GetDeviceDescriptors(const std::shared_ptr<kestrel::core::Interface>& iface);
    std::vector<GEVDeviceDescriptor> GetDeviceDescriptors();
    std::vector<GEVInterfaceEntry> GetInterfaceEntries();
    std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> GetDevices();
    std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> GetDevices(const InterfaceFilter& interfaceFilter,
                                                                             const DeviceFilter& deviceFilter);
    // Exactly one device; the same camera seen through two transport layers counts once.
    std::shared_ptr<kestrel::core::DeviceDescriptor> SelectDevice();

    GEVNetworkSettings ReadNetworkSettings(const std::shared_ptr<kestrel::core::Device>& device);
    void WriteNetworkSettings(const std::shared_ptr<kestrel::core::Device>& device, const GEVNetworkSettings& settings);
    void ResetDevice(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor);

    // Forces the addresses and waits up to 1000 ms for the device to show them.
    void ForceAddresses(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor, const Addresses& addresses);
    Addresses ReadForcedAddresses(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor);

private:
    std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> acceptedDevices(
        const std::shared_ptr<kestrel::core::Interface>& iface, const DeviceFilter& deviceFilter);

    io::IOutput* output_;
    std::vector<std::shared_ptr<kestrel::core::System>> systems_;
    std::vector<std::shared_ptr<kestrel::core::Interface>> interfaces_;
    InterfaceFilter interfaceFilter_;
    DeviceFilter deviceFilter_;
};

}  // namespace libtarn::backend
