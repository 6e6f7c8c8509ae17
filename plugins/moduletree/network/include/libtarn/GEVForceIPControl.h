#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "libtarn/GEVDescriptors.h"

namespace kestrel::core {
class DeviceDescriptor;
class NodeMap;
}  // namespace kestrel::core

namespace libtarn::io {
class IOutput;
}

namespace libtarn::backend {

// Writes an integer node through the checked SDK call; "Invalid node cast!" for another type.
void SetIntegerNodeValue(const std::shared_ptr<kestrel::core::NodeMap>& nodeMap, const std::string& name,
                         std::uint32_t value);

// Gives one device temporary addresses through its parent interface's force-IP features.
class GEVForceIPControl {
public:
    using Addresses = std::array<IPv4Address, 3>;  // IP address, subnet mask, gateway

    // The output must outlive the control.
    GEVForceIPControl(io::IOutput& output, std::shared_ptr<kestrel::core::DeviceDescriptor> descriptor);

    void ForceAddresses(const Addresses& addresses);
    bool WaitForDeviceIpChange(const Addresses& addresses, std::uint32_t timeoutMs);
    bool FindDeviceWithForcedAddresses(const Addresses& addresses);
    Addresses ReadForcedAddresses();

private:
    io::IOutput* output_;
    std::shared_ptr<kestrel::core::DeviceDescriptor> descriptor_;
    GEVDeviceDescriptor device_;
    const std::uint32_t pollIntervalMs_ = 50;
};

}  // namespace libtarn::backend
