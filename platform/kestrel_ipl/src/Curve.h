#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Internal.h"

namespace kestrel_ipl {

// One gamma value's lookup table for one sample depth.
struct Curve {
    float gamma = 1.0f;
    std::uint32_t bits = 8;
    std::vector<std::uint16_t> table;  // one entry per input value 0..max
    std::vector<std::uint8_t> bytes;   // the same for 8 bits, one byte each
};

std::shared_ptr<const Curve> MakeCurve(float gamma, std::uint32_t bits);

// Puts `count` samples of an unpacked format through the curve, from `source` to
// `destination` (which may be the same memory), leaving alpha alone. `count` covers whole
// pixels; the curve has the format's depth.
void ApplyCurve(const Curve& curve, const FormatInfo& format, const std::uint8_t* source, std::uint8_t* destination,
                std::uint64_t count);

// The curve of the corrector's value, read once, for the format's depth; null at a gamma
// of 1. Fails like the corrector's own application on an invalid handle or a packed format.
KESTREL_IPL_RETURN_CODE CurrentCurve(KESTREL_IPL_GAMMA_CORRECTOR corrector, const FormatInfo& format,
                                     std::shared_ptr<const Curve>& curve);

}  // namespace kestrel_ipl
