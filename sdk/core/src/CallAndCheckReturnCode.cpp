/*
 * Turns the last error recorded by the C library into a typed C++ exception. ThrowLastError
 * queries the library twice, for the size of the description and then for its text, and builds one
 * message from the number, its symbolic name and the text. Throw then picks the exception class by
 * the number. No path returns normally: a query that fails itself ends in an
 * InternalErrorException.
 */
#include "kestrel/core/CallAndCheckReturnCode.h"

#include <algorithm>
#include <string>

namespace kestrel::core::detail {
namespace {

// Returns string literals, so the caller frees nothing and the pointer stays valid. An unknown
// code gives an empty string, not null, because the result is appended to a std::string; the
// message then reads "Error-Code: n ()" with the number still there.
const char* CodeName(int32_t code)
{
    switch (code) {
        case KESTREL_RETURN_CODE_SUCCESS:
            return "KESTREL_RETURN_CODE_SUCCESS";
        case KESTREL_RETURN_CODE_ERROR:
            return "KESTREL_RETURN_CODE_ERROR";
        case KESTREL_RETURN_CODE_NOT_INITIALIZED:
            return "KESTREL_RETURN_CODE_NOT_INITIALIZED";
        case KESTREL_RETURN_CODE_ABORTED:
            return "KESTREL_RETURN_CODE_ABORTED";
        case KESTREL_RETURN_CODE_BAD_ACCESS:
            return "KESTREL_RETURN_CODE_BAD_ACCESS";
        case KESTREL_RETURN_CODE_BAD_ALLOC:
            return "KESTREL_RETURN_CODE_BAD_ALLOC";
        case KESTREL_RETURN_CODE_BUFFER_TOO_SMALL:
            return "KESTREL_RETURN_CODE_BUFFER_TOO_SMALL";
        case KESTREL_RETURN_CODE_INVALID_ADDRESS:
            return "KESTREL_RETURN_CODE_INVALID_ADDRESS";
        case KESTREL_RETURN_CODE_INVALID_ARGUMENT:
            return "KESTREL_RETURN_CODE_INVALID_ARGUMENT";
        case KESTREL_RETURN_CODE_INVALID_CAST:
            return "KESTREL_RETURN_CODE_INVALID_CAST";
        case KESTREL_RETURN_CODE_INVALID_HANDLE:
            return "KESTREL_RETURN_CODE_INVALID_HANDLE";
        case KESTREL_RETURN_CODE_NOT_FOUND:
            return "KESTREL_RETURN_CODE_NOT_FOUND";
        case KESTREL_RETURN_CODE_OUT_OF_RANGE:
            return "KESTREL_RETURN_CODE_OUT_OF_RANGE";
        case KESTREL_RETURN_CODE_TIMEOUT:
            return "KESTREL_RETURN_CODE_TIMEOUT";
        case KESTREL_RETURN_CODE_NOT_AVAILABLE:
            return "KESTREL_RETURN_CODE_NOT_AVAILABLE";
        case KESTREL_RETURN_CODE_NOT_IMPLEMENTED:
            return "KESTREL_RETURN_CODE_NOT_IMPLEMENTED";
        case KESTREL_RETURN_CODE_CTI_LOADING_ERROR:
            return "KESTREL_RETURN_CODE_CTI_LOADING_ERROR";
        default:
            return "";
    }
}

// The default case makes [[noreturn]] hold: every code, listed or not, leaves by an exception. A
// code that is to have its own exception class needs a case here, and one in CodeName to be named
// in the message. INVALID_HANDLE is the pair whose names differ: it becomes
// InvalidInstanceException.
[[noreturn]] void Throw(int32_t code, const std::string& message)
{
    switch (code) {
        case KESTREL_RETURN_CODE_NOT_INITIALIZED:
            throw NotInitializedException(message);
        case KESTREL_RETURN_CODE_ABORTED:
            throw AbortedException(message);
        case KESTREL_RETURN_CODE_BAD_ACCESS:
            throw BadAccessException(message);
        case KESTREL_RETURN_CODE_BAD_ALLOC:
            throw BadAllocException(message);
        case KESTREL_RETURN_CODE_INVALID_ADDRESS:
            throw InvalidAddressException(message);
        case KESTREL_RETURN_CODE_INVALID_ARGUMENT:
            throw InvalidArgumentException(message);
        case KESTREL_RETURN_CODE_INVALID_CAST:
            throw InvalidCastException(message);
        case KESTREL_RETURN_CODE_INVALID_HANDLE:
            throw InvalidInstanceException(message);
        case KESTREL_RETURN_CODE_NOT_FOUND:
            throw NotFoundException(message);
        case KESTREL_RETURN_CODE_OUT_OF_RANGE:
            throw OutOfRangeException(message);
        case KESTREL_RETURN_CODE_TIMEOUT:
            throw TimeoutException(message);
        case KESTREL_RETURN_CODE_NOT_AVAILABLE:
            throw NotAvailableException(message);
        case KESTREL_RETURN_CODE_NOT_IMPLEMENTED:
            throw NotImplementedException(message);
        case KESTREL_RETURN_CODE_CTI_LOADING_ERROR:
            throw CTILoadingException(message);
        // ERROR, BUFFER_TOO_SMALL and unknown codes; also SUCCESS, read after a failed call:
        // that call still failed, and its outputs must not be used.
        default:
            throw InternalErrorException(message);
    }
}

}  // namespace

// Needs the failed call to be the latest one recorded, so no other library call should come
// between that failure and this function.
void ThrowLastError()
{
    int32_t code = 0;
    size_t size = 0;
    // With a null buffer the library reports only the code and the size needed for the text.
    if (KESTREL_Library_GetLastError(&code, nullptr, &size) != KESTREL_RETURN_CODE_SUCCESS) {
        throw InternalErrorException("Could not query the last error!");
    }
    std::vector<char> description(size, '\0');
    // Writes the code again, so the message and the exception class both follow this second
    // answer. A size of 0 passes a null pointer explicitly, as data() of an empty vector may or
    // may not be null.
    if (KESTREL_Library_GetLastError(&code, description.empty() ? nullptr : description.data(), &size) !=
        KESTREL_RETURN_CODE_SUCCESS) {
        throw InternalErrorException("Could not query the last error!");
    }
    // Up to the first NUL and never past the buffer; the size the second query wrote is
    // not trusted.
    const auto end = std::find(description.begin(), description.end(), '\0');
    // For a timeout the finished text is "Error-Code: n (KESTREL_RETURN_CODE_TIMEOUT) |
    // Error-Description: ..." with the library's words at the end. A description buffer of 6 bytes
    // holding "abc", a NUL and two more bytes adds just "abc"; without a NUL all 6 are added.
    std::string message = "Error-Code: ";
    message += std::to_string(code);
    message += " (";
    message += CodeName(code);
    message += ") | Error-Description: ";
    message.append(description.begin(), end);
    Throw(code, message);
}

}  // namespace kestrel::core::detail
