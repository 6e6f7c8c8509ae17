// State behind kestrel_testing.h that the library's own functions consult.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrel/kestrel.h"

namespace kestrel::lib::testing {

// Records the query and, when an answer is scripted, answers it in place of the real
// last error and yields the query's result.
std::optional<KESTREL_RETURN_CODE> AnswerLastErrorQuery(int32_t* code, char* text, size_t* size) noexcept;

void Reset() noexcept;

}  // namespace kestrel::lib::testing
