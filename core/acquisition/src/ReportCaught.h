// Reports the exception being handled through a module's exception report, from inside a
// catch block, and never lets anything out, not even a foreign exception.
#pragma once

#include <string>

#include "crumbix/CustomException.h"
#include "crumbix/ExceptionModule.h"

namespace kestrel_common::detail {

template <typename ModuleTag>
void ReportCaught(const char* function, int line) noexcept
{
    try {
        crumbix::ExceptionModule<ModuleTag>::HandleException(crumbix::MakeLocation(function, line));
    } catch (...) {
        // Not a standard exception: nothing to report it with.
    }
}

}  // namespace kestrel_common::detail
