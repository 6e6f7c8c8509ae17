/*
 * Turns a device or descriptor into its serial number, with one template behind both public
 * functions that answers "n.a." for a null pointer or a throwing SerialNumber().
 */
#include "liblumeyard/DeviceSerialNumber.h"

#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"

namespace liblumeyard {

namespace {

constexpr const char* kNotAvailable = "n.a.";

template <class Object>
std::string serialOrNa(const std::shared_ptr<Object>& object) noexcept
{
    // Checked first because the call below would dereference null, which no catch block could turn
    // into a result.
    if (!object) {
        return kNotAvailable;
    }
    try {
        return object->SerialNumber();
    } catch (const kestrel::core::Exception&) {
        return kNotAvailable;
    } catch (...) {
        // A title must never be the reason a caller fails.
        return kNotAvailable;
    }
}

}  // namespace

std::string deviceSerialNumberOrNa(const std::shared_ptr<kestrel::core::Device>& device) noexcept
{
    return serialOrNa(device);
}

std::string serialNumberOrNa(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) noexcept
{
    return serialOrNa(descriptor);
}

}  // namespace liblumeyard
