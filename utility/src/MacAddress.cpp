/*
 * Converts a MAC address between a 64-bit number, text and six bytes held most significant first.
 * The parser either fills all six fields or reports failure, which FromString turns into an
 * exception, so a partly parsed address is not returned. Both output methods walk the bytes in
 * that same order.
 */
#include "crumbix/network/MacAddress.h"

#include "crumbix/CustomException.h"

namespace crumbix::network {

MacAddress::MacAddress(std::uint64_t value) noexcept
{
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Byte 0 takes bits 40 to 47 and byte 5 bits 0 to 7: 0x001a2b3c4d5e gives 0x1a at i = 1,
        // after a shift of 32.
        bytes_[i] = static_cast<std::uint8_t>(value >> (40 - 8 * i));
    }
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Six fields of one or two hex digits, each but the last followed by one colon; no signs or
// blanks, which a formatted scan would let through.
bool parseFields(const std::string& text, std::array<std::uint8_t, 6>* bytes)
{
    std::size_t at = 0;
    for (std::size_t field = 0; field < bytes->size(); ++field) {
        if (field != 0) {
            if (at >= text.size() || text[at] != ':') {
                return false;
            }
            ++at;
        }
        int value = 0;
        std::size_t digits = 0;
        // Stops after two digits, so the value is at most 255 and fits a byte. In "1a2:" the 2
        // then stands where a colon is required, and parsing fails.
        while (digits < 2 && at < text.size() && hexDigit(text[at]) >= 0) {
            value = value * 16 + hexDigit(text[at]);
            ++at;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        (*bytes)[field] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

MacAddress MacAddress::FromString(const std::string& text)
{
    MacAddress address;
    if (!parseFields(text, &address.bytes_)) {
        throw MakeModuleException<Modules::Default>(StatusCode::InvalidParameter,
                                                    MakeLocation("crumbix::network::MacAddress::FromString", __LINE__),
                                                    "invalid mac string.");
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
        // The first byte is shifted five times after it enters, ending in bits 40 to 47.
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace crumbix::network
