/*
 * Routes Initialize through once_, so that getters may call EnsureInitialized each time.
 */
#include "kestrel/core/InitOnce.h"

namespace kestrel::core {

InitOnce::InitOnce() = default;

InitOnce::~InitOnce() = default;

void InitOnce::EnsureInitialized()
{
    once_.Run([this] { Initialize(); });
}

}  // namespace kestrel::core
