#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace libtarn::backend {

// First octet in the highest byte; 0 means "no valid address" everywhere.
struct IPv4Address {
    std::uint32_t value = 0;

    IPv4Address() = default;
    constexpr IPv4Address(std::uint32_t v) : value(v) {}  // NOLINT: addresses arrive as raw register values
    constexpr operator std::uint32_t() const { return value; }
};

// Fifteen characters: each octet right-aligned in three blank-filled places.
std::string IPv4ToString(IPv4Address address);

// Dotted text typed by a user; 0 for anything that is not four octets. Never throws.
IPv4Address StringToIPv4(const std::string& text);

inline bool operator==(IPv4Address a, IPv4Address b)
{
    return a.value == b.value;
}
inline bool operator!=(IPv4Address a, IPv4Address b)
{
    return a.value != b.value;
}

std::ostream& operator<<(std::ostream& out, IPv4Address address);

}  // namespace libtarn::backend
