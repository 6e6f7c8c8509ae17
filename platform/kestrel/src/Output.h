// Arguments in and results out, with the library's rules: nothing is written on failure,
// two-call outputs answer BUFFER_TOO_SMALL instead of overrunning, and every failure
// sets the thread's last error.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "LastError.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

// An out-pointer or other required pointer argument.
template <class T>
KESTREL_RETURN_CODE RequirePointer(T* pointer, std::string_view argument) noexcept
{
    if (pointer != nullptr) {
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument '", argument, "' is a null pointer.");
}

// The two-call protocol without touching the last error. With a null destination only
// the size is written; otherwise *size must hold at least `count` bytes, and then the
// bytes and the size are written. Nothing is written on failure.
inline KESTREL_RETURN_CODE CopyOut(const void* source, size_t count, void* destination, size_t* size) noexcept
{
    if (size == nullptr) {
        return KESTREL_RETURN_CODE_INVALID_ARGUMENT;
    }
    if (destination == nullptr) {
        // A block of 0 bytes is complete with the size call; its second call may pass null.
        *size = count;
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    if (*size < count) {
        return KESTREL_RETURN_CODE_BUFFER_TOO_SMALL;
    }
    if (count != 0) {
        std::memcpy(destination, source, count);
    }
    *size = count;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// A string out: the size counts the terminating NUL.
inline KESTREL_RETURN_CODE CopyStringOut(std::string_view value, char* text, size_t* size) noexcept
{
    if (size == nullptr) {
        return KESTREL_RETURN_CODE_INVALID_ARGUMENT;
    }
    const size_t needed = value.size() + 1;
    if (text == nullptr) {
        *size = needed;
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    if (*size < needed) {
        return KESTREL_RETURN_CODE_BUFFER_TOO_SMALL;
    }
    if (!value.empty()) {
        std::memcpy(text, value.data(), value.size());
    }
    text[value.size()] = '\0';
    *size = needed;
    return KESTREL_RETURN_CODE_SUCCESS;
}

namespace detail {
inline KESTREL_RETURN_CODE FailOutput(KESTREL_RETURN_CODE code, size_t needed, size_t given) noexcept
{
    if (code == KESTREL_RETURN_CODE_BUFFER_TOO_SMALL) {
        try {
            return Fail(code, "The given buffer holds " + std::to_string(given) + " bytes, " + std::to_string(needed) +
                                  " are needed.");
        } catch (...) {
            return Fail(code, {});
        }
    }
    return Fail(code, "The argument 'size' is a null pointer.");
}
}  // namespace detail

// Two-call string output of an API function.
inline KESTREL_RETURN_CODE WriteString(std::string_view value, char* text, size_t* size) noexcept
{
    const size_t given = size != nullptr ? *size : 0;
    const KESTREL_RETURN_CODE code = CopyStringOut(value, text, size);
    return code == KESTREL_RETURN_CODE_SUCCESS ? code : detail::FailOutput(code, value.size() + 1, given);
}

// Two-call byte-block output of an API function.
inline KESTREL_RETURN_CODE WriteBytes(const void* source, size_t count, void* data, size_t* size) noexcept
{
    const size_t given = size != nullptr ? *size : 0;
    const KESTREL_RETURN_CODE code = CopyOut(source, count, data, size);
    return code == KESTREL_RETURN_CODE_SUCCESS ? code : detail::FailOutput(code, count, given);
}

// A string in: `length` counts the terminating NUL, which must be the last byte and the
// only NUL. Nothing beyond `length` bytes is read.
inline KESTREL_RETURN_CODE ReadString(const char* text, size_t length, std::string_view argument,
                                      std::string_view& value) noexcept
{
    if (text == nullptr) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument '", argument, "' is a null pointer.");
    }
    if (length == 0 || text[length - 1] != '\0') {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument '", argument,
                    "' does not end with a NUL at the given length.");
    }
    if (std::memchr(text, '\0', length - 1) != nullptr) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument '", argument,
                    "' holds a NUL before the given length.");
    }
    value = std::string_view(text, length - 1);
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib
