/*
 * Holds the two writers of the shared initialized flag; the exchange lets one of several
 * concurrent closers release the handles.
 */
#include "LibraryState.h"

#include <atomic>

#include "HandleRegistry.h"

namespace kestrel::lib {

void MarkInitialized() noexcept
{
    detail::initialized.store(true, std::memory_order_release);
}

void Shutdown() noexcept
{
    if (!detail::initialized.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    HandleRegistry::Instance().ReleaseAll();
}

}  // namespace kestrel::lib
