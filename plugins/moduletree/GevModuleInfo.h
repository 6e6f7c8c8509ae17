// The GigE addresses the module snapshot shows, read from the interface's node map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel::core {
class Interface;
}

namespace gevinfo {

struct Addresses {
    std::uint32_t ip = 0;
    std::uint32_t subnet = 0;
    std::uint32_t gateway = 0;
};

// The interface's subnet address, mask and gateway; fields it cannot read stay 0.
Addresses interfaceAddresses(const std::shared_ptr<kestrel::core::Interface>& interface);

// Walks the interface's "DeviceSelector" to the device of that ID and reads its current
// addresses there, holding the interface's selector lock throughout. Throws
// std::runtime_error "Device not found in parent interface." when no index holds the ID.
Addresses deviceAddresses(const std::shared_ptr<kestrel::core::Interface>& interface, const std::string& deviceId);

// The device lies in the interface's subnet, judged by the interface's mask alone.
bool isInInterfaceSubnet(const Addresses& interface, const Addresses& device);

}  // namespace gevinfo
