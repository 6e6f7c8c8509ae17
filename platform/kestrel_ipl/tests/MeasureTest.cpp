#include <gtest/gtest.h>

#include <numeric>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

struct HistogramDeleter {
    void operator()(KESTREL_IPL_HISTOGRAM h) const { KESTREL_IPL_Histogram_Destruct(h); }
};
using HistogramPtr = std::unique_ptr<std::remove_pointer_t<KESTREL_IPL_HISTOGRAM>, HistogramDeleter>;

struct LineDeleter {
    void operator()(KESTREL_IPL_PIXEL_LINE l) const { KESTREL_IPL_PixelLine_Destruct(l); }
};
using LinePtr = std::unique_ptr<std::remove_pointer_t<KESTREL_IPL_PIXEL_LINE>, LineDeleter>;

HistogramPtr MakeHistogram(const ImagePtr& image)
{
    KESTREL_IPL_HISTOGRAM h = nullptr;
    EXPECT_EQ(KESTREL_IPL_Histogram_Construct(image.get(), &h), 0) << LastErrorText();
    return HistogramPtr(h);
}

std::vector<std::uint64_t> Bins(const HistogramPtr& h, std::uint64_t channel)
{
    std::uint64_t count = 0;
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

}  // namespace

TEST(KestrelIplHistogram, BinsSumToThePixelCount)
{
    const struct {
        std::uint32_t format;
        std::uint64_t width, height, channels, bins;
    } cases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_MONO8, 33, 7, 1, 256}, {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12, 8, 6, 1, 4096},
        {KESTREL_IPL_PIXEL_FORMAT_RGB8, 5, 5, 3, 256},   {KESTREL_IPL_PIXEL_FORMAT_BGR10, 4, 3, 3, 1024},
        {KESTREL_IPL_PIXEL_FORMAT_RGBA8, 3, 3, 4, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.format);
        ImagePtr image = MakeImage(c.format, c.width, c.height);
        const auto samples =
            RandomSamples(c.width * c.height * c.channels, static_cast<unsigned>(Describe(c.format).bits), c.format);
        std::size_t i = 0;
        Fill(image, [&](std::uint64_t, std::uint64_t, std::uint64_t) { return samples[i++]; });
        HistogramPtr h = MakeHistogram(image);
        std::uint64_t channels = 0;
        std::uint32_t format = 0;
        ASSERT_EQ(KESTREL_IPL_Histogram_GetNumChannels(h.get(), &channels), 0);
        ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelFormat(h.get(), &format), 0);
        EXPECT_EQ(format, c.format);
        ASSERT_EQ(channels, c.channels);
        for (std::uint64_t ch = 0; ch < channels; ++ch) {
            const std::vector<std::uint64_t> bins = Bins(h, ch);
            ASSERT_EQ(bins.size(), c.bins);
            std::uint64_t count = 0, sum = 0, expectedSum = 0;
            ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelCount(h.get(), ch, &count), 0);
            ASSERT_EQ(KESTREL_IPL_Histogram_GetPixelSum(h.get(), ch, &sum), 0);
            EXPECT_EQ(std::accumulate(bins.begin(), bins.end(), std::uint64_t(0)), c.width * c.height);
            EXPECT_EQ(count, c.width * c.height);
            std::vector<std::uint64_t> expectedBins(c.bins, 0);
            for (std::size_t s = ch; s < samples.size(); s += c.channels) {
                expectedSum += samples[s];
                ++expectedBins[samples[s]];
            }
            EXPECT_EQ(sum, expectedSum);
            EXPECT_EQ(bins, expectedBins);
        }
        std::uint64_t sum = 0;
        EXPECT_EQ(KESTREL_IPL_Histogram_GetPixelSum(h.get(), channels, &sum), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
        std::vector<std::uint64_t> tooSmall(c.bins - 1);
        std::uint64_t capacity = tooSmall.size();
        EXPECT_EQ(KESTREL_IPL_Histogram_GetBins(h.get(), 0, tooSmall.data(), &capacity),
                  KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL);
    }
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
    EXPECT_EQ(Bins(h, 0)[4095], 1ull << 20);
}

TEST(KestrelIplHistogram, PackedImagesCountTheirSamples)
{
    const std::vector<std::uint32_t> samples = {0, 1023, 512, 512, 7};
    std::vector<std::uint8_t> bytes = Pack(Packing::G40, samples);
    KESTREL_IPL_IMAGE handle = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO10G40QVR, bytes.data(), bytes.size(),
                                                    5, 1, &handle),
              0);
    ImagePtr image(handle);
    const std::vector<std::uint64_t> bins = Bins(MakeHistogram(image), 0);
    ASSERT_EQ(bins.size(), 1024u);
    EXPECT_EQ(bins[512], 2u);
    EXPECT_EQ(bins[1023], 1u);
    EXPECT_EQ(bins[7], 1u);
}

TEST(KestrelIplPixelLine, ReadsRowsAndColumnsUpToTheLast)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_RGB12, 5, 3);
    const auto value = [](std::uint64_t x, std::uint64_t y, std::uint64_t c) {
        return static_cast<std::uint32_t>(1000 * c + 10 * y + x);
    };
    Fill(image, value);
    const struct {
        std::uint32_t orientation;
        std::uint64_t index, length;
    } cases[] = {{0, 0, 5}, {0, 2, 5}, {1, 0, 3}, {1, 4, 3}};
    for (const auto& c : cases) {
        KESTREL_IPL_PIXEL_LINE handle = nullptr;
        ASSERT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), c.orientation, c.index, &handle), 0) << LastErrorText();
        LinePtr line(handle);
        std::uint64_t coordinate = 0, channels = 0;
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
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 0, 3, &line), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 1, 5, &line), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 0, ~std::uint64_t(0), &line),
              KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Construct(image.get(), 2, 0, &line), KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(line, nullptr);
    ImagePtr packed = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO12P, 3, 3);
    ASSERT_EQ(KESTREL_IPL_PixelLine_Construct(packed.get(), 1, 2, &line), 0);
    LinePtr owned(line);
    std::uint64_t channels = 0;
    ASSERT_EQ(KESTREL_IPL_PixelLine_GetNumChannels(line, &channels), 0);
    EXPECT_EQ(KESTREL_IPL_PixelLine_GetValues(line, channels, nullptr, &channels),
              KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
}
