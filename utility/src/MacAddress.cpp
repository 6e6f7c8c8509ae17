#include "crumbix/network/MacAddress.h"

#include <cstdio>

#include "crumbix/CustomException.h"

namespace crumbix::network {

MacAddress::MacAddress(std::uint64_t value) noexcept
{
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        bytes_[i] = static_cast<std::uint8_t>(value >> (40 - 8 * i));
    }
}

MacAddress MacAddress::FromString(const std::string& text)
{
    unsigned int fields[6] = {};
    const int converted = std::sscanf(text.c_str(), "%02x:%02x:%02x:%02x:%02x:%02x", &fields[0], &fields[1], &fields[2],
                                      &fields[3], &fields[4], &fields[5]);
    if (converted != 6) {
        throw MakeModuleException<Modules::Default>(StatusCode::InvalidParameter,
                                                    MakeLocation("crumbix::network::MacAddress::FromString", __LINE__),
                                                    "invalid mac string.");
    }
    MacAddress address;
    for (std::size_t i = 0; i < address.bytes_.size(); ++i) {
        address.bytes_[i] = static_cast<std::uint8_t>(fields[i] & 0xFFu);
    }
    return address;
}

std::string MacAddress::ToString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(17);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i != 0) {
            text += ':';
        }
        text += kDigits[bytes_[i] >> 4];
        text += kDigits[bytes_[i] & 0x0F];
    }
    return text;
}

std::uint64_t MacAddress::ToUInt64() const noexcept
{
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes_) {
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace crumbix::network
