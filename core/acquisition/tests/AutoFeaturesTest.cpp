#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "kestrel/ipl/ImageFromBuffer.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/HostAutoFeaturesPoller.h"
#include "QtEvents.h"

namespace acquisition_test {
namespace {

using Manager = AutoFeaturesManager;

TEST(AutoFeaturesBrightness, PercentileAndRegionDecideTheMeasurement)
{
    // A 16 x 16 ramp: pixel (x, y) holds 16 y + x, every level once.
    kestrel::ipl::Image ramp(0x01080001u, 16, 16);
    for (int i = 0; i < 256; ++i) {
        ramp.Data()[i] = static_cast<std::uint8_t>(i);
    }
    struct Case {
        const char* name;
        Manager::Region region;
        double percentile;
        std::uint8_t brightness;
    };
    const std::vector<Case> cases = {
        {"percentile 100 measures 0", {0, 0, 16, 16}, 100.0, 0},
        {"percentile 0 measures the highest level", {0, 0, 16, 16}, 0.0, 255},
        {"half of the ramp", {0, 0, 16, 16}, 50.0, 127},
        {"region beyond the image", {16, 0, 4, 4}, 13.0, 0},
        {"region clipped to the image", {8, 15, 100, 100}, 0.0, 255},
        {"one row", {0, 2, 16, 1}, 0.0, 47},
        {"one pixel measures its own level", {5, 3, 1, 1}, 13.0, 53},
        {"two pixels under a high percentile", {5, 3, 2, 1}, 60.0, 53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Manager::measureBrightness(ramp, c.region, c.percentile), c.brightness) << c.name;
    }
}

TEST(AutoFeaturesSettings, SettersRefuseValuesOutsideTheirRanges)
{
    Manager manager(nullptr);
    EXPECT_FALSE(manager.setBrightnessTolerance(0));
    EXPECT_FALSE(manager.setBrightnessTolerance(33));
    EXPECT_TRUE(manager.setBrightnessTolerance(32));
    EXPECT_FALSE(manager.setSkipFrames(0));
    EXPECT_FALSE(manager.setSkipFrames(11));
    EXPECT_TRUE(manager.setSkipFrames(10));
    EXPECT_FALSE(manager.setBrightnessPercentile(-0.1));
    EXPECT_FALSE(manager.setBrightnessPercentile(100.1));
    EXPECT_FALSE(manager.setBrightnessPercentile(std::nan("")));
    EXPECT_TRUE(manager.setBrightnessPercentile(100.0));
    EXPECT_TRUE(manager.setBrightnessTarget(0));
    EXPECT_TRUE(manager.setBrightnessTarget(255));
    // Nothing is known of the camera's gains yet.
    EXPECT_FALSE(manager.setGainMode(Manager::Continuous));
    EXPECT_FALSE(manager.setWhiteBalanceMode(Manager::Continuous));
    EXPECT_EQ(manager.processImage(kestrel::ipl::Image(0x01080009u, 8, 8)), Manager::NotApplicable);
}

// The camera's frames drive its own exposure and gain through the scene model.
class ClosedLoopTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Open(kColourCamera, 256, 256);
        SetFramePeriod(4000);
        MakeEngine();
        engine->SetOutputMode(1);
    }
    void TearDown() override
    {
        if (manager) {
            manager->waitForStep();
        }
        manager.reset();
        EngineTest::TearDown();
    }
    void Scene(double illumination, double red, double green, double blue)
    {
        ASSERT_EQ(Sim().Call<PSimCtl_SetScene>("SimCtl_SetScene", Serial().c_str(), illumination, red, green, blue), 0);
    }
    void SetGain(const char* entry, double value)
    {
        SetEnumeration("GainSelector", entry);
        SetFloat("Gain", value);
    }
    double Gain(const char* entry)
    {
        SetEnumeration("GainSelector", entry);
        return Float("Gain");
    }
    void MakeManager()
    {
        manager = std::make_unique<Manager>(nodeMap);
        ASSERT_EQ(manager->gainKind(), Manager::Analog);
        ASSERT_EQ(manager->whiteBalanceKind(), Manager::Analog);
    }
    // Feeds up to `frames` frames, each step finished before the next frame; true once
    // `done` holds.
    bool Run(int frames, const std::function<bool()>& done)
    {
        engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
        bool reached = false;
        for (int i = 0; i < frames && !reached; ++i) {
            auto buffer = NextBuffer();
            if (!buffer) {
                break;
            }
            {
                const auto view = kestrel::ipl::ImageFromBuffer(buffer->Buffer());
                manager->processImage(view);
            }
            manager->waitForStep();
            reached = done();
        }
        engine->StopAcquisition();
        return reached;
    }
    bool BrightnessOnTarget() const
    {
        return std::abs(static_cast<int>(manager->lastBrightness()) - manager->brightnessTarget()) <=
               manager->brightnessTolerance();
    }

    std::unique_ptr<Manager> manager;
};

TEST_F(ClosedLoopTest, ContinuousExposureReachesTheTargetAndOnceSwitchesItselfOff)
{
    MakeManager();
    manager->setExposureMode(Manager::Continuous);
    EXPECT_TRUE(Run(60, [&] { return BrightnessOnTarget(); })) << int(manager->lastBrightness());
    const double settled = Float("ExposureTime");
    EXPECT_LT(settled, 10000.0);

    Scene(0.5, 1, 1, 1);
    manager->setExposureMode(Manager::Once);
    EXPECT_TRUE(Run(90, [&] { return manager->exposureOnceFinished(); }));
    EXPECT_EQ(manager->exposureMode(), Manager::Off);
    EXPECT_TRUE(BrightnessOnTarget());
    EXPECT_GT(Float("ExposureTime"), settled);
}

TEST_F(ClosedLoopTest, OnceGainBrightensADarkSceneAndKeepsTheUsersSelector)
{
    SetFloat("ExposureTime", 4000);
    Scene(1.4, 1, 1, 1);
    SetGain("AnalogAll", 1.0);
    SetEnumeration("GainSelector", "DigitalBlue");
    MakeManager();
    EXPECT_EQ(Enumeration("GainSelector"), "DigitalBlue");
    manager->setGainMode(Manager::Once);
    EXPECT_TRUE(Run(90, [&] { return manager->gainOnceFinished(); })) << int(manager->lastBrightness());
    EXPECT_TRUE(BrightnessOnTarget());
    EXPECT_EQ(Enumeration("GainSelector"), "DigitalBlue");
    EXPECT_GT(Gain("AnalogAll"), 1.0);
}

TEST_F(ClosedLoopTest, ContinuousWhiteBalanceEvensOutAColourCast)
{
    Scene(0.5, 0.8, 1.0, 1.2);
    for (const char* entry : {"AnalogRed", "AnalogGreen", "AnalogBlue"}) {
        SetGain(entry, 1.0);
    }
    MakeManager();
    ASSERT_TRUE(manager->setWhiteBalanceMode(Manager::Continuous));
    std::uint8_t red = 0, green = 0, blue = 0;
    const bool balanced = Run(150, [&] {
        manager->channelMeans(red, green, blue);
        return std::abs(red - green) <= 1 && std::abs(red - blue) <= 1 && std::abs(green - blue) <= 1;
    });
    EXPECT_TRUE(balanced) << int(red) << " " << int(green) << " " << int(blue);
    EXPECT_GT(Gain("AnalogRed"), Gain("AnalogBlue"));
}

// A black frame makes the factor infinite: the exposure climbs to its ceiling in bounded steps
// and nothing that is not a number reaches the camera; an empty balancing region is balanced.
TEST_F(ClosedLoopTest, ABlackSceneAndAnEmptyRegionWriteNoNonsense)
{
    Scene(0.0, 1, 1, 1);
    MakeManager();
    manager->setExposureMode(Manager::Continuous);
    double previous = Float("ExposureTime");
    bool bounded = true;
    EXPECT_TRUE(Run(10, [&] {
        const double now = Float("ExposureTime");
        bounded = bounded && std::isfinite(now) && now <= previous * 8.0 + 1.0;
        previous = now;
        return std::fabs(now - manager->exposureLimit()) <= 1.0;
    }));
    EXPECT_TRUE(bounded);
    EXPECT_EQ(manager->lastBrightness(), 0);
    EXPECT_GT(manager->exposureLimit(), 0.0);

    manager->setExposureMode(Manager::Off);
    Scene(0.5, 0.5, 1.0, 1.5);
    ASSERT_TRUE(manager->setWhiteBalanceRegion(0, 0, 0, 0));
    const double red = Gain("AnalogRed");
    ASSERT_TRUE(manager->setWhiteBalanceMode(Manager::Once));
    EXPECT_TRUE(Run(10, [&] { return manager->whiteBalanceOnceFinished(); }));
    EXPECT_EQ(Gain("AnalogRed"), red);
}

// 95 % of the period at the reported frame rate limits the exposure whether or not the camera
// holds that rate: where the period follows the exposure, nothing else keeps a dark moment
// from stretching every later frame.
TEST_F(ClosedLoopTest, TheReportedFrameRateLimitsTheExposureWhetherOrNotTheCameraHoldsIt)
{
    for (const bool enforced : {false, true}) {
        SetFloat("ExposureTime", 4000);
        NodeOf<kestrel::core::nodes::BooleanNode>("AcquisitionFrameRateEnable")->SetValue(enforced);
        Scene(0.1, 1, 1, 1);
        MakeManager();
        manager->setExposureMode(Manager::Continuous);
        EXPECT_TRUE(Run(10, [&] { return Float("ExposureTime") > 4000; })) << enforced;
        EXPECT_DOUBLE_EQ(manager->exposureLimit(), 950000.0 / Float("AcquisitionFrameRate")) << enforced;
        manager.reset();
    }
}

// A lens covered for three frames must not send the exposure where each frame takes seconds:
// once the light is back the exposure is on target again within a few frames.
TEST_F(ClosedLoopTest, ALensCoveredForAMomentIsOnTargetSoonAfter)
{
    MakeManager();
    manager->setExposureMode(Manager::Continuous);
    ASSERT_TRUE(Run(60, [&] { return BrightnessOnTarget(); })) << int(manager->lastBrightness());
    Scene(0.0, 1, 1, 1);
    Run(3, [] { return false; });
    EXPECT_LE(Float("ExposureTime"), 950000.0 / Float("AcquisitionFrameRate") + 1.0);
    Scene(1.0, 1, 1, 1);
    EXPECT_TRUE(Run(40, [&] { return BrightnessOnTarget(); })) << int(manager->lastBrightness());
}

// Without a frame rate to derive it from, the exposure ceiling is the exposure maximum,
// not 0.
TEST_F(ClosedLoopTest, WithoutAFrameRateTheExposureMaximumLimits)
{
    engine.reset();
    stream.reset();
    nodeMap.reset();
    device.reset();
    ASSERT_EQ(Sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kColourCamera,
                                                    uint32_t{SIM_VARIANT_NO_FRAME_RATE}),
              0);
    Open(kColourCamera, 256, 256);
    ASSERT_THROW(Float("AcquisitionFrameRate"), kestrel::core::NotFoundException);
    SetFloat("ExposureTime", 4000);
    MakeEngine();
    engine->SetOutputMode(1);
    Scene(0.1, 1, 1, 1);
    MakeManager();
    manager->setExposureMode(Manager::Continuous);
    EXPECT_TRUE(Run(10, [&] { return Float("ExposureTime") > 4000; }));
    EXPECT_EQ(manager->exposureLimit(), NodeOf<kestrel::core::nodes::FloatNode>("ExposureTime")->Maximum());
}

// A Once run that ends by itself is announced within one interval; writes through the
// host features are not announced again.
TEST_F(ClosedLoopTest, ThePollerAnnouncesAOnceRunThatEnded)
{
    Application();
    MakeManager();
    // The poller announces from its own thread.
    std::mutex mutex;
    std::vector<QString> announced;
    const auto taken = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(announced, {});
    };
    // Made after the write it is not to announce: a poll between the manager's write and
    // the poller's would see a change nobody told it of.
    manager->setExposureMode(Manager::Once);
    HostAutoFeaturesPoller poller(manager.get(), 20);
    QObject::connect(&poller, &HostAutoFeaturesPoller::dataChanged,
                     [&](const QString& name, const QVector<int>& roles) {
                         EXPECT_EQ(roles, QVector<int>{269});
                         std::lock_guard<std::mutex> lock(mutex);
                         announced.push_back(name);
                     });
    poller.setExposureNotify(true);
    poller.setExposureMode(Manager::Once);
    ASSERT_TRUE(Run(90, [&] { return manager->exposureOnceFinished(); }));
    std::vector<QString> seen;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            seen = taken();
            return !seen.empty();
        },
        2000));
    EXPECT_EQ(seen, std::vector<QString>{"ExposureAuto"});
    manager->setGainMode(Manager::Continuous);
    poller.setGainMode(Manager::Continuous);
    QTest::qWait(80);
    EXPECT_TRUE(taken().empty());
    EXPECT_THROW(HostAutoFeaturesPoller(nullptr, 200), std::runtime_error);
}

}  // namespace
}  // namespace acquisition_test
