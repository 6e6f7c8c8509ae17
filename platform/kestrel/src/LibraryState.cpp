#include "LibraryState.h"

#include <atomic>

#include "HandleRegistry.h"

namespace kestrel::lib {
namespace {
std::atomic<bool> initialized{false};
}

bool IsInitialized() noexcept
{
    return initialized.load(std::memory_order_acquire);
}

void MarkInitialized() noexcept
{
    initialized.store(true, std::memory_order_release);
}

void Shutdown() noexcept
{
    if (!initialized.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    HandleRegistry::Instance().ReleaseAll();
}

}  // namespace kestrel::lib
