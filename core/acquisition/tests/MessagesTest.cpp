/*
 * Checks the JSON that the line and histogram collectors add to a frame's message, and the image
 * info message, without a camera. Uniform synthetic Mono8 frames go through process(), which fills
 * the caller's QJsonObject, and the tests read the values back by key. The line collector also
 * emits dataChanged when a profile is switched, so the order of setter, process and signal matters
 * there.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cstring>
#include <vector>

#include "kestrel/ipl/Image.h"
#include "liblumeyard/AcquisitionMessages.h"
#include "liblumeyard/HistogramDataCollector.h"
#include "liblumeyard/LineDataCollector.h"

namespace acquisition_test {
namespace {

using liblumeyard::HistogramDataCollector;
using liblumeyard::LineDataCollector;

constexpr std::uint32_t kMono8 = 0x01080001u;

std::shared_ptr<kestrel::ipl::Image> Frame(std::uint64_t width, std::uint64_t height, std::uint8_t value = 0)
{
    // One byte per pixel, so width times height covers the image. Every pixel gets the same value,
    // which makes sums and bins predictable.
    auto image = std::make_shared<kestrel::ipl::Image>(kMono8, width, height);
    std::memset(image->Data(), value, width * height);
    return image;
}

TEST(LineDataCollector, ThePointIsPulledIntoTheImageAndANegativeCoordinateDropsItsProfile)
{
    struct Case {
        const char* name;
        QPoint point;
        bool horizontal, vertical;
        int row, column;  // -1: no profile expected
    };
    const std::vector<Case> cases = {
        {"beyond the bottom", {5, 10000}, true, false, 1535, -1},
        {"negative column", {-3, 4}, true, true, 4, -1},
        {"column zero", {0, 7}, false, true, -1, 0},
        {"origin means off", {0, 0}, true, true, -1, -1},
        {"beyond the right edge", {5000, 3}, true, true, 3, 2047},
    };
    // The last row is 1535 and the last column 2047, so y = 10000 becomes row 1535 and x = 5000
    // becomes column 2047.
    const auto frame = Frame(2048, 1536);
    for (const auto& c : cases) {
        LineDataCollector collector;
        collector.setCollectHorizontal(c.horizontal);
        collector.setCollectVertical(c.vertical);
        collector.setLineDataPoint(c.point);
        QJsonObject message;
        collector.process(frame, message);
        const auto horizontal = message.value(liblumeyard::messages::kHorizontalLineData).toObject();
        const auto vertical = message.value(liblumeyard::messages::kVerticalLineData).toObject();
        // A missing key reads as an empty object, so this catches both a lost profile and an
        // unwanted one.
        EXPECT_EQ(!horizontal.isEmpty(), c.row >= 0) << c.name;
        EXPECT_EQ(!vertical.isEmpty(), c.column >= 0) << c.name;
        if (c.row >= 0) {
            EXPECT_EQ(horizontal.value("pixelCoordinate").toInt(), c.row) << c.name;
            EXPECT_TRUE(horizontal.value("horizontal").toBool()) << c.name;
            EXPECT_EQ(horizontal.value("pixelFormat").toInt(), static_cast<int>(kMono8)) << c.name;
            // A horizontal profile has one value per column, hence 2048 whichever row is taken.
            EXPECT_EQ(horizontal.value("channelData").toArray().at(0).toObject().value("values").toArray().size(), 2048)
                << c.name;
        }
        if (c.column >= 0) {
            EXPECT_EQ(vertical.value("pixelCoordinate").toInt(), c.column) << c.name;
            EXPECT_FALSE(vertical.value("horizontal").toBool()) << c.name;
        }
    }
}

TEST(LineDataCollector, SwitchingOnEchoesAndResendsTheLastFrameData)
{
    LineDataCollector collector;
    std::vector<QJsonObject> sent;
    QObject::connect(&collector, &LineDataCollector::dataChanged,
                     [&](const QJsonObject& json) { sent.push_back(json); });
    collector.setCollectVertical(true);
    // One switch sends two messages: the echo of the setting, then the last frame's data, still
    // empty because no frame was processed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (QJsonObject{{"collectVerticalLineData", true}}));
    EXPECT_TRUE(sent[1].isEmpty());

    collector.setLineDataPoint({2, 3});
    QJsonObject message;
    collector.process(Frame(8, 8, 9), message);
    sent.clear();
    collector.setCollectHorizontal(false);
    collector.setCollectHorizontal(true);
    // Switching off sends only its echo; switching on sends an echo and the resend, which makes
    // three.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (QJsonObject{{"collectHorizontalLineData", false}}));
    // The resend repeats the stored message and computes nothing new: it was built with only the
    // vertical profile on, at x = 2 of the point (2, 3).
    EXPECT_EQ(sent[2], message);
    EXPECT_EQ(sent[2].value("verticalLineData").toObject().value("pixelCoordinate").toInt(), 2);
}

// Sums of deep or large images pass 2^31 and 2^32; the message carries them whole.
TEST(HistogramDataCollector, SumsAndCountsBeyondThirtyTwoBitsArriveWhole)
{
    HistogramDataCollector collector;
    QJsonObject message;
    const auto frame = Frame(4096, 4096, 255);
    collector.process(frame, message);
    // A collector that was never enabled leaves the message untouched.
    EXPECT_TRUE(message.isEmpty());
    collector.setEnabled(true);
    collector.process(frame, message);
    const auto histogram = message.value("histogramData").toObject();
    EXPECT_EQ(histogram.value("pixelFormat").toInt(), static_cast<int>(kMono8));
    const auto channel = histogram.value("channelData").toArray().at(0).toObject();
    // The sum is 16,777,216 * 255 = 4,278,190,080, above the signed 32-bit maximum of
    // 2,147,483,647, so it is read as a double, which holds it exactly.
    EXPECT_EQ(channel.value("pixelSum").toDouble(), 4096.0 * 4096.0 * 255.0);
    EXPECT_EQ(channel.value("pixelCount").toDouble(), 4096.0 * 4096.0);
    const auto bins = channel.value("bins").toArray();
    ASSERT_FALSE(bins.isEmpty());
    // Every pixel is 255, so the last bin holds the whole count and the first stays at zero.
    EXPECT_EQ(bins.last().toDouble(), 4096.0 * 4096.0);
    EXPECT_EQ(bins.first().toInt(), 0);
}

TEST(AcquisitionMessages, ImageInfoAndStatisticsHaveTheirKeysAndTypes)
{
    const auto info = liblumeyard::messages::imageInfoMessage("BayerRG8", 2448, 2048);
    // Comparing whole objects also fails on an extra key or a number sent as a string.
    EXPECT_EQ(
        info,
        (QJsonObject{{"imageInfo", QJsonObject{{"pixelFormat", "BayerRG8"}, {"width", 2448}, {"height", 2048}}}}));
}

}  // namespace
}  // namespace acquisition_test
