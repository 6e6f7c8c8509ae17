/*
 * Checks the worker that turns camera images into toolkit images and sends the histogram and line
 * data belonging to them. Each test hands frames to processImage and turns the event loop until
 * the recorded images and messages show the outcome. The worker takes one frame at a time, so
 * tests wait for a result or for isBusy to clear before they offer a frame that must be accepted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "QtEvents.h"
#include "crumbix/log/Journal.h"
#include "kestrel/ipl/Image.h"
#include "liblumeyard/HistogramDataCollector.h"
#include "liblumeyard/ImageProcessingThread.h"
#include "liblumeyard/LineDataCollector.h"

namespace acquisition_test {
namespace {

using liblumeyard::ImageProcessingThread;

// This format has one byte per pixel, so width times height bytes fill the whole image.
std::shared_ptr<kestrel::ipl::Image> Mono8(std::uint64_t width = 64, std::uint64_t height = 48)
{
    auto image = std::make_shared<kestrel::ipl::Image>(0x01080001u, width, height);
    std::memset(image->Data(), 7, width * height);
    return image;
}

class ProcessingThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        crumbix::log::Journal::Instance().TakeAll();
        thread = std::make_unique<ImageProcessingThread>("[cam]", &histogram, &lines);
        QObject::connect(thread.get(), &ImageProcessingThread::imageReady,
                         [this](const QImage& image) { images.push_back(image); });
        QObject::connect(thread.get(), &ImageProcessingThread::dataChanged,
                         [this](const QJsonObject& json) { messages.push_back(json); });
    }

    // Both collectors are handed to the thread as plain pointers. They are declared before it, so
    // they are destroyed after it.
    liblumeyard::HistogramDataCollector histogram;
    liblumeyard::LineDataCollector lines;
    std::unique_ptr<ImageProcessingThread> thread;
    std::vector<QImage> images;
    std::vector<QJsonObject> messages;
};

TEST_F(ProcessingThreadTest, AFrameOfferedWhileBusyIsDroppedAndEveryShownFrameSendsItsData)
{
    thread->processImage(Mono8());
    // Offered right behind the first frame, while the worker is busy. Its width of 32 would give
    // it away if it were shown in place of the 64 wide one.
    thread->processImage(Mono8(32, 32));
    ASSERT_TRUE(ProcessUntil([&] { return images.size() == 1 && messages.size() == 1; }));
    EXPECT_EQ(images[0].width(), 64);
    // Neither data collector was enabled, so the message is sent but holds nothing.
    EXPECT_TRUE(messages[0].isEmpty());
    thread->processImage(Mono8(16, 8));
    ASSERT_TRUE(ProcessUntil([&] { return images.size() == 2 && messages.size() == 2; }));
    EXPECT_EQ(images[1].width(), 16);
    // Leaves time for a frame that was queued instead of dropped to turn up late.
    QTest::qWait(20);
    EXPECT_EQ(images.size(), 2u);
}

// A frame that cannot become a toolkit image is logged and lost, and the next frame is
// still taken: the display never freezes on a bad frame.
TEST_F(ProcessingThreadTest, AFailedConversionIsLoggedAndDoesNotBlockLaterFrames)
{
    // A default-made image has no content to convert. Waiting for isBusy is needed here, since no
    // signal announces a failed frame.
    thread->processImage(std::make_shared<kestrel::ipl::Image>());
    ASSERT_TRUE(ProcessUntil([&] { return !thread->isBusy(); }));
    EXPECT_TRUE(images.empty());
    EXPECT_TRUE(messages.empty());
    const auto entries = crumbix::log::Journal::Instance().TakeAll();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message.rfind("An error occured: ", 0), 0u);
    EXPECT_EQ(entries.front().title, "[cam]");
    EXPECT_EQ(entries.front().level, crumbix::log::Level::Error);
    thread->processImage(Mono8());
    ASSERT_TRUE(ProcessUntil([&] { return images.size() == 1; }));
}

TEST_F(ProcessingThreadTest, AQuitAfterTheFrameInProgressReportsReadinessOnce)
{
    int ready = 0;
    QObject::connect(thread.get(), &ImageProcessingThread::readyForDeletion, [&] { ++ready; });
    histogram.setEnabled(true);
    // The large frame with the histogram enabled keeps the worker occupied, so the quit request
    // arrives during the work. The frame must still deliver its image and data.
    thread->processImage(Mono8(2000, 2000));
    thread->requestQuit();
    ASSERT_TRUE(ProcessUntil([&] { return ready == 1; }));
    EXPECT_TRUE(thread->isFinishedAfterQuit());
    QTest::qWait(20);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(images.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("histogramData"));
}

TEST_F(ProcessingThreadTest, AThreadEndedWithoutAQuitRequestReportsNothing)
{
    int ready = 0;
    QObject::connect(thread.get(), &ImageProcessingThread::readyForDeletion, [&] { ++ready; });
    // Destruction without requestQuit must end the thread silently, as readyForDeletion answers a
    // request only.
    thread.reset();
    QTest::qWait(10);
    EXPECT_EQ(ready, 0);
}

}  // namespace
}  // namespace acquisition_test
