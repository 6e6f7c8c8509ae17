// ArvGc's formula evaluator divides int64 values as they come: INT64_MIN / -1 and
// INT64_MIN % -1 trap the process, and a remainder of doubles truncates both to int64 first.
// Every divisor of a formula is rewritten so that it never reaches the evaluator as -1,
// with the same result for every other value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel_genapi {

// The formula with its divisors guarded; nothing for a formula whose divisors cannot be found
// or whose guarded form would grow too long.
std::optional<std::string> GuardedFormula(std::string_view formula);

}  // namespace kestrel_genapi
