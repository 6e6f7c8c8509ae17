#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel_ipl/kestrel_ipl.h"

namespace kestrel_ipl_test {

struct ImageDeleter {
    void operator()(KESTREL_IPL_IMAGE image) const { KESTREL_IPL_Image_Destruct(image); }
};
using ImagePtr = std::unique_ptr<std::remove_pointer_t<KESTREL_IPL_IMAGE>, ImageDeleter>;

struct Format {
    std::uint32_t code;
    std::uint64_t channels;
    std::uint64_t bits;
    std::uint64_t pixelBytes;  // 0 for bit-packed formats
};
Format Describe(std::uint32_t code);

// Every named code except Invalid.
const std::vector<std::uint32_t>& AllFormats();

// The converter's output formats for that input, in the two-call protocol.
std::vector<std::uint32_t> SupportedOutputs(KESTREL_IPL_IMAGE_CONVERTER converter, std::uint32_t input);

std::string LastErrorText();
std::int32_t LastErrorCode();

ImagePtr MakeImage(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height);

// Sample access for byte-aligned unpacked images (one byte or one 16-bit word per sample).
using SampleFunction = std::function<std::uint32_t(std::uint64_t x, std::uint64_t y, std::uint64_t channel)>;
void Fill(const ImagePtr& image, const SampleFunction& sample);
std::uint32_t Sample(const ImagePtr& image, std::uint64_t x, std::uint64_t y, std::uint64_t channel);
std::vector<std::uint32_t> AllSamples(const ImagePtr& image);

std::uint32_t PixelFormatOf(const ImagePtr& image);
std::uint64_t WidthOf(const ImagePtr& image);
std::uint64_t HeightOf(const ImagePtr& image);

// Reference packers written straight from the layout descriptions, bit by bit.
enum class Packing { P10, P12, G40, G24, P32 };
// How a bit-packed format stores its samples.
Packing PackingOf(std::uint32_t code);
std::vector<std::uint8_t> Pack(Packing packing, const std::vector<std::uint32_t>& samples);

// Deterministic pseudo-random samples below 2^bits.
std::vector<std::uint32_t> RandomSamples(std::size_t count, unsigned bits, std::uint32_t seed);

}  // namespace kestrel_ipl_test
