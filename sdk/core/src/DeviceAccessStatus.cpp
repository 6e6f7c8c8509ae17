/*
 * Turns an access status into its name for display, also for numbers that have no enumerator.
 */
#include "kestrel/core/DeviceAccessStatus.h"

#include "CEnums.h"

namespace kestrel::core {

std::string ToString(DeviceAccessStatus status)
{
    const auto value = static_cast<int32_t>(status);
    // Tested before the switch because Custom opens a range: Custom + 5 matches no case but still
    // gives "Custom". Unknown numbers below it give an empty string.
    if (value >= static_cast<int32_t>(DeviceAccessStatus::Custom)) {
        return "Custom";
    }
    switch (status) {
        case DeviceAccessStatus::ReadWrite:
            return "ReadWrite";
        case DeviceAccessStatus::ReadOnly:
            return "ReadOnly";
        case DeviceAccessStatus::NoAccess:
            return "NoAccess";
        case DeviceAccessStatus::Busy:
            return "Busy";
        case DeviceAccessStatus::OpenReadWrite:
            return "OpenReadWrite";
        case DeviceAccessStatus::OpenReadOnly:
            return "OpenReadOnly";
        default:
            return {};
    }
}

}  // namespace kestrel::core
