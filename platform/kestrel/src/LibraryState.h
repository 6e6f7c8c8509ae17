// Whether the library is between KESTREL_InitializeLibrary and KESTREL_Library_Close.
#pragma once

#include <atomic>

namespace kestrel::lib {

namespace detail {
inline std::atomic<bool> initialized{false};
}

// Asked by every call: inline.
inline bool IsInitialized() noexcept
{
    return detail::initialized.load(std::memory_order_acquire);
}

// Initialising twice is harmless.
void MarkInitialized() noexcept;

// Leaves the initialised state first, so that concurrent calls see NOT_INITIALIZED,
// then releases every handle. Closing a closed library does nothing.
void Shutdown() noexcept;

}  // namespace kestrel::lib
