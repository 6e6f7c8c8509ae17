/*
 * Reads the text of a description URL in two ways. ParseDescriptionUrl is strict: it checks the
 * range of a local location, decodes a file path and throws for what it cannot serve.
 * ParseUrlLocation is lenient: it takes another scheme as a mere file name and answers with a
 * return code instead of an exception. Both try ParseLocalUrl first, which returns false for a
 * foreign scheme and throws for a broken local URL, so "not local" and "badly local" stay apart.
 */
#include "PortUrl.h"

#include <cctype>

#include "LastError.h"
#include "kestrel_genapi/NodeMap.h"

namespace kestrel::lib {
namespace {

using kestrel_genapi::Error;
using kestrel_genapi::ErrorCode;

// No description comes near this; a larger length is a corrupt URL, not a file to allocate.
constexpr uint64_t kMaxDescriptionSize = uint64_t{64} << 20;

std::string_view Trim(std::string_view text)
{
    // The cast matters: std::isspace is undefined for a negative char, which a byte above 0x7F can
    // be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void Invalid(std::string_view url, std::string_view why)
{
    throw Error(ErrorCode::InvalidArgument, "The description URL '" + std::string(url) + "' " + std::string(why));
}

// Accepts 1 to 16 digits after blanks and "0x" are gone, so the value cannot overflow 64 bits.
// "0x1F" gives 1 * 16 + 15 = 31.
uint64_t ParseHex(std::string_view field, std::string_view url, std::string_view what)
{
    field = Trim(field);
    if (StartsWithNoCase(field, "0x")) {
        field.remove_prefix(2);
    }
    if (field.empty() || field.size() > 16) {
        Invalid(url, "has no valid hexadecimal " + std::string(what) + ".");
    }
    uint64_t value = 0;
    for (char c : field) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) {
            Invalid(url, "has no valid hexadecimal " + std::string(what) + ".");
        }
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

std::string DecodePercent(std::string_view text, std::string_view url)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text. In "ab%4" the '%' is at 2 and 4 < 4 fails, so hex
        // stays empty and the URL is refused.
        const std::string hex(i + 2 < text.size() ? text.substr(i + 1, 2) : std::string_view{});
        if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            Invalid(url, "holds a broken %-escape.");
        }
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    // Checked after decoding, since "%00" becomes a NUL only then; a C file function would cut the
    // path there.
    if (out.find('\0') != std::string::npos) {
        Invalid(url, "holds a NUL.");
    }
    return out;
}

std::string LastComponent(const std::string& path)
{
    // Both separators count, so "C:\dir\cam.xml" gives "cam.xml" too; a path that ends in a
    // separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParseLocalUrl(std::string_view url, LocalUrl& parsed)
{
    const std::string_view text = Trim(url);
    if (!StartsWithNoCase(text, "local:")) {
        return false;
    }
    std::string_view rest = text.substr(6);
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    const size_t first = rest.find(';');
    // A missing first ';' is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start.
    const size_t second = first == std::string_view::npos ? first : rest.find(';', first + 1);
    if (second == std::string_view::npos) {
        Invalid(url, "does not name a file, an address and a length.");
    }
    std::string_view length = rest.substr(second + 1);
    length = length.substr(0, length.find('?'));
    // Filled apart from the output, so parsed stays untouched when ParseHex throws.
    LocalUrl result;
    result.fileName = std::string(Trim(rest.substr(0, first)));
    result.address = ParseHex(rest.substr(first + 1, second - first - 1), url, "address");
    result.size = ParseHex(length, url, "length");
    parsed = std::move(result);
    return true;
}

DescriptionUrl ParseDescriptionUrl(std::string_view url)
{
    const std::string_view text = Trim(url);
    DescriptionUrl parsed;
    LocalUrl local;
    if (ParseLocalUrl(url, local)) {
        parsed.scheme = DescriptionUrl::Scheme::Local;
        parsed.fileName = std::move(local.fileName);
        parsed.address = local.address;
        parsed.size = local.size;
        if (parsed.size == 0 || parsed.size > kMaxDescriptionSize) {
            Invalid(url, "gives a length that no description has.");
        }
        // Unsigned addition wraps: 0xFFFFFFFFFFFFFFF0 + 0x20 gives 0x10, which is below the
        // address.
        if (parsed.address + parsed.size < parsed.address) {
            Invalid(url, "ends beyond the address space.");
        }
        return parsed;
    }
    if (StartsWithNoCase(text, "file:")) {
        std::string_view rest = text.substr(5);
        rest = rest.substr(0, rest.find('?'));
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);  // "file:///path": an empty host, the path keeps its '/'
            const size_t slash = rest.find('/');
            if (slash == std::string_view::npos) {
                Invalid(url, "has no path.");
            }
            rest.remove_prefix(slash);
        }
        parsed.scheme = DescriptionUrl::Scheme::File;
        parsed.fileName = DecodePercent(rest, url);
        if (parsed.fileName.empty()) {
            Invalid(url, "has no path.");
        }
        return parsed;
    }
    if (StartsWithNoCase(text, "http:") || StartsWithNoCase(text, "https:")) {
        throw Error(ErrorCode::NotImplemented, "The description URL '" + std::string(url) +
                                                   "' points to a web site; only local and file URLs are read.");
    }
    Invalid(url, "has no known scheme.");
}

// Applies neither the size limit nor the address check of ParseDescriptionUrl, and leaves location
// unwritten on failure.
KESTREL_RETURN_CODE ParseUrlLocation(const std::string& url, UrlLocation& location)
{
    try {
        LocalUrl local;
        if (ParseLocalUrl(url, local)) {
            location = UrlLocation{std::move(local.fileName), true, local.address, local.size};
            return KESTREL_RETURN_CODE_SUCCESS;
        }
    } catch (const kestrel_genapi::Error& error) {
        return Fail(KESTREL_RETURN_CODE_ERROR, error.what());
    }
    const size_t colon = url.find(':');
    if (colon == std::string::npos) {
        return Fail(KESTREL_RETURN_CODE_ERROR, "The URL '" + url + "' names no scheme.");
    }
    std::string path = url.substr(colon + 1);
    path = path.substr(0, path.find('?'));
    location = UrlLocation{LastComponent(path), false, 0, 0};
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib
