// Serial numbers for journal titles: a device that cannot say its serial number still
// gets a readable title.
#pragma once

#include <memory>
#include <string>

namespace kestrel::core {
class Device;
class DeviceDescriptor;
}  // namespace kestrel::core

namespace liblumeyard {

// The opened device's serial number, or "n.a." for an empty pointer or a failing query.
std::string deviceSerialNumberOrNa(const std::shared_ptr<kestrel::core::Device>& device) noexcept;

// The descriptor's serial number, or "n.a." for an empty pointer or a failing query.
std::string serialNumberOrNa(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) noexcept;

}  // namespace liblumeyard
