#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel::core {
class NodeMap;
}

namespace libtarn::backend::detail {

// Leaves the interface's "DeviceSelector" at the device with this ID; the caller holds the
// interface's InterfaceLock for as long as it reads features of the selected device.
void SelectDeviceOnInterface(kestrel::core::NodeMap& nodeMap, const std::string& deviceId);

std::int64_t ReadInteger(kestrel::core::NodeMap& nodeMap, const std::string& name);

inline std::uint32_t Low32(std::int64_t value)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}

}  // namespace libtarn::backend::detail
