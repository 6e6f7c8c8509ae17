#include "CurveLookUp.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTREL_IPL_X86_PATHS 1
#endif

namespace kestrel_ipl {
namespace {

// Eight lookups before one store: a store after each byte would order it against the next
// byte's load from the same memory when the lookup runs in place.
void LookUpBytesScalar(const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination,
                       std::uint64_t count, bool alpha)
{
    std::uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint8_t looked[8];
        for (int k = 0; k < 8; ++k) {
            looked[k] = table[source[i + k]];
        }
        if (alpha) {
            looked[3] = source[i + 3];
            looked[7] = source[i + 7];
        }
        std::memcpy(destination + i, looked, sizeof looked);
    }
    for (; i < count; ++i) {
        destination[i] = alpha && i % 4 == 3 ? source[i] : table[source[i]];
    }
}

// Words go through memcpy because images over camera memory need not be aligned.
void LookUpWordsScalar(const std::uint16_t* table, std::uint32_t maxValue, const std::uint8_t* source,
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

#if defined(KESTREL_IPL_X86_PATHS)
#define KESTREL_IPL_AVX2 __attribute__((target("avx2")))
#define KESTREL_IPL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))

// A byte shuffle looks up only 16 entries, and gives 0 for an index with its top bit set.
// Each half of the table is walked by growing prefixes of its 16-entry rows: the index plus
// 16 per step (saturating) stays below 128 for the rows up to the current one, and the
// steps' rows hold differences of neighbouring rows, so that the steps a byte passes add up,
// by exclusive or, to the row of its high nibble. The upper half runs on the index with its
// top bit flipped, which takes the lower half's bytes out of every step and its own in.
struct Avx2ByteTable {
    __m256i steps[16];  // each row twice, once per 128-bit lane
};

KESTREL_IPL_AVX2 Avx2ByteTable MakeAvx2ByteTable(const std::uint8_t* table)
{
    Avx2ByteTable t;
    for (int half = 0; half < 2; ++half) {
        const std::uint8_t* rows = table + 128 * half;
        // Step s lets through the rows 0 to 7 - s: step 0 gives row 7, and each later step
        // turns the sum into the row below.
        for (int step = 0; step < 8; ++step) {
            const int row = 7 - step;
            alignas(16) std::uint8_t difference[16];
            for (int i = 0; i < 16; ++i) {
                difference[i] =
                    static_cast<std::uint8_t>(rows[16 * row + i] ^ (row < 7 ? rows[16 * (row + 1) + i] : 0));
            }
            const __m128i lane = _mm_load_si128(reinterpret_cast<const __m128i*>(difference));
            t.steps[8 * half + step] = _mm256_broadcastsi128_si256(lane);
        }
    }
    return t;
}

KESTREL_IPL_AVX2 inline __m256i LookUp32(const Avx2ByteTable& t, __m256i v)
{
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i low = v;
    __m256i high = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i lowSum = _mm256_setzero_si256();
    __m256i highSum = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int step = 0; step < 8; ++step) {
        lowSum = _mm256_xor_si256(lowSum, _mm256_shuffle_epi8(t.steps[step], low));
        highSum = _mm256_xor_si256(highSum, _mm256_shuffle_epi8(t.steps[8 + step], high));
        low = _mm256_adds_epu8(low, sixteen);
        high = _mm256_adds_epu8(high, sixteen);
    }
    return _mm256_xor_si256(lowSum, highSum);
}

template <bool alpha>
KESTREL_IPL_AVX2 inline void LookUpVectorAvx2(const Avx2ByteTable& t, const std::uint8_t* source,
                                              std::uint8_t* destination)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    __m256i looked = LookUp32(t, v);
    if (alpha) {
        // The alpha bytes keep the source's value.
        looked = _mm256_blendv_epi8(looked, v, _mm256_set1_epi32(static_cast<int>(0xff000000u)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), looked);
}

// Two vectors at a time keep both shuffle units busy.
template <bool alpha>
KESTREL_IPL_AVX2 std::uint64_t LookUpVectorsAvx2(const Avx2ByteTable& t, const std::uint8_t* source,
                                                 std::uint8_t* destination, std::uint64_t count)
{
    std::uint64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        LookUpVectorAvx2<alpha>(t, source + i, destination + i);
        LookUpVectorAvx2<alpha>(t, source + i + 32, destination + i + 32);
    }
    for (; i + 32 <= count; i += 32) {
        LookUpVectorAvx2<alpha>(t, source + i, destination + i);
    }
    return i;
}

KESTREL_IPL_AVX2 void LookUpBytesAvx2(const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination,
                                      std::uint64_t count, bool alpha)
{
    const Avx2ByteTable t = MakeAvx2ByteTable(table);
    const std::uint64_t done = alpha ? LookUpVectorsAvx2<true>(t, source, destination, count)
                                     : LookUpVectorsAvx2<false>(t, source, destination, count);
    LookUpBytesScalar(table, source + done, destination + done, count - done, alpha);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

struct VbmiByteTable {
    __m512i quarters[4];
};

// The whole 256-entry table sits in four registers; two byte permutes look up the lower and
// the upper half, and the index's top bit picks between them. Bytes outside `colour` keep
// their value.
KESTREL_IPL_VBMI inline __m512i LookUp64(const VbmiByteTable& t, __m512i v, __mmask64 colour)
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
    VbmiByteTable t;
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

std::vector<LookUpPath> FindPaths()
{
    std::vector<LookUpPath> paths{LookUpPath::Scalar};
#if defined(KESTREL_IPL_X86_PATHS)
    if (HasAvx2()) {
        paths.push_back(LookUpPath::Avx2);
    }
    if (HasVbmi()) {
        paths.push_back(LookUpPath::Vbmi);
    }
#endif
    return paths;
}

}  // namespace

const char* PathName(LookUpPath path)
{
    switch (path) {
        case LookUpPath::Scalar:
            return "scalar";
        case LookUpPath::Avx2:
            return "avx2";
        case LookUpPath::Vbmi:
            return "avx512vbmi";
    }
    return "?";
}

const std::vector<LookUpPath>& RunnablePaths()
{
    static const std::vector<LookUpPath> paths = FindPaths();
    return paths;
}

void LookUpBytes(LookUpPath path, const std::uint8_t* table, const std::uint8_t* source, std::uint8_t* destination,
                 std::uint64_t count, bool alpha)
{
    switch (path) {
#if defined(KESTREL_IPL_X86_PATHS)
        case LookUpPath::Vbmi:
            LookUpBytesVbmi(table, source, destination, count, alpha);
            return;
        case LookUpPath::Avx2:
            LookUpBytesAvx2(table, source, destination, count, alpha);
            return;
#endif
        default:
            LookUpBytesScalar(table, source, destination, count, alpha);
            return;
    }
}

void LookUpWords(const std::uint16_t* table, std::uint32_t maxValue, const std::uint8_t* source,
                 std::uint8_t* destination, std::uint64_t count, bool alpha)
{
    LookUpWordsScalar(table, maxValue, source, destination, count, alpha);
}

}  // namespace kestrel_ipl
