// The trigger page over the simulated cameras through the real camera model.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "PageFixture.h"
#include "TriggerPage.h"

namespace camerasettings::test {
namespace {

class TriggerPageTest : public PageTest<TriggerPage> {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        camera = select(kMonoCamera);
        ASSERT_NE(camera, nullptr);
        button = widget<QPushButton>("pushButtonTriggerSoftware");
        frameCount = widget<QSpinBox>("spinBoxFrameCount");
        // The page fills in some time after the camera is selected. Without this wait a test could
        // make its choice in a box that is still disabled.
        ASSERT_TRUE(waitFor([&] { return widget<QComboBox>("comboBoxTriggerMode")->isEnabled(); }));
    }

    // As the popup reports the user's pick; then waits until the camera has it.
    void choose(const char* comboBox, const char* feature, const QString& entry)
    {
        // Setting the index from code doesn't emit textActivated, which Qt keeps for the user's
        // picks, so the signal is emitted by hand. The camera's value is the entry without its
        // spaces: "Multi Frame" is awaited as "MultiFrame". A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        auto* box = widget<QComboBox>(comboBox);
        const int index = box->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        box->setCurrentIndex(index);
        emit box->textActivated(entry);
        ASSERT_TRUE(waitForValue(camera, feature, QString(entry).remove(' ')));
    }
    void chooseMode(const QString& entry) { choose("comboBoxTriggerMode", "TriggerMode", entry); }
    void chooseSource(const QString& entry) { choose("comboBoxTriggerSource", "TriggerSource", entry); }
    void chooseAcquisitionMode(const QString& entry) { choose("comboBoxAcquisitionMode", "AcquisitionMode", entry); }

    // Asks the simulator how often the command arrived, not the page. EXPECT is used because
    // ASSERT can't stand in a function that returns a value.
    uint64_t softwareTriggers() const
    {
        uint64_t count = 0;
        EXPECT_EQ(sim().Call<PSimCtl_GetCommandCount>("SimCtl_GetCommandCount", kMonoCamera, "TriggerSoftware", &count),
                  0);
        return count;
    }

    Camera* camera = nullptr;
    QPushButton* button = nullptr;
    QSpinBox* frameCount = nullptr;
};

TEST_F(TriggerPageTest, SoftwareTriggerIsOfferedForSourceSoftwareAndModeOnOnly)
{
    // Hidden and disabled are separate states, and both are checked, since a hidden button could
    // still be enabled.
    EXPECT_TRUE(waitFor([&] { return button->isHidden() && !button->isEnabled(); }));
    chooseSource("Software");
    chooseMode("On");
    ASSERT_TRUE(waitFor([&] { return !button->isHidden() && button->isEnabled(); }));
    EXPECT_EQ(button->text(), "SW Trigger");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return softwareTriggers() == 1; }));
    // Leaves time for a second command to arrive, so that one click sending two triggers would be
    // noticed.
    QTest::qWait(100);
    EXPECT_EQ(softwareTriggers(), 1u);

    // From here one condition is broken at a time: first the source with the mode still "On", then
    // the mode with the source back at "Software".
    chooseSource("Line 0");
    EXPECT_TRUE(waitFor([&] { return button->isHidden() && !button->isEnabled(); }));
    chooseSource("Software");
    ASSERT_TRUE(waitFor([&] { return !button->isHidden(); }));
    chooseMode("Off");
    EXPECT_TRUE(waitFor([&] { return button->isHidden() && !button->isEnabled(); }));
}

TEST_F(TriggerPageTest, FrameCountIsEnabledForMultiFrameOnly)
{
    const struct {
        const char* mode;
        // "Multi Frame" comes twice, so the field must also be enabled again after "Single Frame"
        // has disabled it.
        bool enabled;
    } cases[] = {{"Multi Frame", true}, {"Single Frame", false}, {"Multi Frame", true}, {"Continuous", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        chooseAcquisitionMode(c.mode);
        EXPECT_TRUE(waitFor([&] { return frameCount->isEnabled() == c.enabled; }));
    }
}

TEST_F(TriggerPageTest, DelayShowsMicrosecondsOnALogarithmicSlider)
{
    auto* delay = widget<QSpinBox>("spinBoxTriggerDelay");
    EXPECT_TRUE(delay->isGroupSeparatorShown());
    EXPECT_EQ(delay->suffix(), QString::fromUtf8(" µs"));
    auto* slider = widget<QSlider>("sliderTriggerDelay");
    // The slider counts 1000 positions while the spin box counts microseconds up to 1000000, so
    // the two maximums differ on purpose.
    EXPECT_TRUE(waitFor([&] { return slider->maximum() == 1000 && delay->maximum() == 1000000; }));
    // The label follows the system locale with two decimals, so the expected text is formatted the
    // same way and not written out.
    EXPECT_EQ(widget<QLabel>("labelTriggerDelayMax")->text(), QLocale::system().toString(1000000.0, 'f', 2));
    EXPECT_TRUE(widget<QComboBox>("comboBoxTriggerOverlap")->isHidden());
    EXPECT_TRUE(widget<QLabel>("labelTriggerOverlap")->isHidden());
}

TEST_F(TriggerPageTest, WithoutCameraEveryControlIsDisabledAndTheButtonKeepsItsVisibility)
{
    // Choosing the mode is enough to bring up the button only because the source already stands at
    // "Software".
    chooseMode("On");
    ASSERT_TRUE(waitFor([&] { return !button->isHidden() && button->isEnabled(); }));
    // The camera goes away asynchronously, so its pointer isn't used after this call.
    manager->requestAsyncRemoval(camera->key());
    const QStringList controls = {"comboBoxTriggerSelector",  "comboBoxTriggerSource",   "comboBoxTriggerActivation",
                                  "comboBoxTriggerMode",      "sliderTriggerDelay",      "spinBoxTriggerDelay",
                                  "labelTriggerDelayMin",     "comboBoxAcquisitionMode", "spinBoxFrameCount",
                                  "pushButtonTriggerSoftware"};
    // Each name must belong to a child of the page, as the result of findChild() is used without a
    // null check.
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(controls.begin(), controls.end(),
                            [&](const QString& name) { return page->findChild<QWidget*>(name)->isEnabled(); });
    }));
    // Losing the camera disables the button but doesn't hide it, unlike a change of source or
    // mode.
    EXPECT_FALSE(button->isHidden());
}

}  // namespace
}  // namespace camerasettings::test
