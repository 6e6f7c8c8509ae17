/*
 * Defines the constructors of the SDK's base exception and the destructors of the more specific
 * classes that callers catch by kind. A message travels unchanged into std::runtime_error and
 * comes back from what().
 */
#include "kestrel/core/Exceptions.h"

namespace kestrel::core {

Exception::Exception(const std::string& message) : std::runtime_error(message) {}

// std::runtime_error must not be built from a null C string, so a null message becomes an empty
// one and what() then returns "".
Exception::Exception(const char* message) : std::runtime_error(message != nullptr ? message : "") {}

// Out-of-line destructors anchor each class's type information in this library, so that
// every module of the program catches the same types.
Exception::~Exception() = default;
AbortedException::~AbortedException() = default;
BadAccessException::~BadAccessException() = default;
BadAllocException::~BadAllocException() = default;
CTILoadingException::~CTILoadingException() = default;
InternalErrorException::~InternalErrorException() = default;
InvalidAddressException::~InvalidAddressException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
InvalidCastException::~InvalidCastException() = default;
InvalidInstanceException::~InvalidInstanceException() = default;
NotAvailableException::~NotAvailableException() = default;
NotFoundException::~NotFoundException() = default;
NotImplementedException::~NotImplementedException() = default;
NotInitializedException::~NotInitializedException() = default;
OutOfRangeException::~OutOfRangeException() = default;
TimeoutException::~TimeoutException() = default;

}  // namespace kestrel::core
