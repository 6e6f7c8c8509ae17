/*
 * Gives the tests their images, sample access and reference data. Describe asks the library for a
 * format's layout, and Fill, Sample and AllSamples use that layout to find each sample as one byte
 * or one 16-bit word. Bit-packed data takes another path: PackingOf picks a layout and Pack builds
 * the bytes without calling the library, so its unpacking can be checked independently. Failures
 * to describe a format, construct an image or locate a pixel throw, which GoogleTest reports as a
 * failure of the running test.
 */
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace kestrel_ipl_test {

Format Describe(std::uint32_t code)
{
    Format format{code, 0, 0, 0};
    if (KESTREL_IPL_PixelFormat_GetNumChannels(code, &format.channels) != 0 ||
        KESTREL_IPL_PixelFormat_GetBitsPerChannel(code, &format.bits) != 0) {
        throw std::runtime_error("unknown format in a test");
    }
    // Byte-aligned formats have a whole number of bytes per pixel at every count.
    std::uint64_t one = 0, three = 0;
    // Three pixels take three times the storage of one only if no pixel shares a byte. RGB8 gives
    // 9 == 3 * 3, so pixelBytes is 3. Packed 12-bit pixels rounded up to whole bytes take 2 for
    // one but 5 for three, not 6, so it is 0.
    KESTREL_IPL_PixelFormat_GetStorageSize(code, 1, &one);
    KESTREL_IPL_PixelFormat_GetStorageSize(code, 3, &three);
    format.pixelBytes = three == 3 * one ? one : 0;
    return format;
}

const std::vector<std::uint32_t>& AllFormats()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<std::uint32_t> formats = {
        0x01080001, 0x01100003, 0x01100005, 0x010A0046, 0x010C0047, 0x01080008, 0x01080009, 0x0108000A, 0x0108000B,
        0x0110000C, 0x0110000D, 0x0110000E, 0x0110000F, 0x01100010, 0x01100011, 0x01100012, 0x01100013, 0x010A0052,
        0x010A0054, 0x010A0056, 0x010A0058, 0x010C0053, 0x010C0055, 0x010C0057, 0x010C0059, 0x02180014, 0x02180015,
        0x02200016, 0x02200017, 0x02300018, 0x02300019, 0x0230001A, 0x0230001B, 0x0220001D, 0x0220001E, 0x0240004C,
        0x0240004E, 0x0240005F, 0x02400061, 0x40000001, 0x40000002, 0x40000003, 0x40000004, 0x4000000F, 0x40000011,
        0x40000012, 0x40000013, 0x40000014, 0x4000001F,
    };
    return formats;
}

std::vector<std::uint32_t> SupportedOutputs(KESTREL_IPL_IMAGE_CONVERTER converter, std::uint32_t input)
{
    std::uint64_t count = 0;
    EXPECT_EQ(KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter, input, nullptr, &count), 0);
    std::vector<std::uint32_t> formats(count);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter, input, formats.data(), &count), 0);
    return formats;
}

std::string LastErrorText()
{
    std::int32_t code = 0;
    std::uint64_t size = 0;
    // The null buffer asks only for the size, and the second call then copies the text into a
    // string of that size.
    if (KESTREL_IPL_GetLastError(&code, nullptr, &size) != 0) {
        return "<query failed>";
    }
    std::string text(size, '\0');
    if (KESTREL_IPL_GetLastError(&code, text.data(), &size) != 0) {
        return "<query failed>";
    }
    // Cuts the string at the first NUL, so a terminator or unused space counted in the size does
    // not end up in the text. c_str() is always terminated, which keeps strlen inside the string.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::int32_t LastErrorCode()
{
    std::int32_t code = 0;
    std::uint64_t size = 0;
    KESTREL_IPL_GetLastError(&code, nullptr, &size);
    return code;
}

ImagePtr MakeImage(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height)
{
    KESTREL_IPL_IMAGE image = nullptr;
    // The error text is read straight after the failure, before another library call on this
    // thread can replace it. The pixels are not written here, so callers set those they depend on.
    if (KESTREL_IPL_Image_Construct(pixelFormat, width, height, &image) != 0) {
        throw std::runtime_error("Image_Construct failed: " + LastErrorText());
    }
    return ImagePtr(image);
}

namespace {

// Needs an unpacked format, since it steps whole bytes or words from the pixel: channel 2 of a
// 12-bit format is 4 bytes in. The channel is not checked against the format.
std::uint8_t* SampleAddress(const ImagePtr& image, std::uint64_t x, std::uint64_t y, std::uint64_t channel)
{
    std::uint32_t code = PixelFormatOf(image);
    const Format format = Describe(code);
    std::uint8_t* pixel = nullptr;
    // Asking for each pixel's address keeps assumptions about the distance between rows out of
    // these helpers.
    if (KESTREL_IPL_Image_GetPixelPointer(image.get(), x, y, &pixel) != 0) {
        throw std::runtime_error("GetPixelPointer failed: " + LastErrorText());
    }
    return pixel + channel * (format.bits == 8 ? 1 : 2);
}

}  // namespace

// Calls sample exactly once per sample, rows first and channels fastest. Callbacks that count
// through a list depend on this order, and AllSamples reads back in the same one.
void Fill(const ImagePtr& image, const SampleFunction& sample)
{
    const Format format = Describe(PixelFormatOf(image));
    for (std::uint64_t y = 0; y < HeightOf(image); ++y) {
        for (std::uint64_t x = 0; x < WidthOf(image); ++x) {
            for (std::uint64_t c = 0; c < format.channels; ++c) {
                std::uint8_t* at = SampleAddress(image, x, y, c);
                const std::uint32_t value = sample(x, y, c);
                if (format.bits == 8) {
                    *at = static_cast<std::uint8_t>(value);
                } else {
                    // The value is cut to 16 bits but not to the format's depth, so a 12-bit image
                    // can be given 0xFFFF. The histogram test needs this to store values above the
                    // maximum.
                    const std::uint16_t word = static_cast<std::uint16_t>(value);
                    std::memcpy(at, &word, 2);
                }
            }
        }
    }
}

std::uint32_t Sample(const ImagePtr& image, std::uint64_t x, std::uint64_t y, std::uint64_t channel)
{
    const Format format = Describe(PixelFormatOf(image));
    const std::uint8_t* at = SampleAddress(image, x, y, channel);
    if (format.bits == 8) {
        return *at;
    }
    std::uint16_t word;
    // Copying the two bytes avoids reading through a cast pointer, which would need suitable
    // alignment.
    std::memcpy(&word, at, 2);
    return word;
}

std::vector<std::uint32_t> AllSamples(const ImagePtr& image)
{
    const Format format = Describe(PixelFormatOf(image));
    std::vector<std::uint32_t> samples;
    for (std::uint64_t y = 0; y < HeightOf(image); ++y) {
        for (std::uint64_t x = 0; x < WidthOf(image); ++x) {
            for (std::uint64_t c = 0; c < format.channels; ++c) {
                samples.push_back(Sample(image, x, y, c));
            }
        }
    }
    return samples;
}

std::uint32_t PixelFormatOf(const ImagePtr& image)
{
    std::uint32_t code = 0;
    KESTREL_IPL_Image_GetPixelFormat(image.get(), &code);
    return code;
}

std::uint64_t WidthOf(const ImagePtr& image)
{
    std::uint64_t width = 0;
    KESTREL_IPL_Image_GetWidth(image.get(), &width);
    return width;
}

std::uint64_t HeightOf(const ImagePtr& image)
{
    std::uint64_t height = 0;
    KESTREL_IPL_Image_GetHeight(image.get(), &height);
    return height;
}

std::vector<std::uint8_t> Pack(Packing packing, const std::vector<std::uint32_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    // Bits are numbered from the lowest bit of byte 0. The buffer grows on demand, but each layout
    // sizes it first, because trailing zero bits never reach this function and their bytes would
    // be lost.
    const auto setBit = [&bytes](std::uint64_t bit) {
        if (bytes.size() <= bit / 8) {
            bytes.resize(bit / 8 + 1, 0);
        }
        bytes[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    };
    switch (packing) {
        case Packing::P10:
        case Packing::P12: {
            // One LSB-first bit stream: bit b of sample i is stream bit i * bits + b.
            const unsigned bits = packing == Packing::P10 ? 10 : 12;
            // Rounds up to whole bytes: three 10-bit samples make 30 bits and take 4 bytes. Bit 0
            // of sample 1 is then stream bit 10, which is bit 2 of byte 1.
            bytes.assign((samples.size() * bits + 7) / 8, 0);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                for (unsigned b = 0; b < bits; ++b) {
                    if (samples[i] >> b & 1u) {
                        setBit(i * bits + b);
                    }
                }
            }
            break;
        }
        case Packing::G40:
        case Packing::G24: {
            // Groups: the upper 8 bits of each pixel, then one byte of the remainders, first pixel lowest.
            const unsigned perGroup = packing == Packing::G40 ? 4 : 2;
            const unsigned lowBits = packing == Packing::G40 ? 2 : 4;
            // A partly filled last group still takes its full size, with zeros for the absent
            // pixels: five G40 samples make two groups of 5 bytes.
            const std::size_t groups = (samples.size() + perGroup - 1) / perGroup;
            bytes.assign(groups * (perGroup + 1), 0);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const std::size_t group = i / perGroup;
                const unsigned k = i % perGroup;
                std::uint8_t* g = &bytes[group * (perGroup + 1)];
                g[k] = static_cast<std::uint8_t>(samples[i] >> lowBits);
                // For G40, 1023 as the second pixel (k = 1) stores 255 in g[1] and its low two
                // bits, 3, shifted by 2 as 0x0C in g[4]. The OR keeps what the group's earlier
                // pixels put there.
                g[perGroup] |= static_cast<std::uint8_t>((samples[i] & ((1u << lowBits) - 1)) << (k * lowBits));
            }
            break;
        }
        case Packing::P32:
            // Three 10-bit components to a little-endian 32-bit word, the first lowest.
            bytes.assign((samples.size() + 2) / 3 * 4, 0);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                for (unsigned b = 0; b < 10; ++b) {
                    if (samples[i] >> b & 1u) {
                        // Sample 4 is component 1 of word 1, so it starts at bit 32 + 10 = 42,
                        // which is bit 2 of byte 5. The top two bits of each word stay zero.
                        setBit(i / 3 * 32 + i % 3 * 10 + b);
                    }
                }
            }
            break;
    }
    return bytes;
}

// Meaningful only for packed formats. An unpacked code also gets an answer, so callers have to
// rule those out first, as ImageOfSamples does.
Packing PackingOf(std::uint32_t code)
{
    const Format format = Describe(code);
    if (format.channels == 3) {
        return Packing::P32;
    }
    // The vendor's own codes are the grouped layouts.
    if (code >> 24 == 0x40) {
        return format.bits == 10 ? Packing::G40 : Packing::G24;
    }
    return format.bits == 10 ? Packing::P10 : Packing::P12;
}

std::vector<std::uint32_t> RandomSamples(std::size_t count, unsigned bits, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    // bits must be below 32 for the shift to be defined. The standard fixes the generator's
    // sequence but not how the distribution maps it, so samples repeat with one standard library
    // but may differ with another.
    std::uniform_int_distribution<std::uint32_t> distribution(0, (1u << bits) - 1);
    std::vector<std::uint32_t> samples(count);
    for (auto& s : samples) {
        s = distribution(generator);
    }
    return samples;
}

}  // namespace kestrel_ipl_test
