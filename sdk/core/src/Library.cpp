#include "kestrel/core/Library.h"

#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/DeviceManager.h"

namespace kestrel {

void Library::Initialize()
{
    core::CallAndCheckReturnCode([] { return KESTREL_InitializeLibrary(); });
}

bool Library::IsInitialized()
{
    KESTREL_FLAG initialized = 0;
    core::CallAndCheckReturnCode([&] { return KESTREL_Library_IsInitialized(&initialized); });
    return initialized != 0;
}

void Library::Close() noexcept
{
    try {
        auto& manager = core::DeviceManager::Instance();
        core::CallAndCheckReturnCode([] { return KESTREL_Library_Close(); });
        if (!IsInitialized()) {
            manager.Reset(true);
        }
    } catch (...) {
        // The process is ending: a library that cannot close keeps what it holds.
    }
}

}  // namespace kestrel
