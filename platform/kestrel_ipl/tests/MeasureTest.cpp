/*
 * Checks histograms and pixel lines against values the tests work out themselves. Images are built
 * from known samples, either written through Fill or packed into bytes and handed to the library,
 * then measured through handles queried one channel at a time. Arrays are read in two calls: a
 * null array asks for the element count, and a second call fills an array of that size. Owning
 * pointers hold the measurement handles, so an ASSERT that leaves a test early still releases
 * them.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

// Lets a unique_ptr own a histogram. The pointer skips its deleter when it is null, so a
// construction that left the handle null gives nothing to destroy.
struct HistogramDeleter {
    void operator()(KESTREL_IPL_HISTOGRAM h) const { KESTREL_IPL_Histogram_Destruct(h); }
};
using HistogramPtr = std::unique_ptr<std::remove_pointer_t<KESTREL_IPL_HISTOGRAM>, HistogramDeleter>;

struct LineDeleter {
    void operator()(KESTREL_IPL_PIXEL_LINE l) const { KESTREL_IPL_PixelLine_Destruct(l); }
};
using LinePtr = std::unique_ptr<std::remove_pointer_t<KESTREL_IPL_PIXEL_LINE>, LineDeleter>;

// Reports a failed construction with the library's error text but does not stop the test, since a
// function that returns a value can only use EXPECT.
HistogramPtr MakeHistogram(const ImagePtr& image)
{
    KESTREL_IPL_HISTOGRAM h = nullptr;
    EXPECT_EQ(KESTREL_IPL_Histogram_Construct(image.get(), &h), 0) << LastErrorText();
    return HistogramPtr(h);
}

std::vector<std::uint64_t> Bins(const HistogramPtr& h, std::uint64_t channel)
{
    std::uint64_t count = 0;
    // The count goes in both directions: this call receives the number of bins, and the next
    // passes it back as the capacity of the array. An 8-bit channel has 256 bins, a 10-bit one
    // 1024.
    EXPECT_EQ(KESTREL_IPL_Histogram_GetBins(h.get(), channel, nullptr, &count), 0);
    std::vector<std::uint64_t> bins(count);
    EXPECT_EQ(KESTREL_IPL_Histogram_GetBins(h.get(), channel, bins.data(), &count), 0);
    return bins;
}

std::vector<std::uint32_t> Values(const LinePtr& line, std::uint64_t channel)
{
    std::uint64_t count = 0;
    EXPECT_EQ(KESTREL_IPL_PixelLine_GetValues(line.get(), channel, nullptr, &count), 0);
    std::vector<std::uint32_t> values(count);
    EXPECT_EQ(KESTREL_IPL_PixelLine_GetValues(line.get(), channel, values.data(), &count), 0);
    return values;
}

// One byte or one 16-bit word per sample; RGB10p32 is byte-aligned but still packed.
bool IsUnpacked(std::uint32_t code)
{
    const Format format = Describe(code);
    // RGB12 takes 6 bytes, 3 * 2, and is unpacked. RGB10p32 takes 4 bytes where 6 would be needed,
    // and bit-packed formats have pixelBytes 0, so both come out as packed.
    return format.pixelBytes == format.channels * (format.bits == 8 ? 1 : 2);
}

// An image of the format holding these samples, packed where the format packs them.
ImagePtr ImageOfSamples(std::uint32_t code, std::uint64_t width, std::uint64_t height,
                        const std::vector<std::uint32_t>& samples)
{
    if (IsUnpacked(code)) {
        ImagePtr image = MakeImage(code, width, height);
        // Samples must be in Fill's order, rows first and channels fastest, with at least width *
        // height * channels of them, because the callback indexes without a check.
        std::size_t i = 0;
        Fill(image, [&](std::uint64_t, std::uint64_t, std::uint64_t) { return samples[i++]; });
        return image;
    }
    // Declared before the image built on it, so on return that image is destroyed first, while the
    // buffer still exists.
    std::vector<std::uint8_t> bytes = Pack(PackingOf(code), samples);
    KESTREL_IPL_IMAGE handle = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(code, bytes.data(), bytes.size(), width, height, &handle), 0)
        << LastErrorText();
    // The bytes go when this returns: hand out a copy that owns its pixels.
    ImagePtr foreign(handle);
    KESTREL_IPL_IMAGE copy = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_Clone(foreign.get(), &copy), 0) << LastErrorText();
    return ImagePtr(copy);
}

}  // namespace

// Every format against a plain count of its samples, at sizes that end inside and on the
// counting kernels' steps, with runs of equal values and, in 16-bit words, values above the
// format's maximum, which count as the maximum.
TEST(KestrelIplHistogram, EveryFormatMatchesAPlainCount)
{
    const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{1, 1}, {29, 5}, {48, 4}};
    for (const std::uint32_t code : AllFormats()) {
        const Format format = Describe(code);
        const std::uint32_t maxValue = (1u << format.bits) - 1u;
        // Only these formats have spare bits above the maximum. An 8-bit sample fills its byte and
        // a packed one fills its bits, so neither can hold a value that is too large.
        const bool words = IsUnpacked(code) && format.bits > 8;
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message() << std::hex << code << std::dec << " " << width << "x" << height);
            std::vector<std::uint32_t> samples =
                RandomSamples(width * height * format.channels, static_cast<unsigned>(format.bits), code);
            // Copies the middle sample over the third quarter: with 145 samples, indexes 72 to 107
            // all get the value of sample 72. With a single sample the range is empty.
            for (std::size_t i = samples.size() / 2; i < samples.size() * 3 / 4; ++i) {
                samples[i] = samples[samples.size() / 2];
            }
            if (words) {
                // The values fall from 0xFFFF by the index, so at these sizes they stay far above
                // a 12-bit maximum of 4095. A step of 7 shares no factor with 3 or 4 channels, so
                // on the larger images each channel gets some.
                for (std::size_t i = 0; i < samples.size(); i += 7) {
                    samples[i] = 0xFFFFu - static_cast<std::uint32_t>(i);
                }
            }
            ImagePtr image = ImageOfSamples(code, width, height, samples);
            HistogramPtr h = MakeHistogram(image);
            std::uint64_t channels = 0;
            std::uint32_t histogramFormat = 0;
            ASSERT_EQ(KESTREL_IPL_Histogram_GetNumChannels(h.get(), &channels), 0);
            ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelFormat(h.get(), &histogramFormat), 0);
            EXPECT_EQ(histogramFormat, code);
            ASSERT_EQ(channels, format.channels);
            for (std::uint64_t ch = 0; ch < channels; ++ch) {
                // One bin for each possible value, with the value as the index, so maxValue itself
                // needs the extra element.
                std::vector<std::uint64_t> expectedBins(maxValue + 1, 0);
                std::uint64_t expectedSum = 0;
                // Samples are interleaved: channel 1 of a three-channel image is at indexes 1, 4,
                // 7 and so on.
                for (std::size_t s = ch; s < samples.size(); s += channels) {
                    // The clamped value goes into the sum as well as the bin, so 0xFFFF in a
                    // 12-bit image adds 4095 to the sum.
                    const std::uint32_t value = std::min(samples[s], maxValue);
                    expectedSum += value;
                    ++expectedBins[value];
                }
                std::uint64_t count = 0, sum = 0;
                ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelCount(h.get(), ch, &count), 0);
                ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelSum(h.get(), ch, &sum), 0);
                // The count is per channel, so it equals the number of pixels and not of samples.
                EXPECT_EQ(count, width * height);
                EXPECT_EQ(sum, expectedSum);
                EXPECT_EQ(Bins(h, ch), expectedBins);
            }
        }
    }
}

TEST(KestrelIplHistogram, RefusesChannelsItDoesNotHaveAndShortArrays)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_RGB8, 5, 5);
    Fill(image,
         [](std::uint64_t x, std::uint64_t y, std::uint64_t c) { return static_cast<std::uint32_t>(x + y + c); });
    HistogramPtr h = MakeHistogram(image);
    std::uint64_t sum = 0;
    // RGB8 has channels 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(KESTREL_IPL_Histogram_GetPixelSum(h.get(), 3, &sum), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    std::vector<std::uint64_t> tooSmall(255);
    std::uint64_t capacity = tooSmall.size();
    EXPECT_EQ(KESTREL_IPL_Histogram_GetBins(h.get(), 0, tooSmall.data(), &capacity),
              KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL);
    // The refused call still reports the size it needs through the capacity, so a caller can
    // allocate that and try again.
    EXPECT_EQ(capacity, 256u);
}

TEST(KestrelIplHistogram, LargeDeepSumsKeepAllSixtyFourBits)
{
    // 2^20 white 12-bit pixels sum to 4095 * 2^20, well past 32 bits.
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO12, 1024, 1024);
    Fill(image, [](std::uint64_t, std::uint64_t, std::uint64_t) { return 4095u; });
    HistogramPtr h = MakeHistogram(image);
    std::uint64_t sum = 0;
    ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelSum(h.get(), 0, &sum), 0);
    EXPECT_EQ(sum, 4095ull << 20);
    // Every pixel has the top value, so the last bin holds the whole image: 1024 * 1024 = 2^20.
    EXPECT_EQ(Bins(h, 0)[4095], 1ull << 20);
}

TEST(KestrelIplHistogram, PackedImagesCountTheirSamples)
{
    // Five samples fill one group of four and start a second, so Pack returns 10 bytes. The 7 is
    // alone in the second group, and its bin shows that a partly filled group is read.
    const std::vector<std::uint32_t> samples = {0, 1023, 512, 512, 7};
    std::vector<std::uint8_t> bytes = Pack(Packing::G40, samples);
    KESTREL_IPL_IMAGE handle = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO10G40QVR, bytes.data(), bytes.size(),
                                                    5, 1, &handle),
              0);
    ImagePtr image(handle);
    // The temporary histogram lives until the end of this statement, and Bins returns a vector of
    // its own, so nothing refers to the destroyed handle.
    const std::vector<std::uint64_t> bins = Bins(MakeHistogram(image), 0);
    ASSERT_EQ(bins.size(), 1024u);
    EXPECT_EQ(bins[512], 2u);
    EXPECT_EQ(bins[1023], 1u);
    EXPECT_EQ(bins[7], 1u);
}

TEST(KestrelIplPixelLine, ReadsRowsAndColumnsUpToTheLast)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_RGB12, 5, 3);
    // Each position and channel gets its own value within 12 bits: pixel (4, 2) in channel 2 holds
    // 2000 + 20 + 4 = 2024. A mixed-up row, column or channel therefore gives a wrong number.
    const auto value = [](std::uint64_t x, std::uint64_t y, std::uint64_t c) {
        return static_cast<std::uint32_t>(1000 * c + 10 * y + x);
    };
    Fill(image, value);
    // Orientation 0 is a row, with y as the index and the width as its length; 1 is a column, with
    // x as the index and the height as its length. Each is tried at its first and last index.
    const struct {
        std::uint32_t orientation;
        std::uint64_t index, length;
    } cases[] = {{0, 0, 5}, {0, 2, 5}, {1, 0, 3}, {1, 4, 3}};
    for (const auto& c : cases) {
        KESTREL_IPL_PIXEL_LINE handle = nullptr;
        ASSERT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), c.orientation, c.index, &handle), 0) << LastErrorText();
        LinePtr line(handle);
        std::uint64_t coordinate = 0, channels = 0;
        // Starts at 9, which is neither orientation, so an output left unwritten cannot pass as
        // row 0.
        std::uint32_t orientation = 9, format = 0;
        ASSERT_EQ(KESTREL_IPL_PixelLine_GetCoordinate(handle, &coordinate), 0);
        ASSERT_EQ(KESTREL_IPL_PixelLine_GetOrientation(handle, &orientation), 0);
        ASSERT_EQ(KESTREL_IPL_PixelLine_GetPixelFormat(handle, &format), 0);
        ASSERT_EQ(KESTREL_IPL_PixelLine_GetNumChannels(handle, &channels), 0);
        EXPECT_EQ(coordinate, c.index);
        EXPECT_EQ(orientation, c.orientation);
        EXPECT_EQ(format, KESTREL_IPL_PIXEL_FORMAT_RGB12);
        ASSERT_EQ(channels, 3u);
        for (std::uint64_t ch = 0; ch < 3; ++ch) {
            const std::vector<std::uint32_t> values = Values(line, ch);
            ASSERT_EQ(values.size(), c.length);
            for (std::uint64_t i = 0; i < c.length; ++i) {
                const std::uint32_t expected = c.orientation == 0 ? value(i, c.index, ch) : value(c.index, i, ch);
                EXPECT_EQ(values[i], expected);
            }
        }
    }
}

TEST(KestrelIplPixelLine, RefusesIndexesOutsideTheImageAndUnknownOrientations)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO8, 5, 3);
    KESTREL_IPL_PIXEL_LINE line = nullptr;
    // The image is 5 wide and 3 high, so row 3 and column 5 are the first indexes outside it.
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 0, 3, &line), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 1, 5, &line), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    // The largest 64-bit index wraps to 0 when one is added, so a bounds check that adds before
    // comparing would let it through.
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 0, ~std::uint64_t(0), &line),
              KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 2, 0, &line), KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    // The refused calls must leave the output handle as it was.
    EXPECT_EQ(line, nullptr);
    ImagePtr packed = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO12P, 3, 3);
    ASSERT_EQ(KESTREL_IPL_PixelLine_Construct(packed.get(), 1, 2, &line), 0);
    LinePtr owned(line);
    std::uint64_t channels = 0;
    ASSERT_EQ(KESTREL_IPL_PixelLine_GetNumChannels(line, &channels), 0);
    // The channel count is one past the last valid channel. The same variable also serves as the
    // count output, since its value has already been taken as the channel argument.
    EXPECT_EQ(KESTREL_IPL_PixelLine_GetValues(line, channels, nullptr, &channels),
              KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
}
