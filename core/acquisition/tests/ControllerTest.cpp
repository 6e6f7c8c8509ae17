#include <gtest/gtest.h>

#include <QJsonArray>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "ControllerFixture.h"
#include "liblumeyard/AcquisitionControllerLink.h"
#include "liblumeyard/AcquisitionEngine.h"

namespace acquisition_test {
namespace {

using namespace std::chrono_literals;

TEST_F(ControllerTest, AnOpenedCameraStreamsIntoDisplayImagesWithItsMessages)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    EXPECT_EQ(controller->inputPixelFormat(), "Mono8");
    // The first accepted input format selects RGB8 where the converter offers it.
    EXPECT_EQ(controller->outputPixelFormat(), "RGB8");
    controller->setOutputPixelFormat("Mono8");
    controller->startAcquisition();
    EXPECT_TRUE(controller->isAcquisitionRunning());
    ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 3; }));
    EXPECT_EQ(images.back().width(), 256);
    EXPECT_FALSE(controller->lastImage().isNull());
    controller->stopAcquisition();
    ProcessUntil([&] { return changes.size() >= 2; });
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    const auto statistics = Of("statistics");
    ASSERT_FALSE(statistics.empty());
    EXPECT_GT(statistics.back().value("statistics").toObject().value("acquiredFrames").toDouble(), 0.0);
    EXPECT_FALSE(Of("frame").empty());
    EXPECT_TRUE(Of("frame").front().isEmpty());
    EXPECT_EQ(Of("imageInfo").back().value("imageInfo").toObject().value("pixelFormat").toString(), "Mono8");
}

TEST_F(ControllerTest, OutputFormatsAreTheAllowedOnesSortedAndRgbComesFirst)
{
    Open(kColourCamera);
    QStringList offered;
    QObject::connect(controller.get(), &AcquisitionController::outputPixelFormatsChanged,
                     [&](const QStringList& formats) { offered = formats; });
    controller->setInputPixelFormat("BayerRG8");
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(offered.contains("RGB8"));
    EXPECT_FALSE(offered.contains("BGR8"));
    auto sorted = offered;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(offered, sorted);
    EXPECT_EQ(controller->outputPixelFormat(), "RGB8");
    EXPECT_EQ(controller->previousOutputPixelFormat(), "Invalid");
    controller->setOutputPixelFormat("Mono8");
    EXPECT_EQ(controller->outputPixelFormat(), "Mono8");
    EXPECT_EQ(controller->previousOutputPixelFormat(), "RGB8");

    crumbix::log::Journal::Instance().TakeAll();
    controller->setInputPixelFormat("BayerRG8");
    controller->setInputPixelFormat("NoSuchFormat");
    EXPECT_TRUE(JournalMessages().empty());
    controller->startAcquisition();
    controller->setInputPixelFormat("BayerRG12p");
    EXPECT_EQ(JournalMessages(), std::vector<std::string>{"Can't change PixelFormat while Acquisition is running."});
    EXPECT_EQ(controller->inputPixelFormat(), "BayerRG8");
    controller->stopAcquisition();
}

// The commands of the data messages: the first key present wins, echoes only for the
// line profiles, and a frame-data message per displayed frame with what is switched on.
TEST_F(ControllerTest, CommandsFollowTheirContract)
{
    struct Case {
        const char* name;
        QJsonObject command;
        std::vector<QJsonObject> replies;  // sent at once
        QStringList frameKeys;             // of the next frame-data message
    };
    const QJsonObject point{{"x", 5}, {"y", 7}};
    const std::vector<Case> cases = {
        {"vertical on before any frame",
         {{"collectVerticalLineData", true}},
         {{{"collectVerticalLineData", true}}, QJsonObject{}},
         {}},
        {"the first key wins", {{"collectHistogramData", true}, {"mousePos", point}}, {}, {"histogramData"}},
        {"a point", {{"mousePos", point}, {"clearStatistics", ""}}, {}, {"histogramData", "verticalLineData"}},
        {"a string is no bool",
         {{"collectHorizontalLineData", "yes"}},
         {{{"collectHorizontalLineData", false}}},
         {"histogramData", "verticalLineData"}},
        {"a point that is no object", {{"mousePos", 3}}, {}, {"histogramData"}},
        {"unknown keys", {{"somethingElse", true}}, {}, {"histogramData"}},
        {"histogram off", {{"collectHistogramData", false}}, {}, {}},
    };
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    for (const auto& c : cases) {
        messages.clear();
        controller->onDataChanged(c.command);
        EXPECT_EQ(messages, c.replies) << c.name;
        if (c.name == std::string("vertical on before any frame")) {
            controller->startAcquisition();
        }
        messages.clear();
        // A frame begun before the command may still be on its way: take the second.
        ASSERT_TRUE(ProcessUntil([&] { return Of("frame").size() >= 2; })) << c.name;
        QStringList keys = Of("frame")[1].keys();
        keys.sort();
        EXPECT_EQ(keys, c.frameKeys) << c.name;
    }
    // Any value clears the statistics.
    for (const QJsonValue& value : {QJsonValue(""), QJsonValue(0), QJsonValue(false)}) {
        controller->onDataChanged({{"clearStatistics", value}});
        EXPECT_LT(controller->acquisitionEngine()->Statistics().acquiredFrames, 3u);
        QTest::qWait(30);
    }
    controller->stopAcquisition();
}

TEST_F(ControllerTest, WithTheDisplayOffFramesAreCountedButNotShown)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    controller->setDisplayEnabled(false);
    controller->setDisplayEnabled(false);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(images[0].isNull() && images[1].isNull());
    controller->setDisplayEnabled(true);
    EXPECT_EQ(images.size(), 2u);
    controller->startAcquisition();
    ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 4; }));
    controller->setDisplayEnabled(false);
    images.clear();
    messages.clear();
    ASSERT_TRUE(ProcessUntil([&] { return Of("statistics").size() >= 5; }));
    // At most a frame that was already being converted.
    EXPECT_LE(images.size(), 1u);
    const auto first = Of("statistics").front().value("statistics").toObject();
    const auto last = Of("statistics").back().value("statistics").toObject();
    EXPECT_EQ(first.value("deliveredFrames"), last.value("deliveredFrames"));
    EXPECT_EQ(last.value("deliveredFps").toDouble(), 0.0);
    EXPECT_GT(last.value("acquiredFrames").toDouble(), first.value("acquiredFrames").toDouble());
    // Only that frame's own announcement.
    EXPECT_LE(Of("frame").size(), 1u);
    controller->setDisplayFrameRate(0);
    EXPECT_EQ(controller->displayFrameRate(), 1);
    controller->stopAcquisition();
}

// A frame the stream delivered in part is shown with the rows it did not deliver blank, not
// with the rows an older frame left in its buffer, and histogram and line profiles are not
// taken from it; also when nothing of it was filled.
TEST_F(ControllerTest, AnIncompleteFrameShowsOnlyItsDeliveredRowsAndIsNotMeasured)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    controller->setOutputPixelFormat("Mono8");
    for (const char* key : {"collectHistogramData", "collectHorizontalLineData", "collectVerticalLineData"}) {
        controller->onDataChanged(QJsonObject{{key, true}});
    }
    // The row lies in the half an incomplete frame of the simulation lacks.
    controller->onDataChanged(QJsonObject{{"mousePos", QJsonObject{{"x", 10}, {"y", 200}}}});
    const auto measured = [&] {
        return std::count_if(messages.begin(), messages.end(), [](const QJsonObject& json) {
            return json.contains("histogramData") || json.contains("horizontalLineData") ||
                   json.contains("verticalLineData");
        });
    };
    const auto incomplete = [&] {
        const auto statistics = Of("statistics");
        return statistics.empty()
                   ? 0.0
                   : statistics.back().value("statistics").toObject().value("incompleteFrames").toDouble();
    };
    const auto setIncomplete = [](std::uint32_t count) {
        return Sim().Call<PSimCtl_SetIncompleteFrames>("SimCtl_SetIncompleteFrames", kMonoCamera, count);
    };
    const struct {
        std::int32_t lines;  // negative: the simulation's half
        int delivered;
    } cases[] = {{-1, 128}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(Sim().Call<PSimCtl_SetIncompleteFrameLines>("SimCtl_SetIncompleteFrameLines", kMonoCamera, c.lines),
                  0);
        images.clear();
        messages.clear();
        controller->startAcquisition();
        ASSERT_TRUE(ProcessUntil(
            [&] { return images.size() >= 3 && measured() >= 3 && !Of("statistics").empty(); }));
        const double before = incomplete();
        ASSERT_EQ(setIncomplete(1000000), 0);
        // Past the whole frames still on their way.
        ASSERT_TRUE(ProcessUntil([&] { return incomplete() >= before + 5; }));
        const std::size_t shown = images.size();
        ASSERT_TRUE(ProcessUntil([&] { return images.size() >= shown + 2; }));
        images.clear();
        messages.clear();
        ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 3; }));
        controller->stopAcquisition();
        ASSERT_EQ(setIncomplete(0), 0);
        EXPECT_EQ(measured(), 0) << "an incomplete frame was measured";
        for (const QImage& image : images) {
            ASSERT_EQ(image.height(), 256);
            const auto rowIsBlank = [&image](int y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) != 0) {
                        return false;
                    }
                }
                return true;
            };
            int blankDelivered = 0;
            int filledMissing = 0;
            for (int y = 0; y < image.height(); ++y) {
                const bool blank = rowIsBlank(y);
                if (y < c.delivered) {
                    blankDelivered += blank ? 1 : 0;
                } else {
                    filledMissing += blank ? 0 : 1;
                }
            }
            EXPECT_EQ(blankDelivered, 0) << "a delivered row shows blank";
            EXPECT_EQ(filledMissing, 0) << "a row not delivered shows an older frame's pixels";
        }
    }
}

// Restarts from a background thread, as the submitter restarts around a locked write, while
// frames are still being converted: once the pipeline is idle every delivered frame was
// released (one "statistics" message each), failed or discarded.
TEST_F(ControllerTest, EveryDeliveredFrameIsReleasedFailedOrDiscarded)
{
    Open(kColourCamera);
    ASSERT_EQ(Sim().Call<PSimCtl_SetUnthrottled>("SimCtl_SetUnthrottled", kColourCamera, 1), 0);
    // Frames large enough to be still converting when the next start comes.
    auto nodeMap = device->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Width")->SetValue(1024);
    nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Height")->SetValue(1024);
    controller->setInputPixelFormat("BayerRG8");
    // Work after the buffer went back: a stop does not wait for it.
    controller->setMirrorLeftRight(true);
    controller->setRotationAngle(90);
    controller->setDisplayFrameRate(1000);
    auto restarts = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            controller->startAcquisition();
            std::this_thread::sleep_for(20ms);
            controller->stopAcquisition();
        }
    });
    ASSERT_TRUE(ProcessUntil([&] { return restarts.wait_for(0s) == std::future_status::ready; }, 30000));
    const auto engine = controller->acquisitionEngine();
    const auto accounted = [&] {
        return engine->Statistics().deliveredFrames ==
               Of("statistics").size() + controller->failedFrames() + controller->discardedFrames();
    };
    ProcessUntil([&] { return engine->HandedOutBuffers() == 0 && accounted(); });
    EXPECT_GT(engine->Statistics().deliveredFrames, 0u);
    EXPECT_EQ(engine->Statistics().deliveredFrames,
              Of("statistics").size() + controller->failedFrames() + controller->discardedFrames());
    QTest::qWait(50);
    EXPECT_TRUE(accounted());
}

// A receiver that starts or stops again in `acquisitionChanged`, on the thread that emitted it.
TEST_F(ControllerTest, AReceiverMayStopAgainWhenHearingOfTheStart)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    QObject::connect(
        controller.get(), &AcquisitionController::acquisitionChanged, controller.get(),
        [&](bool started) {
            if (started) {
                controller->stopAcquisition();
            }
        },
        Qt::DirectConnection);
    auto start = std::async(std::launch::async, [&] { controller->startAcquisition(); });
    if (start.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the start did not return";
        std::abort();
    }
    EXPECT_FALSE(controller->isAcquisitionRunning());
    ProcessUntil([&] { return changes.size() >= 2; });
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// Ends the test program when the thread that made it is still inside a call after `limit`:
// a hang of that thread cannot be reported from it.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : watch_(std::async(std::launch::async, [this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "%s: a call did not return\n", what);
                  std::abort();
              }
          }))
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::future<void> watch_;
};

// A receiver on the controller's own thread that starts again on every stop, or stops again
// on every start: each call returns, after it the state is what the receiver last asked
// for, and no stop times out waiting for buffers of the acquisition that follows it.
TEST_F(ControllerTest, AReceiverThatTurnsEveryStartOrStopAroundNeverHangsTheCall)
{
    struct Case {
        const char* name;
        bool reactsTo;  // the change the receiver answers with the opposite
        bool endsRunning;
    };
    constexpr int kRounds = 50;
    for (const Case& c : {Case{"restart on every stop", false, true}, Case{"stop on every start", true, false}}) {
        Open(kMonoCamera);
        controller->setInputPixelFormat("Mono8");
        controller->setDisplayFrameRate(1000);
        int answered = 0;
        QObject::connect(
            controller.get(), &AcquisitionController::acquisitionChanged, controller.get(),
            [&](bool started) {
                if (started != c.reactsTo || answered == kRounds) {
                    return;
                }
                ++answered;
                if (started) {
                    controller->stopAcquisition();
                } else {
                    controller->startAcquisition();
                }
            },
            Qt::DirectConnection);
        const Watchdog watchdog(c.name, 60s);
        if (c.endsRunning) {
            controller->startAcquisition();
        }
        crumbix::log::Journal::Instance().TakeAll();
        for (int round = 0; round < kRounds; ++round) {
            const std::size_t shown = images.size();
            if (c.endsRunning) {
                // Frames in flight on this thread are what a stop that follows the next
                // acquisition's buffers would wait for.
                ASSERT_TRUE(ProcessUntil([&] { return images.size() > shown; })) << c.name << ", round " << round;
                controller->stopAcquisition();
            } else {
                controller->startAcquisition();
            }
            EXPECT_EQ(controller->isAcquisitionRunning(), c.endsRunning) << c.name << ", round " << round;
        }
        EXPECT_EQ(answered, kRounds) << c.name;
        EXPECT_EQ(JournalMessages(), std::vector<std::string>{}) << c.name;
        controller->stopAcquisition();
        controller.reset();
        device.reset();
        images.clear();
        changes.clear();
    }
}

// A stop on a background thread waits for buffers that come back only when the GUI thread
// runs; the GUI thread reaches the controller meanwhile through the camera's
// "PixelFormat" change and must not wait for that stop.
TEST_F(ControllerTest, TheGuiThreadNeverWaitsForABackgroundStop)
{
    struct Case {
        const char* name;
        std::uint32_t stopDelayMs;
        int displayFps;
    };
    for (const Case& c : {Case{"a camera slow to stop", 300, 30}, Case{"a fast display", 0, 1000}}) {
        Open(kMonoCamera);
        ASSERT_EQ(Sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kMonoCamera, "AcquisitionStop",
                                                      c.stopDelayMs),
                  0);
        controller->setInputPixelFormat("Mono8");
        controller->setDisplayFrameRate(c.displayFps);
        controller->startAcquisition();
        ASSERT_TRUE(ProcessUntil([&] { return !images.empty(); })) << c.name;
        const auto gui = std::this_thread::get_id();
        std::atomic<bool> stopping{false};
        std::atomic<bool> guiReturned{false};
        std::atomic<bool> starved{false};
        // Holds the background stop, with the controller's serialisation taken, until the
        // GUI thread's call has returned.
        QObject::connect(
            controller.get(), &AcquisitionController::acquisitionChanged, controller.get(),
            [&](bool started) {
                if (started || std::this_thread::get_id() == gui) {
                    return;
                }
                stopping = true;
                starved = !WaitUntil([&] { return guiReturned.load(); }, 2s);
            },
            Qt::DirectConnection);
        crumbix::log::Journal::Instance().TakeAll();
        for (int round = 0; round < 5 && !starved; ++round) {
            stopping = false;
            guiReturned = false;
            auto restart = std::async(std::launch::async, [&] {
                controller->stopAcquisition();
                controller->startAcquisition();
            });
            ASSERT_TRUE(ProcessUntil([&] { return stopping.load(); })) << c.name;
            controller->setInputPixelFormat("Mono8");
            guiReturned = true;
            ASSERT_TRUE(ProcessUntil([&] { return restart.wait_for(0s) == std::future_status::ready; }, 10000))
                << c.name;
            EXPECT_FALSE(starved) << c.name << ", round " << round;
            EXPECT_TRUE(controller->isAcquisitionRunning()) << c.name << ", round " << round;
        }
        EXPECT_EQ(JournalMessages(), std::vector<std::string>{}) << c.name;
        controller->stopAcquisition();
        controller.reset();
        device.reset();
        images.clear();
    }
}

TEST_F(ControllerTest, TeardownStopsTheCameraOffTheGuiThreadAndReportsOnce)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    controller->startAcquisition();
    ASSERT_TRUE(ProcessUntil([&] { return !images.empty(); }));
    controller->requestDeletion();
    EXPECT_EQ(ready, 0);
    controller->startAcquisition();
    ASSERT_TRUE(ProcessUntil([&] { return ready == 1; }));
    EXPECT_TRUE(controller->isReadyForDeletion());
    EXPECT_FALSE(controller->isAcquisitionRunning());
    EXPECT_EQ(changes.front(), true);
    EXPECT_EQ(changes.back(), false);
    QTest::qWait(20);
    EXPECT_EQ(ready, 1);
}

TEST_F(ControllerTest, ACameraWithoutDataStreamHasAnIdleController)
{
    Open(kMonoCamera, SIM_VARIANT_NO_DATA_STREAM);
    EXPECT_FALSE(controller->hasDataStream());
    controller->startAcquisition();
    EXPECT_FALSE(controller->isAcquisitionRunning());
    controller->onDataChanged({{"collectVerticalLineData", true}});
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(controller->outputPixelFormats("Mono8").isEmpty());
    controller->requestDeletion();
    EXPECT_EQ(ready, 1);
}

// Start, stop, forced stop and format changes from several threads at once, as the
// submitter, settings jobs and the teardown task do: nothing hangs or crashes, and the
// engine's count of handed-out buffers stays sound.
TEST_F(ControllerTest, StartsAndStopsFromSeveralThreadsAreSerialised)
{
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    std::atomic<bool> running{true};
    auto loop = [&](std::function<void()> step) {
        return std::async(std::launch::async, [&running, step] {
            for (int i = 0; i < 25 && running; ++i) {
                step();
            }
        });
    };
    auto starter = loop([&] { controller->startAcquisition(); });
    auto stopper = loop([&] { controller->stopAcquisition(); });
    auto forcer = loop([&] {
        try {
            controller->forceStopAcquisition();
        } catch (const std::exception&) {
            // A timed-out stop is reported; the next one tries again.
        }
        controller->setInputPixelFormat("Mono8");
    });
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (auto* task : {&starter, &stopper, &forcer}) {
        while (task->wait_for(5ms) != std::future_status::ready) {
            QCoreApplication::processEvents();
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "a start or stop did not return";
                std::abort();
            }
        }
    }
    controller->stopAcquisition();
    EXPECT_FALSE(controller->isAcquisitionRunning());
    ProcessUntil([&] { return controller->acquisitionEngine()->HandedOutBuffers() == 0; });
    EXPECT_EQ(controller->acquisitionEngine()->HandedOutBuffers(), 0u);
}

// A pool task holds the controller's link, not the controller: the controller's end waits for
// a call that runs through the link, and afterwards the link finds nothing.
TEST_F(ControllerTest, TheLinkOutlivesTheControllerAndItsEndWaitsForACallThroughIt)
{
    Open(kMonoCamera);
    const std::shared_ptr<liblumeyard::AcquisitionControllerLink> link = controller->link();
    std::promise<void> entered;
    std::atomic<bool> destroying{false};
    bool stillRunning = true;
    auto task = std::async(std::launch::async, [&] {
        link->with([&](AcquisitionController& held) {
            entered.set_value();
            while (!destroying) {
                std::this_thread::yield();
            }
            held.stopAcquisition();
            stillRunning = held.isAcquisitionRunning();
        });
    });
    entered.get_future().wait();
    destroying = true;
    controller.reset();
    task.wait();
    EXPECT_FALSE(stillRunning);
    bool called = false;
    EXPECT_FALSE(link->with([&](AcquisitionController&) { called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace acquisition_test

namespace acquisition_test {
namespace {

// The host's automatic functions through the whole pipeline, on a simulated colour camera
// with its own defaults: "Gain" in dB from 0, the frame rate not enforced.
class HostAutoTest : public ControllerTest {
protected:
    void OpenColourCamera()
    {
        Open(kColourCamera, 0, true);
        nodeMap = device->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
        nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Width")->SetValue(256);
        nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Height")->SetValue(256);
        // What an earlier row changed goes back to the camera's defaults.
        nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("ExposureTime")->SetValue(10000);
        for (const char* entry : {"AnalogAll", "AnalogRed", "AnalogGreen", "AnalogBlue"}) {
            SetGain(entry, 0.0);
        }
        controller->setInputPixelFormat("BayerRG8");
        controller->setDisplayFrameRate(100);
    }
    void SetGain(const char* entry, double value)
    {
        nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(entry);
        nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("Gain")->SetValue(value);
    }
    void Scene(double illumination, double red, double green, double blue)
    {
        ASSERT_EQ(Sim().Call<PSimCtl_SetScene>("SimCtl_SetScene", kColourCamera, illumination, red, green, blue), 0);
    }
    double Gain(const char* entry)
    {
        nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(entry);
        return nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("Gain")->Value();
    }
    bool OnTarget() const
    {
        return std::abs(static_cast<int>(autoFeatures->lastBrightness()) - autoFeatures->brightnessTarget()) <=
               autoFeatures->brightnessTolerance();
    }
    bool Balanced() const
    {
        std::uint8_t red = 0, green = 0, blue = 0;
        // Nothing measured yet is not balanced.
        if (!autoFeatures->channelMeans(red, green, blue) || red + green + blue == 0) {
            return false;
        }
        return std::abs(red - green) <= 1 && std::abs(red - blue) <= 1 && std::abs(green - blue) <= 1;
    }
    // Released frames until `done` holds, at most `frames` of them; true when it holds.
    bool WithinFrames(std::size_t frames, const std::function<bool()>& done)
    {
        const std::size_t start = Of("statistics").size();
        ProcessUntil([&] { return done() || Of("statistics").size() - start >= frames; }, 30000);
        return done();
    }

    std::shared_ptr<kestrel::core::NodeMap> nodeMap;
};

TEST_F(HostAutoTest, OnceConvergesWithinABoundOfFramesAndSwitchesItselfOff)
{
    struct Case {
        const char* name;
        bool exposure, gain, whiteBalance;
        double illumination, red, green, blue;
    };
    const std::vector<Case> cases = {
        {"exposure", true, false, false, 0.3, 1, 1, 1},
        {"gain", false, true, false, 0.3, 1, 1, 1},
        {"exposure and gain", true, true, false, 0.3, 1, 1, 1},
        {"white balance", false, false, true, 0.5, 0.8, 1.0, 1.2},
    };
    for (const Case& c : cases) {
        OpenColourCamera();
        Scene(c.illumination, c.red, c.green, c.blue);
        if (c.exposure) {
            autoFeatures->setExposureMode(AutoFeaturesManager::Once);
        }
        if (c.gain) {
            ASSERT_TRUE(autoFeatures->setGainMode(AutoFeaturesManager::Once));
        }
        if (c.whiteBalance) {
            ASSERT_TRUE(autoFeatures->setWhiteBalanceMode(AutoFeaturesManager::Once));
        }
        controller->startAcquisition();
        const auto finished = [&] {
            return (!c.exposure || autoFeatures->exposureOnceFinished()) &&
                   (!c.gain || autoFeatures->gainOnceFinished()) &&
                   (!c.whiteBalance || autoFeatures->whiteBalanceOnceFinished());
        };
        EXPECT_TRUE(WithinFrames(150, finished))
            << c.name << ": brightness " << int(autoFeatures->lastBrightness()) << ", gain " << Gain("AnalogAll");
        controller->stopAcquisition();
        autoFeatures->waitForStep();
        EXPECT_EQ(autoFeatures->exposureMode(), AutoFeaturesManager::Off) << c.name;
        EXPECT_EQ(autoFeatures->gainMode(), AutoFeaturesManager::Off) << c.name;
        EXPECT_EQ(autoFeatures->whiteBalanceMode(), AutoFeaturesManager::Off) << c.name;
        EXPECT_TRUE(c.whiteBalance ? Balanced() : OnTarget()) << c.name;
        if (c.whiteBalance) {
            EXPECT_GT(Gain("AnalogRed"), Gain("AnalogBlue")) << c.name;
        }
        controller.reset();
        autoFeatures.reset();
        device.reset();
        nodeMap.reset();
        messages.clear();
    }
}

// Continuous runs settle and then stay settled: no swinging around the target.
TEST_F(HostAutoTest, ContinuousSettlesAndStaysWithinItsTolerance)
{
    struct Case {
        const char* name;
        bool gain, whiteBalance;
        double startGain;
        double illumination, red, green, blue;
    };
    const std::vector<Case> cases = {
        // A dark scene that needs about 20 dB.
        {"gain from 12 dB", true, false, 12.0, 0.07, 1, 1, 1},
        {"gain from 0 dB", true, false, 0.0, 0.3, 1, 1, 1},
        {"white balance", false, true, 0.0, 0.5, 0.8, 1.0, 1.2},
    };
    for (const Case& c : cases) {
        OpenColourCamera();
        Scene(c.illumination, c.red, c.green, c.blue);
        SetGain("AnalogAll", c.startGain);
        if (c.gain) {
            ASSERT_TRUE(autoFeatures->setGainMode(AutoFeaturesManager::Continuous));
        }
        if (c.whiteBalance) {
            ASSERT_TRUE(autoFeatures->setWhiteBalanceMode(AutoFeaturesManager::Continuous));
        }
        const auto settled = [&] { return c.whiteBalance ? Balanced() : OnTarget(); };
        controller->startAcquisition();
        EXPECT_TRUE(WithinFrames(150, settled)) << c.name << ": brightness " << int(autoFeatures->lastBrightness());
        // Every measurement of the following frames.
        int away = 0;
        QObject context;
        QObject::connect(controller.get(), &AcquisitionController::dataChanged, &context, [&](const QJsonObject& json) {
            if (json.contains("statistics") && !settled()) {
                ++away;
            }
        });
        WithinFrames(60, [] { return false; });
        EXPECT_EQ(away, 0) << c.name << ": brightness " << int(autoFeatures->lastBrightness());
        controller->stopAcquisition();
        autoFeatures->waitForStep();
        controller.reset();
        autoFeatures.reset();
        device.reset();
        nodeMap.reset();
        messages.clear();
    }
}

}  // namespace
}  // namespace acquisition_test
