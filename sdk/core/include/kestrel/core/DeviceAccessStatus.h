// How a device can be, or is, accessed.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::core {

enum class DeviceAccessStatus : int32_t {
    ReadWrite = 1,
    ReadOnly = 2,
    NoAccess = 3,
    Busy = 4,
    OpenReadWrite = 5,
    OpenReadOnly = 6,
    // This and every higher value.
    Custom = 1000,
};

// The access a device is opened with; the library's value, so other values pass unchanged.
enum class DeviceAccessType : int32_t {
    ReadOnly = 2,
    Control = 3,
    Exclusive = 4,
};

// "ReadWrite" ... "OpenReadOnly", "Custom" from 1000 on, an empty text for anything else.
std::string ToString(DeviceAccessStatus status);

}  // namespace kestrel::core
