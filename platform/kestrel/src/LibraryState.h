// Whether the library is between KESTREL_InitializeLibrary and KESTREL_Library_Close.
#pragma once

namespace kestrel::lib {

bool IsInitialized() noexcept;

// Initialising twice is harmless.
void MarkInitialized() noexcept;

// Leaves the initialised state first, so that concurrent calls see NOT_INITIALIZED,
// then releases every handle. Closing a closed library does nothing.
void Shutdown() noexcept;

}  // namespace kestrel::lib
