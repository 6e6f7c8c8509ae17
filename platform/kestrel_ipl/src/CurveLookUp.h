#pragma once
// The byte and word lookups behind the gamma curve, one per instruction set, chosen at run
// time by what the processor offers. Free of the rest of the library, so that the tests and
// benchmarks can run each of them against the others.
#include <cstdint>
#include <vector>

namespace kestrel_ipl {

enum class LookUpPath { Scalar, Avx2, Vbmi };

const char* PathName(LookUpPath path);

// Every path this processor can run, the plain one first and the fastest last.
const std::vector<LookUpPath>& RunnablePaths();

// `count` bytes through a 256-entry table, from `source` to `destination` (which may be the
// same memory); with `alpha` every fourth byte, from the fourth on, keeps its value. `count`
// is a multiple of 4 with `alpha`.
void LookUpBytes(LookUpPath path, const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination,
                 std::uint64_t count, bool alpha);

// The same for little-endian words at any alignment, on one path for all processors; values
// above `maxValue` take its entry.
void LookUpWords(const std::uint16_t* table, std::uint32_t maxValue, const std::uint8_t* source,
                 std::uint8_t* destination, std::uint64_t count, bool alpha);

}  // namespace kestrel_ipl
