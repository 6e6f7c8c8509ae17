/*
 * Turns a failed library call into a C++ exception. ThrowLastError asks the library for its last
 * error code and description, then hands both to ThrowForCode, which formats one message and picks
 * the exception type by code. Neither returns normally.
 */
#include "kestrel/ipl/Exception.h"

#include <cstring>
#include <vector>

#include "kestrel_ipl/kestrel_ipl.h"

namespace kestrel::ipl::detail {

namespace {

// The code is the index into the table, so the order of the names matters: 4 gives
// KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL. Codes outside 0 to 12 give an empty name, and the
// message then shows empty parentheses.
std::string CodeName(std::int32_t code)
{
    // Codes 9 to 12 carry a prefix of their own.
    static const char* const kNames[] = {
        "KESTREL_IPL_RETURN_CODE_SUCCESS",
        "KESTREL_IPL_RETURN_CODE_ERROR",
        "KESTREL_IPL_RETURN_CODE_INVALID_HANDLE",
        "KESTREL_IPL_RETURN_CODE_IO_ERROR",
        "KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL",
        "KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT",
        "KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE",
        "KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED",
        "KESTREL_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR",
        "KESTREL_RETURN_CODE_NOT_SUPPORTED",
        "KESTREL_RETURN_CODE_NOT_PERMITTED",
        "KESTREL_RETURN_CODE_BUSY",
        "KESTREL_RETURN_CODE_TIMEOUT",
    };
    if (code < 0 || code > 12) {
        return std::string();
    }
    return kNames[code];
}

}  // namespace

void ThrowForCode(std::int32_t code, const std::string& description)
{
    const std::string text =
        "[Error-Code: " + std::to_string(code) + " (" + CodeName(code) + ") | Error-Description: " + description + "]";
    const char* t = text.c_str();
    switch (code) {
        case KESTREL_IPL_RETURN_CODE_INVALID_HANDLE:
            throw InvalidHandleException(t);
        case KESTREL_IPL_RETURN_CODE_IO_ERROR:
            throw IOException(t);
        case KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL:
            throw BufferTooSmallException(t);
        case KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT:
            throw InvalidArgumentException(t);
        case KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE:
            throw OutOfRangeException(t);
        case KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED:
            throw ImageFormatNotSupportedException(t);
        case KESTREL_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR:
            throw ImageFormatInterpretationException(t);
        case KESTREL_IPL_RETURN_CODE_NOT_PERMITTED:
            throw NotPermittedException(t);
        case KESTREL_IPL_RETURN_CODE_BUSY:
            throw BusyException(t);
        case KESTREL_IPL_RETURN_CODE_TIMEOUT:
            throw TimeoutException(t);
        // Codes without a case of their own, such as KESTREL_IPL_RETURN_CODE_ERROR, end here; the
        // message still carries the number and the name.
        default:
            throw Exception(t);
    }
}

void ThrowLastError()
{
    std::int32_t code = 0;
    std::uint64_t size = 0;
    // This call passes no buffer and only learns the size of the text; the second one fetches it.
    if (KESTREL_IPL_GetLastError(&code, nullptr, &size) != 0) {
        // A failed query is thrown with a fixed text: there is no code or description to format.
        throw Exception("Could not query the last error!");
    }
    // A size of 0 gives an empty vector; null is then passed below and the description stays
    // empty.
    std::vector<char> text(size, '\0');
    if (KESTREL_IPL_GetLastError(&code, size ? text.data() : nullptr, &size) != 0) {
        throw Exception("Could not query the last error!");
    }
    // The reported size need not match the text: read no further than the buffer.
    const std::size_t length = text.empty() ? 0 : strnlen(text.data(), text.size());
    ThrowForCode(code, std::string(text.data(), length));
}

}  // namespace kestrel::ipl::detail
