#include "libtarn/IPv4Address.h"

#include <iomanip>
#include <optional>
#include <sstream>
#include <vector>

namespace libtarn::backend {

namespace {

// Splitting as std::getline does, so a single trailing dot still reads as four parts.
std::vector<std::string> splitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '.'))
        parts.push_back(part);
    return parts;
}

// Leading blanks, then one to three digits and nothing else: no sign, no trailing text.
std::optional<std::uint32_t> parseOctet(const std::string& part)
{
    std::size_t pos = part.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return std::nullopt;
    const std::size_t digits = part.size() - pos;
    // Three digits at most also keep value at 999 or below, so the sum cannot overflow.
    if (digits > 3)
        return std::nullopt;
    std::uint32_t value = 0;
    for (; pos < part.size(); ++pos) {
        const char c = part[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 255)
        return std::nullopt;
    return value;
}

}  // namespace

std::string IPv4ToString(IPv4Address address)
{
    std::ostringstream out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out << std::setw(3) << ((address.value >> shift) & 0xFFu);
        if (shift > 0)
            out << '.';
    }
    return out.str();
}

IPv4Address StringToIPv4(const std::string& text)
{
    const std::vector<std::string> parts = splitAtDots(text);
    if (parts.size() != 4)
        return 0;
    std::uint32_t result = 0;
    for (const std::string& part : parts) {
        const std::optional<std::uint32_t> octet = parseOctet(part);
        if (!octet)
            return 0;
        // Each octet pushes the earlier ones up: 192, 168, 1, 10 ends as 0xC0A8010A.
        result = (result << 8) | *octet;
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, IPv4Address address)
{
    return out << IPv4ToString(address);
}

}  // namespace libtarn::backend
