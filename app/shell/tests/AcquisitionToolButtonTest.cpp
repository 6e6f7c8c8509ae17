// The acquisition button shows what the selected camera does, not what was clicked.
#include <QSignalSpy>
#include <liblumeyard/AcquisitionController.h>

#include "ShellFixture.h"
#include "shell/AcquisitionToolButton.h"

namespace shelltest {
namespace {

// The helpers look everything up anew on each call, so one used after a camera was opened or
// removed does not work on a pointer from before.
class AcquisitionButtonTest : public ShellFixture {
protected:
    AcquisitionToolButton* button() { return window().findChild<AcquisitionToolButton*>(); }
    liblumeyard::AcquisitionController* controller() { return window().cameraProxy()->acquisitionController(); }
    // Read with the same role number that the tests write the mode with.
    QString mode() { return window().cameraProxy()->data(QStringLiteral("AcquisitionMode"), 269).toString(); }
};

TEST_F(AcquisitionButtonTest, DisabledWithoutCameraAndWithoutDataStream)
{
    EXPECT_FALSE(button()->isEnabled());
    // Set before the camera is opened, so that the second check sees an open camera without a data
    // stream, not a missing camera.
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kColourCamera,
                                                    uint32_t{SIM_VARIANT_NO_DATA_STREAM}),
              0);
    openCamera(kColourCamera);
    EXPECT_FALSE(button()->isEnabled());
}

TEST_F(AcquisitionButtonTest, ContinuousOnlyCameraOffersNoOtherMode)
{
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kColourCamera,
                                                    uint32_t{SIM_VARIANT_CONTINUOUS_ONLY}),
              0);
    openCamera(kColourCamera);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_TRUE(action("actionContinuous")->isEnabled());
    EXPECT_TRUE(action("actionContinuous")->isChecked());
    EXPECT_FALSE(action("actionSingleFrame")->isEnabled());
    EXPECT_FALSE(action("actionMultiFrame")->isEnabled());
}

TEST_F(AcquisitionButtonTest, ClickStartsAndStopsAndTheMarkFollowsTheCamera)
{
    openCamera(kColourCamera);
    button()->click();
    // The camera's state and the button's mark are awaited one after the other, because the mark
    // may follow the state later. The first is an assertion: without a running acquisition the
    // second click would not test a stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->isAcquisitionRunning(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button()->isChecked(); }, 5000));
    button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller()->isAcquisitionRunning(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button()->isChecked(); }, 5000));
}

TEST_F(AcquisitionButtonTest, RefusedStartLeavesTheButtonUnchecked)
{
    openCamera(kColourCamera);
    // Armed after the camera is open and right before the click, so that the refused call is the
    // one the click leads to.
    ASSERT_EQ(sim().Call<PSimCtl_FailNextCall>("SimCtl_FailNextCall", "DSStartAcquisition", -1001), 0);
    button()->click();
    // There is no event to wait for when nothing should happen; the pause runs the event loop so
    // that a late mark would still show.
    QTest::qWait(50);
    EXPECT_FALSE(controller()->isAcquisitionRunning());
    EXPECT_FALSE(button()->isChecked());
}

// The stop and the mode are written in the background, where pending writes go in name order:
// the mode only follows the reported stop, so the acquisition never restarts in the new mode.
TEST_F(AcquisitionButtonTest, ModeChangeWhileAcquiringStopsFirst)
{
    openCamera(kColourCamera);
    button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->isAcquisitionRunning(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button()->isChecked(); }, 5000));
    // A slow background write is running, so the stop and the mode would land in one batch.
    ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "TriggerSoftware", 300u), 0);
    window().cameraProxy()->setData(QStringLiteral("TriggerSoftware"), QVariant(), 269);
    // Created only after the start was reported and the button marked, so the spy holds just what
    // the mode change causes. A true among its entries is therefore a restart.
    QSignalSpy changes(window().cameraProxy(), &liblumeyard::CameraProxy::cameraAcquisitionChanged);
    action("actionSingleFrame")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode() == QLatin1String("SingleFrame"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button()->isChecked(); }, 5000));
    // Gives a restart time to show itself after the mode has arrived and the mark has gone.
    QTest::qWait(50);
    EXPECT_FALSE(controller()->isAcquisitionRunning());
    EXPECT_FALSE(button()->isChecked());
    EXPECT_TRUE(action("actionSingleFrame")->isChecked());
    // The final state alone would miss an acquisition that restarted and stopped again; the
    // recorded changes would not.
    for (const QList<QVariant>& change : changes) {
        EXPECT_FALSE(change.value(0).toBool()) << "the acquisition restarted";
    }
}

TEST_F(AcquisitionButtonTest, ForeignModeChangeWhileReadWriteMovesTheMark)
{
    openCamera(kColourCamera);
    // Written through the proxy and not through an action, so no click sets the mark: it has to
    // come from the camera's changed value.
    window().cameraProxy()->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("MultiFrame"), 269);
    EXPECT_TRUE(QTest::qWaitFor([&] { return action("actionMultiFrame")->isChecked(); }, 3000));
}

TEST_F(AcquisitionButtonTest, DeselectingTheLastCameraShowsContinuous)
{
    const QString key = openCamera(kColourCamera);
    action("actionMultiFrame")->trigger();
    window().cameraManager()->removeCamera(key);
    // Checked without a wait: the button and the mark must be right as soon as removeCamera
    // returns, although MultiFrame was chosen just before.
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(action("actionContinuous")->isChecked());
}

}  // namespace
}  // namespace shelltest
