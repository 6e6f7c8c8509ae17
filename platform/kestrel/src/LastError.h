// The calling thread's last error and the helper every failing path uses to set it.
#pragma once

#include <string>
#include <string_view>

#include "kestrel/kestrel.h"

namespace kestrel::lib {

struct LastError {
    KESTREL_RETURN_CODE code = KESTREL_RETURN_CODE_SUCCESS;
    std::string text;
};

// Kept until the thread's next failure; successful calls leave it alone, so that reading
// it costs nothing on the success path.
LastError& ThreadLastError() noexcept;

// Sets the thread's last error and returns the code, so that a failing path reads
// `return Fail(code, "...")`. Never throws: when the text cannot be stored the code is
// still set and the text is left empty.
KESTREL_RETURN_CODE Fail(KESTREL_RETURN_CODE code, std::string_view text, std::string_view more = {},
                         std::string_view rest = {}) noexcept;

}  // namespace kestrel::lib
