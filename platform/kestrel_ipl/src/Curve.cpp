/*
 * Builds the lookup table of a gamma value and runs unpacked samples through it, bytes on the path
 * picked for the processor and words on the one word path.
 */
#include "Curve.h"

#include <cmath>

#include "CurveLookUp.h"

namespace kestrel_ipl {

std::shared_ptr<const Curve> MakeCurve(float gamma, std::uint32_t bits)
{
    auto curve = std::make_shared<Curve>();
    curve->gamma = gamma;
    curve->bits = bits;
    const std::uint32_t maxValue = (1u << bits) - 1u;
    curve->table.resize(maxValue + 1);
    const double exponent = 1.0 / static_cast<double>(gamma);
    for (std::uint32_t v = 0; v <= maxValue; ++v) {
        const double normalised = static_cast<double>(v) / maxValue;
        // Zero and full scale map to themselves; at gamma 2 and 8 bits, 64 becomes 255 * sqrt(64 /
        // 255) = 127.75, rounded to 128.
        curve->table[v] = static_cast<std::uint16_t>(std::lround(maxValue * std::pow(normalised, exponent)));
    }
    if (bits == 8) {
        curve->bytes.assign(curve->table.begin(), curve->table.end());
    }
    return curve;
}

void ApplyCurve(const Curve& curve, const FormatInfo& format, const std::uint8_t* source, std::uint8_t* destination,
                std::uint64_t count)
{
    // Picked once and kept for later calls.
    static const LookUpPath fastest = RunnablePaths().back();
    const bool alpha = HasAlpha(format);
    if (format.layout == Layout::U8) {
        LookUpBytes(fastest, curve.bytes.data(), source, destination, count, alpha);
    } else {
        LookUpWords(curve.table.data(), MaxValue(format), source, destination, count, alpha);
    }
}

}  // namespace kestrel_ipl
