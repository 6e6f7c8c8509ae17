#include "Curve.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTREL_IPL_VBMI_CURVE 1
#endif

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
        curve->table[v] = static_cast<std::uint16_t>(std::lround(maxValue * std::pow(normalised, exponent)));
    }
    if (bits == 8) {
        curve->bytes.assign(curve->table.begin(), curve->table.end());
    }
    return curve;
}

namespace {

#if defined(KESTREL_IPL_VBMI_CURVE)
#define KESTREL_IPL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))

struct ByteTable {
    __m512i quarters[4];
};

// The whole 256-entry table sits in four registers; two byte permutes look up the lower and
// the upper half, and the index's top bit picks between them. Bytes outside `colour` keep
// their value.
KESTREL_IPL_VBMI inline __m512i LookUp64(const ByteTable& t, __m512i v, __mmask64 colour)
{
    const __m512i low = _mm512_permutex2var_epi8(t.quarters[0], v, t.quarters[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarters[2], v, t.quarters[3]);
    const __m512i looked = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    return _mm512_mask_blend_epi8(colour, v, looked);
}

// Alpha bytes (every fourth when `alpha`) are left alone; the tail goes through masked
// loads and stores.
KESTREL_IPL_VBMI void LookUpBytesVbmi(const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination,
                                      std::uint64_t count, bool alpha)
{
    ByteTable t;
    for (int q = 0; q < 4; ++q) {
        t.quarters[q] = _mm512_loadu_si512(table + 64 * q);
    }
    const __mmask64 colour = alpha ? 0x7777777777777777ull : ~0ull;
    std::uint64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        _mm512_storeu_si512(destination + i, LookUp64(t, _mm512_loadu_si512(source + i), colour));
    }
    if (i < count) {
        const __mmask64 rest = _bzhi_u64(~0ull, static_cast<unsigned>(count - i));
        _mm512_mask_storeu_epi8(destination + i, rest, LookUp64(t, _mm512_maskz_loadu_epi8(rest, source + i), colour));
    }
}

bool HasVbmi()
{
    static const bool has =
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
    return has;
}
#endif

void LookUpBytes(const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination, std::uint64_t count,
                 bool alpha)
{
#if defined(KESTREL_IPL_VBMI_CURVE)
    if (HasVbmi()) {
        LookUpBytesVbmi(table, source, destination, count, alpha);
        return;
    }
#endif
    if (!alpha) {
        for (std::uint64_t i = 0; i < count; ++i) {
            destination[i] = table[source[i]];
        }
        return;
    }
    for (std::uint64_t i = 0; i < count; i += 4) {
        destination[i] = table[source[i]];
        destination[i + 1] = table[source[i + 1]];
        destination[i + 2] = table[source[i + 2]];
        destination[i + 3] = source[i + 3];
    }
}

// Words go through memcpy because images over camera memory need not be aligned; values
// above the format's maximum take the maximum's entry.
void LookUpWords(const std::uint16_t* table, std::uint32_t maxValue, const std::uint8_t* source,
                 std::uint8_t* destination, std::uint64_t count, bool alpha)
{
    const auto lookUp = [&](std::uint64_t i) {
        std::uint16_t v;
        std::memcpy(&v, source + 2 * i, sizeof v);
        v = table[v > maxValue ? maxValue : v];
        std::memcpy(destination + 2 * i, &v, sizeof v);
    };
    if (!alpha) {
        for (std::uint64_t i = 0; i < count; ++i) {
            lookUp(i);
        }
        return;
    }
    for (std::uint64_t i = 0; i < count; i += 4) {
        lookUp(i);
        lookUp(i + 1);
        lookUp(i + 2);
        std::memmove(destination + 2 * i + 6, source + 2 * i + 6, 2);
    }
}

}  // namespace

void ApplyCurve(const Curve& curve, const FormatInfo& format, const std::uint8_t* source, std::uint8_t* destination,
                std::uint64_t count)
{
    const bool alpha = HasAlpha(format);
    if (format.layout == Layout::U8) {
        LookUpBytes(curve.bytes.data(), source, destination, count, alpha);
    } else {
        LookUpWords(curve.table.data(), MaxValue(format), source, destination, count, alpha);
    }
}

}  // namespace kestrel_ipl
