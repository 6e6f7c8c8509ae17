// Failures of the camera SDK, one class per kind of failure. The checked call
// (CallAndCheckReturnCode.h) chooses the class by the SDK's last-error code; the binding
// throws some of them with texts of its own.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel::core {

// The common type to catch; never thrown itself.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message);
    // A null text gives an empty message.
    explicit Exception(const char* message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;
};

#define KESTREL_CORE_DECLARE_EXCEPTION(Name)    \
    class Name : public Exception {             \
    public:                                     \
        using Exception::Exception;             \
        Name(const Name&) = default;            \
        Name& operator=(const Name&) = default; \
        ~Name() override;                       \
    };

KESTREL_CORE_DECLARE_EXCEPTION(AbortedException)
KESTREL_CORE_DECLARE_EXCEPTION(BadAccessException)
KESTREL_CORE_DECLARE_EXCEPTION(BadAllocException)
KESTREL_CORE_DECLARE_EXCEPTION(CTILoadingException)
KESTREL_CORE_DECLARE_EXCEPTION(InternalErrorException)
KESTREL_CORE_DECLARE_EXCEPTION(InvalidAddressException)
KESTREL_CORE_DECLARE_EXCEPTION(InvalidArgumentException)
KESTREL_CORE_DECLARE_EXCEPTION(InvalidCastException)
KESTREL_CORE_DECLARE_EXCEPTION(InvalidInstanceException)
KESTREL_CORE_DECLARE_EXCEPTION(NotAvailableException)
KESTREL_CORE_DECLARE_EXCEPTION(NotFoundException)
KESTREL_CORE_DECLARE_EXCEPTION(NotImplementedException)
KESTREL_CORE_DECLARE_EXCEPTION(NotInitializedException)
KESTREL_CORE_DECLARE_EXCEPTION(OutOfRangeException)
KESTREL_CORE_DECLARE_EXCEPTION(TimeoutException)

#undef KESTREL_CORE_DECLARE_EXCEPTION

}  // namespace kestrel::core
