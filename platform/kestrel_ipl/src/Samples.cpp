/*
 * Turns image samples stored as bytes, 16-bit words or packed bit groups into plain 8- or 16-bit
 * arrays, and presents them as OpenCV matrices. DecodedView wraps the image's own memory when
 * nothing has to change; otherwise it takes a per-thread scratch buffer and lets DecodeSamples
 * fill it. DecodeSamples picks a routine by layout: whole groups run through fast loops, and
 * ReadSample finishes what is left of an incomplete group. Reducing depth is a right shift that
 * drops low bits without rounding. ChangeDepth works apart from this path, on samples that are
 * already unpacked.
 */
#include "Samples.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrel_ipl {

// Guards the casts to int in WrapPixels and DecodedView, so it has to pass before either is
// called.
KESTREL_IPL_RETURN_CODE CheckMatSize(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format)
{
    // Dividing the limit, rather than multiplying the width, avoids overflow and keeps width times
    // channels within int: with 3 channels the widest row is 715827882 pixels. The channel count
    // must not be zero.
    const std::uint64_t limit = static_cast<std::uint64_t>(INT_MAX) / format.channels;
    if (image.width > limit || image.height > static_cast<std::uint64_t>(INT_MAX)) {
        return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT, "An image of " + std::to_string(image.width) + " x " +
                                                                  std::to_string(image.height) +
                                                                  " pixels is too large to process.");
    }
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// Depths other than 8 get a 16-bit element, so 10-bit samples in three channels become CV_16UC3
// with their values unscaled.
int MatType(std::uint32_t bits, std::uint32_t channels)
{
    return bits == 8 ? CV_8UC(static_cast<int>(channels)) : CV_16UC(static_cast<int>(channels));
}

// The matrix borrows image.data without copying or owning it, so the pixels must outlive it and
// writes through it change the image. No step is passed, which means rows must follow one another
// without padding.
cv::Mat WrapPixels(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format)
{
    return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), MatType(format.bits, format.channels),
                   image.data);
}

namespace {

#if defined(__SSE2__)
// Clamped and shifted words, eight to a register. Returns the samples done; the caller does
// the rest one by one.
inline __m128i ClampShift(const std::uint8_t* words, __m128i limit, __m128i shift)
{
    // The load accepts any address. With a limit of 1023, a word of 1500 gives 1500 - 477 = 1023,
    // while 1000 gives 1000 - 0 and stays as it is.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    // min(v, limit) for unsigned words, which SSE2 lacks: v - saturated(v - limit).
    return _mm_srl_epi16(_mm_sub_epi16(v, _mm_subs_epu16(v, limit)), shift);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTREL_IPL_AVX2_WORDS 1
// Twice the SSE2 width, for the processors that have it (checked at run time).
__attribute__((target("avx2"))) inline __m256i ClampShiftLow(const std::uint8_t* words, __m256i limit, __m128i shift)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    const __m256i clamped = _mm256_sub_epi16(v, _mm256_subs_epu16(v, limit));
    // The pack that follows reads words as signed and saturates them; with the high byte cleared
    // it passes the low byte through unchanged.
    return _mm256_and_si256(_mm256_srl_epi16(clamped, shift), _mm256_set1_epi16(0x00FF));
}

// Built for AVX2 whatever the flags of the rest of the file, so it may run only after the
// processor check. Returns a multiple of 32; the caller finishes up to 31 samples.
__attribute__((target("avx2"))) std::uint64_t UnpackWordsAvx2(const std::uint8_t* source, std::uint64_t samples,
                                                              std::uint16_t limit, unsigned shift,
                                                              std::uint8_t* destination)
{
    const __m256i max = _mm256_set1_epi16(static_cast<short>(limit));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 32 <= samples; i += 32) {
        // The pack leaves the quarters as first-low, second-low, first-high, second-high; picking
        // 0, 2, 1, 3 afterwards restores sample order.
        const __m256i packed = _mm256_packus_epi16(ClampShiftLow(source + 2 * i, max, count),
                                                   ClampShiftLow(source + 2 * i + 32, max, count));
        // Packing works within 128-bit lanes: put the four quarters back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return i;
}
#endif

std::uint64_t UnpackWordsVector(const std::uint8_t* source, std::uint64_t samples, std::uint16_t limit, unsigned shift,
                                std::uint8_t* destination)
{
#if defined(KESTREL_IPL_AVX2_WORDS)
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        return UnpackWordsAvx2(source, samples, limit, shift, destination);
    }
#endif
    const __m128i max = _mm_set1_epi16(static_cast<short>(limit));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    // Keeps the low byte as the scalar cast does, so that packing never saturates.
    const __m128i low = _mm_set1_epi16(0x00FF);
    std::uint64_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m128i a = _mm_and_si128(ClampShift(source + 2 * i, max, count), low);
        const __m128i b = _mm_and_si128(ClampShift(source + 2 * i + 16, max, count), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
    }
    return i;
}

// Overload for 16-bit output: the words keep their width, so there is neither masking nor packing,
// and up to 7 samples are left over.
std::uint64_t UnpackWordsVector(const std::uint8_t* source, std::uint64_t samples, std::uint16_t limit, unsigned shift,
                                std::uint16_t* destination)
{
    const __m128i max = _mm_set1_epi16(static_cast<short>(limit));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), ClampShift(source + 2 * i, max, count));
    }
    return i;
}
#else
template <typename T>
std::uint64_t UnpackWordsVector(const std::uint8_t*, std::uint64_t, std::uint16_t, unsigned, T*)
{
    // Zero samples done makes the scalar loop in UnpackWords start at the first one.
    return 0;
}
#endif

template <typename T>
void UnpackWords(const std::uint8_t* source, std::uint64_t samples, std::uint32_t maxValue, unsigned shift,
                 T* destination)
{
    // The cast needs a maximum of at most 65535.
    const auto limit = static_cast<std::uint16_t>(maxValue);
    for (std::uint64_t i = UnpackWordsVector(source, samples, limit, shift, destination); i < samples; ++i) {
        std::uint16_t value;
        std::memcpy(&value, source + 2 * i, 2);
        // Clamping has to come before the shift. A stray 1500 in a 10-bit format becomes 1023 and
        // then 255 at shift 2; unclamped it would be 375, whose low byte is 119, a dark pixel
        // instead of a bright one.
        value = value > limit ? limit : value;
        destination[i] = static_cast<T>(static_cast<std::uint16_t>(value >> shift));
    }
}

// Four 10-bit samples lie end to end in five bytes, lowest bits first. Bytes FF 03 00 00 00 give
// 0xFF | 3 << 8 = 1023 for the first sample and 0 for the others. Samples beyond the last whole
// group are left to Decode.
template <typename T>
void UnpackP10(const std::uint8_t* s, std::uint64_t samples, unsigned shift, T* d)
{
    const std::uint64_t groups = samples / 4;
    for (std::uint64_t g = 0; g < groups; ++g, s += 5, d += 4) {
        const std::uint32_t b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3], b4 = s[4];
        d[0] = static_cast<T>((b0 | (b1 & 0x03u) << 8) >> shift);
        d[1] = static_cast<T>((b1 >> 2 | (b2 & 0x0Fu) << 6) >> shift);
        d[2] = static_cast<T>((b2 >> 4 | (b3 & 0x3Fu) << 4) >> shift);
        d[3] = static_cast<T>((b3 >> 6 | b4 << 2) >> shift);
    }
}

// Two 12-bit samples share three bytes, lowest bits first: AB CD EF gives 0xDAB and 0xEFC.
template <typename T>
void UnpackP12(const std::uint8_t* s, std::uint64_t samples, unsigned shift, T* d)
{
    const std::uint64_t groups = samples / 2;
    for (std::uint64_t g = 0; g < groups; ++g, s += 3, d += 2) {
        const std::uint32_t b0 = s[0], b1 = s[1], b2 = s[2];
        d[0] = static_cast<T>((b0 | (b1 & 0x0Fu) << 8) >> shift);
        d[1] = static_cast<T>((b1 >> 4 | b2 << 4) >> shift);
    }
}

// Four bytes carry the upper 8 bits of a sample each, and the fifth holds the low bit pairs, first
// sample lowest. With s[0] = 0x80 and a fifth byte of 0x03, the first sample is 512 | 3 = 515.
template <typename T>
void UnpackG40(const std::uint8_t* s, std::uint64_t samples, unsigned shift, T* d)
{
    const std::uint64_t groups = samples / 4;
    for (std::uint64_t g = 0; g < groups; ++g, s += 5, d += 4) {
        const std::uint32_t low = s[4];
        d[0] = static_cast<T>((static_cast<std::uint32_t>(s[0]) << 2 | (low & 3u)) >> shift);
        d[1] = static_cast<T>((static_cast<std::uint32_t>(s[1]) << 2 | (low >> 2 & 3u)) >> shift);
        d[2] = static_cast<T>((static_cast<std::uint32_t>(s[2]) << 2 | (low >> 4 & 3u)) >> shift);
        d[3] = static_cast<T>((static_cast<std::uint32_t>(s[3]) << 2 | (low >> 6)) >> shift);
    }
}

// Two upper bytes come first, then one byte with both low nibbles: AB CD EF gives 0xABF and 0xCDE,
// unlike the order in UnpackP12.
template <typename T>
void UnpackG24(const std::uint8_t* s, std::uint64_t samples, unsigned shift, T* d)
{
    const std::uint64_t groups = samples / 2;
    for (std::uint64_t g = 0; g < groups; ++g, s += 3, d += 2) {
        const std::uint32_t low = s[2];
        d[0] = static_cast<T>((static_cast<std::uint32_t>(s[0]) << 4 | (low & 15u)) >> shift);
        d[1] = static_cast<T>((static_cast<std::uint32_t>(s[1]) << 4 | low >> 4) >> shift);
    }
}

// Three 10-bit samples fill one 32-bit word from the bottom, and the top two bits are ignored.
// Decode runs no remainder loop after this, so the sample count must be a multiple of three.
template <typename T>
void UnpackP32(const std::uint8_t* s, std::uint64_t samples, unsigned shift, T* d)
{
    const std::uint64_t pixels = samples / 3;
    for (std::uint64_t p = 0; p < pixels; ++p, s += 4, d += 3) {
        std::uint32_t word;
        std::memcpy(&word, s, 4);
        d[0] = static_cast<T>((word & 0x3FFu) >> shift);
        d[1] = static_cast<T>((word >> 10 & 0x3FFu) >> shift);
        d[2] = static_cast<T>((word >> 20 & 0x3FFu) >> shift);
    }
}

// Straight to 8 bits: only the bytes that hold the upper bits are read.
void PackedToBytes(Layout layout, const std::uint8_t* s, std::uint64_t samples, std::uint8_t* d)
{
    switch (layout) {
        case Layout::P10:
            for (std::uint64_t g = 0; g < samples / 4; ++g, s += 5, d += 4) {
                // The cast discards what s[1] << 6 pushes past bit 7, leaving its two lowest bits
                // as the top of the sample. The result equals the full 10-bit value shifted right
                // by 2.
                d[0] = static_cast<std::uint8_t>(s[0] >> 2 | s[1] << 6);
                d[1] = static_cast<std::uint8_t>(s[1] >> 4 | s[2] << 4);
                d[2] = static_cast<std::uint8_t>(s[2] >> 6 | s[3] << 2);
                d[3] = s[4];
            }
            break;
        case Layout::P12:
            for (std::uint64_t g = 0; g < samples / 2; ++g, s += 3, d += 2) {
                // For bytes AB CD EF this yields 0xDA and 0xEF, the same as 0xDAB and 0xEFC
                // shifted right by 4.
                d[0] = static_cast<std::uint8_t>(s[0] >> 4 | s[1] << 4);
                d[1] = s[2];
            }
            break;
        case Layout::G40:
            for (std::uint64_t g = 0; g < samples / 4; ++g, s += 5, d += 4) {
                // The upper 8 bits already stand in whole bytes, so the fifth byte with the low
                // bits is skipped.
                std::memcpy(d, s, 4);
            }
            break;
        case Layout::G24:
            for (std::uint64_t g = 0; g < samples / 2; ++g, s += 3, d += 2) {
                std::memcpy(d, s, 2);
            }
            break;
        default:
            break;
    }
}

template <typename T>
void Decode(const FormatInfo& format, const std::uint8_t* source, std::uint64_t samples, unsigned shift, T* destination)
{
    // Whole groups go through the unrolled loops; the rest, sample by sample.
    std::uint64_t done = 0;
    switch (format.layout) {
        case Layout::U8:
            // Copies one byte per sample with no shift or widening, which fits 8-bit output only.
            std::memcpy(destination, source, samples);
            return;
        case Layout::U16:
            UnpackWords(source, samples, MaxValue(format), shift, destination);
            return;
        case Layout::P10:
            UnpackP10(source, samples, shift, destination);
            done = samples / 4 * 4;
            break;
        case Layout::P12:
            UnpackP12(source, samples, shift, destination);
            done = samples / 2 * 2;
            break;
        case Layout::G40:
            UnpackG40(source, samples, shift, destination);
            done = samples / 4 * 4;
            break;
        case Layout::G24:
            UnpackG24(source, samples, shift, destination);
            done = samples / 2 * 2;
            break;
        case Layout::P32:
            UnpackP32(source, samples, shift, destination);
            done = samples;
            break;
    }
    // The unpackers advance their own copies of the pointers, so source is still the start and i
    // counts from there. Ten P10 samples leave done at 8, and samples 8 and 9 are read singly.
    for (std::uint64_t i = done; i < samples; ++i) {
        destination[i] = static_cast<T>(ReadSample(format, source, i) >> shift);
    }
}

}  // namespace

void DecodeSamples(const FormatInfo& format, const std::uint8_t* source, std::uint64_t samples, std::uint32_t workBits,
                   void* destination)
{
    // workBits must not exceed format.bits, since the subtraction is unsigned. Going from 12 bits
    // to 8 gives a shift of 4; equal depths give 0.
    const unsigned shift = format.bits - workBits;
    // U16 stays on the general path because its words need clamping first.
    if (workBits == 8 && format.layout != Layout::U8 && format.layout != Layout::U16 && format.layout != Layout::P32) {
        auto* bytes = static_cast<std::uint8_t*>(destination);
        PackedToBytes(format.layout, source, samples, bytes);
        const std::uint64_t perGroup = (format.layout == Layout::P10 || format.layout == Layout::G40) ? 4 : 2;
        for (std::uint64_t i = samples / perGroup * perGroup; i < samples; ++i) {
            bytes[i] = static_cast<std::uint8_t>(ReadSample(format, source, i) >> shift);
        }
    } else if (workBits == 8) {
        Decode(format, source, samples, shift, static_cast<std::uint8_t*>(destination));
    } else {
        Decode(format, source, samples, shift, static_cast<std::uint16_t*>(destination));
    }
}

// A decoded view lives in the calling thread's scratch slot, and the next request for that slot on
// the same thread may overwrite or free it. Views needed together take different slots, numbered 0
// to 2.
cv::Mat DecodedView(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format, std::uint32_t workBits,
                    unsigned scratchSlot)
{
    if (IsUnpacked(format) && workBits == format.bits) {
        return WrapPixels(image, format);
    }
    const std::uint64_t samples = image.width * image.height * format.channels;
    // Must agree with MatType and DecodeSamples: one byte at 8 bits, otherwise two. A 1920 x 1080
    // image with 3 channels at 10 bits needs 6220800 samples, or 12441600 bytes.
    const std::size_t bytes = static_cast<std::size_t>(samples) * (workBits == 8 ? 1 : 2);
    std::uint8_t* memory = Scratch(scratchSlot, bytes);
    DecodeSamples(format, image.data, samples, workBits, memory);
    return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), MatType(workBits, format.channels),
                   memory);
}

namespace {

// Samples go through memcpy because images over camera memory need not be aligned.
template <typename From, typename To>
void Shift(const void* source, void* destination, std::uint64_t samples, int shift)
{
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(destination);
    for (std::uint64_t i = 0; i < samples; ++i) {
        From v;
        std::memcpy(&v, s + i * sizeof(From), sizeof v);
        // A negative shift widens: 8 to 10 bits turns 255 into 1020, not 1023, as the new low bits
        // are zero. Narrowing does not clamp, so values must already fit the source depth.
        const To out = static_cast<To>(shift >= 0 ? v >> shift : v << -shift);
        std::memcpy(d + i * sizeof(To), &out, sizeof out);
    }
}

}  // namespace

void ChangeDepth(const void* source, std::uint32_t sourceBits, void* destination, std::uint32_t destinationBits,
                 std::uint64_t samples)
{
    const int shift = static_cast<int>(sourceBits) - static_cast<int>(destinationBits);
    if (sourceBits == 8 && destinationBits == 8) {
        // Unlike memcpy, this permits the two ranges to overlap.
        std::memmove(destination, source, samples);
    } else if (sourceBits == 8) {
        Shift<std::uint8_t, std::uint16_t>(source, destination, samples, shift);
    } else if (destinationBits == 8) {
        Shift<std::uint16_t, std::uint8_t>(source, destination, samples, shift);
    } else {
        // Equal depths above 8 also come here, with a shift of 0 that amounts to a copy.
        Shift<std::uint16_t, std::uint16_t>(source, destination, samples, shift);
    }
}

}  // namespace kestrel_ipl
