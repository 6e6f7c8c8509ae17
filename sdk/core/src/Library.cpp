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
    auto& manager = core::DeviceManager::Instance();
    core::CallAndCheckReturnCode([] { return KESTREL_Library_Close(); });
    if (!IsInitialized()) {
        manager.Reset(true);
    }
}

}  // namespace kestrel
