#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace crumbix::network {

// A 48-bit Ethernet MAC address; byte 0 is written first and is the most significant.
class MacAddress {
public:
    // Bits 48 to 63 of `value` are ignored.
    explicit MacAddress(std::uint64_t value = 0) noexcept;

    // Six colon-separated fields of one or two hex digits; anything after the sixth is ignored.
    // Throws crumbix::CustomModuleException (InvalidParameter) otherwise.
    static MacAddress FromString(const std::string& text);

    // Always 17 characters, lower case: "00:1a:2b:3c:4d:5e".
    std::string ToString() const;
    std::uint64_t ToUInt64() const noexcept;

    bool operator==(const MacAddress& other) const noexcept { return bytes_ == other.bytes_; }
    bool operator!=(const MacAddress& other) const noexcept { return !(*this == other); }

private:
    std::array<std::uint8_t, 6> bytes_{};
};

}  // namespace crumbix::network
