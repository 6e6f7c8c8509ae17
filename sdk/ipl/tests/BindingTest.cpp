#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/Histogram.h"
#include "kestrel/ipl/HostGain.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageTransformer.h"
#include "kestrel/ipl/PixelLine.h"

namespace ipl = kestrel::ipl;

namespace {

constexpr std::uint32_t kMono8 = 0x01080001u;
constexpr std::uint32_t kBayerRG8 = 0x01080009u;
constexpr std::uint32_t kBayerGR8 = 0x01080008u;
constexpr std::uint32_t kRGB8 = 0x02180014u;

}  // namespace

TEST(IplImage, EmptyMovedAndCloned)
{
    ipl::Image empty;
    EXPECT_EQ(empty.PixelFormat(), 0u);
    EXPECT_EQ(empty.Width(), 0u);
    EXPECT_EQ(empty.Height(), 0u);

    ipl::Image image(kMono8, 3, 2);
    image.Data()[5] = 42;
    ipl::Image moved(std::move(image));
    EXPECT_EQ(image.Handle(), nullptr);
    EXPECT_THROW(image.Width(), ipl::InvalidHandleException);
    ipl::Image clone = moved.Clone();
    moved.Data()[5] = 7;
    EXPECT_EQ(*clone.PixelPointer(2, 1), 42);
    moved = std::move(clone);
    EXPECT_EQ(*moved.PixelPointer(2, 1), 42);
}

TEST(IplConverter, ConvertsAndListsOutputs)
{
    ipl::ImageConverter converter;
    const std::vector<std::uint32_t> outputs = converter.SupportedOutputPixelFormats(kBayerRG8);
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), kRGB8), outputs.end());
    EXPECT_TRUE(converter.SupportedOutputPixelFormats(0x01080002u).empty());

    ipl::Image mosaic(kBayerRG8, 4, 4);
    std::fill(mosaic.Data(), mosaic.Data() + 16, 90);
    const ipl::Image rgb = converter.Convert(mosaic, kRGB8);
    EXPECT_EQ(rgb.PixelFormat(), kRGB8);
    EXPECT_EQ(ipl::PixelFormat(kRGB8).StorageSize(1), 3u);
    EXPECT_EQ(rgb.PixelPointer(3, 3)[2], 90);
    EXPECT_THROW(converter.Convert(mosaic, 0x010A0046u), ipl::Exception);

    ipl::ImageConverter moved(std::move(converter));
    EXPECT_EQ(moved.Convert(mosaic, kMono8).PixelFormat(), kMono8);
}

TEST(IplTransformer, ReportsTheTransformedImage)
{
    ipl::ImageTransformer transformer;
    ipl::Image probe(kBayerRG8, 6, 4);
    transformer.MirrorLeftRightInPlace(probe);
    EXPECT_EQ(ipl::PixelFormatName(probe.PixelFormat()).substr(0, 7), "BayerGR");
    transformer.RotateInPlace(probe, 90);
    EXPECT_EQ(probe.Width(), 4u);
    EXPECT_EQ(probe.Height(), 6u);
    EXPECT_EQ(probe.PixelFormat(), 0x0108000Bu);  // BayerBG8
    EXPECT_THROW(transformer.RotateInPlace(probe, 45), ipl::InvalidArgumentException);
    ipl::ImageTransformer other;
    other = std::move(transformer);
    other.MirrorUpDownLeftRightInPlace(probe);
    EXPECT_EQ(probe.PixelFormat(), kBayerRG8);
}

TEST(IplHistogram, ChannelsCarryBinsSumsAndCounts)
{
    ipl::Image image(kRGB8, 5, 4);
    for (int i = 0; i < 60; ++i) {
        image.Data()[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i % 3);
    }
    const ipl::Histogram histogram(image);
    EXPECT_EQ(histogram.PixelFormat(), kRGB8);
    const std::vector<ipl::Histogram::ChannelData> channels = histogram.Channels();
    ASSERT_EQ(channels.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
        const auto& data = channels[c];
        ASSERT_EQ(data.bins.size(), 256u);
        EXPECT_EQ(std::accumulate(data.bins.begin(), data.bins.end(), std::uint64_t(0)), 20u);
        EXPECT_EQ(data.pixelCount, 20u);
    }
    EXPECT_EQ(channels[0].pixelSum, 20u * 255u);
    EXPECT_EQ(channels[2].bins[2], 20u);
}

TEST(IplPixelLine, ValuesAlongTheLastColumn)
{
    ipl::Image image(kMono8, 4, 3);
    for (int i = 0; i < 12; ++i) {
        image.Data()[i] = static_cast<std::uint8_t>(i);
    }
    const ipl::PixelLine line(image, ipl::PixelLineOrientation::Vertical, 3);
    EXPECT_EQ(line.Orientation(), ipl::PixelLineOrientation::Vertical);
    EXPECT_EQ(line.Coordinate(), 3u);
    EXPECT_EQ(line.PixelFormat(), kMono8);
    EXPECT_EQ(line.Values(), (std::vector<std::vector<std::uint32_t>>{{3, 7, 11}}));
    EXPECT_THROW(ipl::PixelLine(image, ipl::PixelLineOrientation::Horizontal, 3), ipl::OutOfRangeException);
}

TEST(IplHostGain, EveryCallReportsThatNoObjectExists)
{
    ipl::HostGain gain(nullptr);
    EXPECT_THROW(gain.MasterGainMin(), ipl::InvalidHandleException);
    EXPECT_THROW(gain.BlueGain(), ipl::InvalidHandleException);
    EXPECT_THROW(gain.SetRedGain(1.0f), ipl::InvalidHandleException);
}

TEST(IplImage, MovedFromObjectsDestructQuietly)
{
    ipl::Image a(kBayerGR8, 2, 2);
    ipl::Image b(std::move(a));
    ipl::ImageConverter c1;
    ipl::ImageConverter c2(std::move(c1));
    SUCCEED();
}
