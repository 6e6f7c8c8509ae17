#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel::ipl {

// Failures of the image library. The text names the library's error code and carries
// its description.
class Exception : public std::runtime_error {
public:
    explicit Exception(const char* text) : std::runtime_error(text) {}
    Exception(const Exception& other) = default;
    ~Exception() override = default;
};

#define KESTREL_IPL_DECLARE_EXCEPTION(Name)                  \
    class Name : public Exception {                          \
    public:                                                  \
        explicit Name(const char* text) : Exception(text) {} \
        Name(const Name& other) = default;                   \
        ~Name() override = default;                          \
    }

KESTREL_IPL_DECLARE_EXCEPTION(InvalidHandleException);
KESTREL_IPL_DECLARE_EXCEPTION(IOException);
KESTREL_IPL_DECLARE_EXCEPTION(BufferTooSmallException);
KESTREL_IPL_DECLARE_EXCEPTION(InvalidArgumentException);
KESTREL_IPL_DECLARE_EXCEPTION(OutOfRangeException);
KESTREL_IPL_DECLARE_EXCEPTION(ImageFormatNotSupportedException);
KESTREL_IPL_DECLARE_EXCEPTION(ImageFormatInterpretationException);
KESTREL_IPL_DECLARE_EXCEPTION(NotPermittedException);
KESTREL_IPL_DECLARE_EXCEPTION(BusyException);
KESTREL_IPL_DECLARE_EXCEPTION(TimeoutException);

#undef KESTREL_IPL_DECLARE_EXCEPTION

namespace detail {

// Reads the calling thread's last error and throws the exception of its code.
[[noreturn]] void ThrowLastError();

// Throws the exception belonging to a last-error code with the library's description.
[[noreturn]] void ThrowForCode(std::int32_t code, const std::string& description);

}  // namespace detail

// Runs a callable that makes exactly one library call and returns its code; any code
// but 0 throws the exception of the library's last error on this thread.
template <typename Callable>
void CallAndCheckReturnCode(Callable&& call)
{
    if (call() != 0) {
        detail::ThrowLastError();
    }
}

}  // namespace kestrel::ipl
