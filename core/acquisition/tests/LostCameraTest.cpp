#include <gtest/gtest.h>

#include <algorithm>

#include "ControllerFixture.h"
#include "liblumeyard/AcquisitionEngine.h"

namespace acquisition_test {
namespace {

using namespace std::chrono_literals;

// A streaming camera whose link goes and comes back, as the producer's loss and return make it.
class LostCameraTest : public ControllerTest {
protected:
    void OpenStreaming()
    {
        Open(kMonoCamera);
        controller->setInputPixelFormat("Mono8");
        ASSERT_EQ(controller->inputPixelFormat(), "Mono8");
        controller->startAcquisition();
        ASSERT_TRUE(ProcessUntil([&] { return !images.empty(); }));
    }
    static void Lose() { ASSERT_EQ(Sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0); }
    static void Return() { ASSERT_EQ(Sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0); }

    std::shared_ptr<kestrel::core::NodeMap> RemoteNodeMap() const
    {
        return device->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    }
    std::int64_t Integer(const char* name) const
    {
        return RemoteNodeMap()->LookupNode<kestrel::core::nodes::IntegerNode>(name)->Value();
    }
    void ListenForReturn()
    {
        device->sdkDevice()
            ->ParentInterface()
            ->ParentSystem()
            ->NodeMaps()
            .at(0)
            ->LookupNode<kestrel::core::nodes::BooleanNode>("customReconnectEnable")
            ->SetValue(true);
        ASSERT_TRUE(WaitUntil([&] { return controller->acquisitionEngine()->GetReconnectHandler().IsListening(); }));
    }

    static std::vector<crumbix::log::JournalEntry> Journal()
    {
        const auto taken = crumbix::log::Journal::Instance().TakeAll();
        return {taken.begin(), taken.end()};
    }
    static std::size_t CountStartingWith(const std::vector<crumbix::log::JournalEntry>& entries,
                                         const std::string& prefix)
    {
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.message.rfind(prefix, 0) == 0;
        }));
    }
};

// The host side of a stop does not depend on the camera's answer: a stop on a lost camera
// ends the stream and says what the camera did not do; its return, or else the next stop,
// tells the camera again, and a start streams.
TEST_F(LostCameraTest, AStopWhileLostEndsTheStreamAndAStartAfterTheReturnStreams)
{
    OpenStreaming();
    ListenForReturn();
    Lose();
    Journal();
    controller->stopAcquisition();
    EXPECT_FALSE(controller->isAcquisitionRunning());
    const auto entries = Journal();
    // The unlock and "AcquisitionStop" missed, in one line under the camera's name.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.channel == "kestrel_common_ImgAcq"; }),
              0);
    ASSERT_EQ(CountStartingWith(entries, "The camera did not take the stop ("), 1u);
    const auto missed = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.message.rfind("The camera did not take the stop (", 0) == 0;
    });
    EXPECT_EQ(missed->title, "[" + std::string(kMonoCamera) + "] AcquisitionStop");
    EXPECT_NE(missed->message.find("when it is back"), std::string::npos) << missed->message;
    Return();
    // Told again as soon as it is back.
    EXPECT_TRUE(WaitUntil([&] { return Integer("TLParamsLocked") == 0; }));
    // What the program does before it writes a feature the acquisition locks.
    controller->stopAcquisition();
    controller->forceStopAcquisition();
    EXPECT_EQ(Integer("TLParamsLocked"), 0);
    images.clear();
    controller->startAcquisition();
    EXPECT_TRUE(controller->isAcquisitionRunning());
    EXPECT_TRUE(ProcessUntil([&] { return images.size() >= 2; }));
    controller->stopAcquisition();
    EXPECT_EQ(Integer("TLParamsLocked"), 0);
    RemoteNodeMap()->LookupNode<kestrel::core::nodes::IntegerNode>("Width")->SetValue(128);
    EXPECT_EQ(Integer("Width"), 128);
}

// A job that stops the acquisition to do its work (a locked feature's write, a format change, a
// settings file) and starts it again: when the camera is lost before the start, or already
// before the stop, the acquisition starts once the camera is back; a stop meanwhile keeps it
// stopped.
TEST_F(LostCameraTest, AJobsStartTheLostCameraCouldNotTakeIsMadeOnItsReturn)
{
    struct Row {
        const char* what;
        bool lostBeforeStop;
        bool stoppedMeanwhile;
        bool runsAfterReturn;
    };
    for (const Row& row : {Row{"lost during the job", false, false, true}, Row{"lost before it", true, false, true},
                           Row{"stopped meanwhile", true, true, false}}) {
        SCOPED_TRACE(row.what);
        OpenStreaming();
        ListenForReturn();
        const auto lose = [&] {
            Lose();
            ASSERT_TRUE(WaitUntil([&] { return controller->isCameraLost(); }));
        };
        if (row.lostBeforeStop) {
            ASSERT_NO_FATAL_FAILURE(lose());
        }
        controller->stopAcquisition();
        controller->forceStopAcquisition();
        if (!row.lostBeforeStop) {
            ASSERT_NO_FATAL_FAILURE(lose());
        }
        controller->restartAcquisition();
        EXPECT_FALSE(controller->isAcquisitionRunning());
        if (row.stoppedMeanwhile) {
            controller->stopAcquisition();
        }
        Journal();
        Return();
        ASSERT_TRUE(WaitUntil([&] { return !controller->isCameraLost(); }));
        images.clear();
        if (row.runsAfterReturn) {
            EXPECT_TRUE(WaitUntil([&] { return controller->isAcquisitionRunning(); }));
            EXPECT_TRUE(ProcessUntil([&] { return images.size() >= 2; }));
        } else {
            const auto acquired = [&] { return controller->acquisitionEngine()->Statistics().acquiredFrames; };
            const auto before = acquired();
            EXPECT_FALSE(ProcessUntil([&] { return acquired() != before; }, 500));
            EXPECT_FALSE(controller->isAcquisitionRunning());
        }
        controller->stopAcquisition();
        EXPECT_EQ(Integer("TLParamsLocked"), 0);
        controller.reset();
        device.reset();
        images.clear();
    }
}

// A camera closed while lost still holds the lock of its last acquisition; opened again
// after its return it takes formats and streams.
TEST_F(LostCameraTest, ACameraClosedWhileLostStreamsWhenOpenedAfterItsReturn)
{
    OpenStreaming();
    Lose();
    controller->requestDeletion();
    ASSERT_TRUE(ProcessUntil([&] { return ready == 1; }));
    controller.reset();
    device.reset();
    Return();
    images.clear();
    Journal();
    Open(kMonoCamera);
    controller->setInputPixelFormat("Mono8");
    EXPECT_EQ(controller->inputPixelFormat(), "Mono8");
    EXPECT_EQ(controller->outputPixelFormat(), "RGB8");
    controller->startAcquisition();
    EXPECT_TRUE(ProcessUntil([&] { return !images.empty(); }));
    controller->stopAcquisition();
    for (const auto& entry : Journal()) {
        EXPECT_LT(entry.level, crumbix::log::Level::Warning) << entry.message;
    }
}

// A lost camera fails every wait for a frame: the first failure is journalled, and the
// number of them once frames come again.
TEST_F(LostCameraTest, FailuresWhileLostAreJournalledOnceWithTheirCountWhenFramesReturn)
{
    OpenStreaming();
    ListenForReturn();
    Journal();
    Lose();
    // Long enough for a few hundred waits of the display and about ten failures of the engine.
    QTest::qWait(1000);
    const auto lost = Journal();
    EXPECT_EQ(CountStartingWith(lost, "Couldn't acquire next image"), 1u);
    Return();
    images.clear();
    ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 2; }));
    controller->stopAcquisition();
    const auto back = Journal();
    ASSERT_EQ(CountStartingWith(back, "Couldn't acquire next image"), 1u);
    const auto summary = std::find_if(back.begin(), back.end(), [](const auto& entry) {
        return entry.message.rfind("Couldn't acquire next image", 0) == 0;
    });
    // "Couldn't acquire next image <n> times in a row: <text>"
    const std::string prefix = "Couldn't acquire next image ";
    EXPECT_GE(std::stoi(summary->message.substr(prefix.size())), 2) << summary->message;
    EXPECT_NE(summary->message.find(" times in a row: "), std::string::npos) << summary->message;
}

}  // namespace
}  // namespace acquisition_test
