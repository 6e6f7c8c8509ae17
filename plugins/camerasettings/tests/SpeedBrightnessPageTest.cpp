// The speed and brightness page over the simulated cameras through the real camera model, with
// and without the camera's own brightness features.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>
#include <cmath>
#include <functional>

#include "PageFixture.h"
#include "SpeedBrightnessPage.h"

namespace camerasettings::test {
namespace {

// Tests the page's reaction to switching automatic exposure and gain between camera and host, and
// to changes of format, trigger mode and camera. Check boxes are clicked and numbers typed as a
// user would, while the results are read from the camera model as well as from the widgets, so a
// box that only looks right does not pass.
class SpeedBrightnessPageTest : public PageTest<SpeedBrightnessPage> {
protected:
    // The exposure and the gain group each hold a check box of this same name, so the search has
    // to start from the group box; a search over the whole page could return the other one.
    QCheckBox* hostCheckBox(const char* box) const
    {
        return page->findChild<QGroupBox*>(QString::fromLatin1(box))->findChild<QCheckBox*>("checkBoxHost");
    }
    // A row is five widgets sharing one ending: "All" stands for labelAll, labelAllMin,
    // labelAllMax, sliderAll and doubleSpinBoxAll. One hidden part is enough for the row to count
    // as not shown.
    bool rowShown(const char* row) const
    {
        const QString name = QString::fromLatin1(row);
        for (const QString& widgetName : {"label" + name, "label" + name + "Min", "label" + name + "Max",
                                          "slider" + name, "doubleSpinBox" + name}) {
            if (page->findChild<QWidget*>(widgetName)->isHidden()) {
                return false;
            }
        }
        return true;
    }
    // The slider must be usable too, not just present.
    bool skipFramesShown() const
    {
        return !widget<QSlider>("sliderSkipFrames")->isHidden() && widget<QSlider>("sliderSkipFrames")->isEnabled() &&
               !widget<QLabel>("labelSkipFrames")->isHidden();
    }
    // Reads the flag from the camera model, so it tells whether a click has got through, whatever
    // the check box displays.
    bool hostFlag(Camera* camera, const QString& name) const
    {
        return camera->data(name, role(FeatureRole::ValueRole)).toBool();
    }
};

TEST_F(SpeedBrightnessPageTest, HostExposureShowsTheDampingRowAndTheHostsBrightnessParameters)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    QCheckBox* host = hostCheckBox("groupBoxExposureAuto");
    auto* target = widget<QDoubleSpinBox>("doubleSpinBoxTarget");
    // The tooltip is part of the condition because it changes with the pixel format; this text is
    // the one for a format the host can handle.
    ASSERT_TRUE(waitFor(
        [&] { return host->isEnabled() && host->toolTip() == "Enables Auto Feature control via the host side"; }));
    EXPECT_TRUE(widget<QSlider>("sliderSkipFrames")->isHidden());
    EXPECT_FALSE(target->isEnabled());

    // Clicks close to the left edge, on the indicator or its text. A check box may be stretched
    // wider than its contents, and Qt ignores clicks in the empty part, which the centre could
    // fall in.
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, host->height() / 2));
    ASSERT_TRUE(waitFor([&] { return hostFlag(camera, "ExposureAutoHostEnable"); }));
    // The row, the enabled target and its limit of 255 may arrive one after another, so they are
    // awaited together.
    EXPECT_TRUE(waitFor([&] { return skipFramesShown() && target->isEnabled() && target->maximum() == 255; }));
    EXPECT_EQ(widget<QLabel>("labelSkipFrames")->text(), "Damping \n(Skip Frames):");
    EXPECT_EQ(widget<QLabel>("labelTargetToleranceMax")->text(), "32");
    auto* mode = widget<QComboBox>("comboBoxExposureAuto");
    EXPECT_TRUE(waitFor([&] { return mode->count() == 3 && mode->isEnabled(); }));
    EXPECT_EQ(mode->itemText(1), "Once");

    // Host gain keeps the row while host exposure goes; with both off it is hidden again.
    QCheckBox* gainHost = hostCheckBox("groupBoxGainAuto");
    QTest::mouseClick(gainHost, Qt::LeftButton, {}, QPoint(4, gainHost->height() / 2));
    ASSERT_TRUE(waitFor([&] { return hostFlag(camera, "GainAutoHostEnable"); }));
    // Gain was handed to the host first, so at no point are both flags off until the last click.
    // The row must therefore still be there right after this one.
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, host->height() / 2));
    ASSERT_TRUE(waitFor([&] { return !hostFlag(camera, "ExposureAutoHostEnable"); }));
    EXPECT_TRUE(skipFramesShown());
    QTest::mouseClick(gainHost, Qt::LeftButton, {}, QPoint(4, gainHost->height() / 2));
    ASSERT_TRUE(waitFor([&] { return !hostFlag(camera, "GainAutoHostEnable"); }));
    // With the second flag cleared, this camera has no brightness target left to offer, so the
    // target is disabled along with the hidden row.
    EXPECT_TRUE(waitFor([&] { return widget<QSlider>("sliderSkipFrames")->isHidden() && !target->isEnabled(); }));
}

TEST_F(SpeedBrightnessPageTest, TheCamerasOwnBrightnessFeaturesAreOfferedWithoutTheHost)
{
    // Set before select(), since the variant has to be in place when the camera is opened.
    setVariants(kMonoCamera, SIM_VARIANT_BRIGHTNESS_AUTO_TARGET);
    Camera* camera = select(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    auto* target = widget<QDoubleSpinBox>("doubleSpinBoxTarget");
    // Takes the expected number from the camera itself, so the test does not depend on a
    // particular default.
    const double own = camera->data("BrightnessAutoTarget", role(FeatureRole::ValueRole)).toDouble();
    EXPECT_TRUE(waitFor([&] { return target->isEnabled() && target->value() == own; }));
    EXPECT_TRUE(widget<QDoubleSpinBox>("doubleSpinBoxPercentile")->isEnabled());
    // The skip-frames row belongs to the host's control and stays hidden although the target is
    // usable; the flag below confirms that the host was not switched on to get there.
    EXPECT_TRUE(widget<QSlider>("sliderSkipFrames")->isHidden());
    EXPECT_FALSE(hostFlag(camera, "ExposureAutoHostEnable"));
}

TEST_F(SpeedBrightnessPageTest, ARgbFormatHandsHostExposureBackToTheCamera)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    QCheckBox* host = hostCheckBox("groupBoxExposureAuto");
    ASSERT_TRUE(waitFor([&] { return host->isEnabled(); }));
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, host->height() / 2));
    ASSERT_TRUE(waitFor([&] { return hostFlag(camera, "ExposureAutoHostEnable"); }));

    // The host works on Bayer and mono source formats only. Leaving them has to do three things:
    // disable the box, uncheck it and clear the flag in the camera, the last of which is awaited
    // separately because the write takes its own time.
    ASSERT_TRUE(camera->setData("PixelFormat", "RGB 8", role(FeatureRole::ValueRole)));
    EXPECT_TRUE(waitFor([&] { return !host->isEnabled() && !host->isChecked(); }));
    EXPECT_TRUE(waitFor([&] { return !hostFlag(camera, "ExposureAutoHostEnable"); }));
    EXPECT_EQ(host->toolTip().toStdString(),
              "Enables Auto Feature control via the host side (only available for Bayer, Mono source pixel formats)");
}

TEST_F(SpeedBrightnessPageTest, BothCamerasShowTheirThreeGainRows)
{
    for (const char* serial : {kColourCamera, kMonoCamera}) {
        // Adds the serial number to a failure message, as both passes run the same lines.
        SCOPED_TRACE(serial);
        ASSERT_NE(select(serial), nullptr);
        EXPECT_TRUE(waitFor([&] { return rowShown("All") && rowShown("AnalogAll") && rowShown("DigitalAll"); }));
        EXPECT_TRUE(waitFor([&] { return widget<QDoubleSpinBox>("doubleSpinBoxAnalogAll")->isEnabled(); }));
    }
}

TEST_F(SpeedBrightnessPageTest, TriggerModeOnDisablesTheFrameRate)
{
    Camera* camera = select(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const QStringList frameRate = {"sliderFramerate", "doubleSpinBoxFramerate", "labelFramerateMin",
                                   "labelFramerateMax"};
    // True only when all four widgets are in the given state, so all(false) means every one is
    // disabled and not just that some are.
    auto all = [&](bool enabled) {
        return std::all_of(frameRate.begin(), frameRate.end(), [&](const QString& name) {
            return page->findChild<QWidget*>(name)->isEnabled() == enabled;
        });
    };
    // The camera locks its frame rate until its own frame-rate control is switched on.
    ASSERT_TRUE(camera->setData("AcquisitionFrameRateEnable", true, role(FeatureRole::ValueRole)));
    ASSERT_TRUE(waitFor([&] { return all(true); }));
    ASSERT_TRUE(camera->setData("TriggerMode", "On", role(FeatureRole::ValueRole)));
    // Nothing but the trigger mode changes between these waits, so the frame rate's own switch,
    // still on, lets the widgets come back with "Off".
    EXPECT_TRUE(waitFor([&] { return all(false); }));
    ASSERT_TRUE(camera->setData("TriggerMode", "Off", role(FeatureRole::ValueRole)));
    EXPECT_TRUE(waitFor([&] { return all(true); }));
    EXPECT_TRUE(widget<QCheckBox>("checkBoxFramerateAuto")->isHidden());
    EXPECT_EQ(widget<QDoubleSpinBox>("doubleSpinBoxFramerate")->suffix(), " fps");
}

TEST_F(SpeedBrightnessPageTest, WithoutCameraEverythingIsDisabledAndOnlyTheAllRowShown)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    // The analog row and the host box must have been there first, so that hiding and disabling
    // them later is a real change.
    ASSERT_TRUE(waitFor([&] { return rowShown("AnalogAll") && hostCheckBox("groupBoxGainAuto")->isEnabled(); }));
    manager->requestAsyncRemoval(camera->key());
    const QStringList bound = {"sliderFramerate",  "comboBoxExposureAuto", "spinBoxExposure",        "comboBoxGainAuto",
                               "doubleSpinBoxAll", "sliderTarget",         "doubleSpinBoxPercentile"};
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(bound.begin(), bound.end(),
                            [&](const QString& name) { return page->findChild<QWidget*>(name)->isEnabled(); });
    }));
    EXPECT_FALSE(hostCheckBox("groupBoxExposureAuto")->isEnabled());
    // The plain gain row remains as the page's empty state, while the analog and digital rows go
    // with the camera that had them.
    EXPECT_TRUE(rowShown("All"));
    EXPECT_TRUE(widget<QSlider>("sliderAnalogAll")->isHidden());
    EXPECT_TRUE(widget<QSlider>("sliderDigitalAll")->isHidden());
}

}  // namespace
}  // namespace camerasettings::test

namespace camerasettings::test {
namespace {

// What the user types reaches the camera as typed, or is refused at the box with its reason:
// the toolkit's own validator used to drop the keystroke that left the range, and the box then
// clamped, so another number was written without a word.
TEST_F(SpeedBrightnessPageTest, ATypedNumberReachesTheCameraAsTypedOrIsRefused)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    const int valueRole = role(FeatureRole::ValueRole);
    // Both readers are functions and not stored numbers, so each poll sees the camera's current
    // value.
    const auto exposure = [&] { return camera->data("ExposureTime", valueRole).toDouble(); };
    // Gain exists once per selector entry; this reads the AnalogAll one, which is the one the box
    // below edits.
    const auto gain = [&] { return camera->selectorData("GainSelector", "AnalogAll", "Gain").value.toDouble(); };
    auto* exposureBox = widget<QSpinBox>("spinBoxExposure");
    auto* gainBox = widget<QDoubleSpinBox>("doubleSpinBoxAnalogAll");
    // The limits must have arrived before typing starts, as the rows count on them: 20000000 lies
    // above 10000000, and 30 above 24.
    ASSERT_TRUE(waitFor([&] { return exposureBox->isEnabled() && exposureBox->maximum() == 10000000; }));
    ASSERT_TRUE(waitFor([&] { return gainBox->isEnabled() && gainBox->maximum() == 24.0; }));

    // The rows run in order and build on each other: a refused entry expects the number left by
    // the last accepted one. After 4000 three refusals keep 4000, then 12345 is taken; the gain
    // goes to 2.5 and stays there through "30", "1,5" and the lone minus sign.
    const struct {
        QAbstractSpinBox* box;
        QString typed;
        std::function<double()> read;
        double expected;
        bool refused;
    } rows[] = {
        {exposureBox, "4000", exposure, 4000, false},
        {exposureBox, "12345.678", exposure, 4000, true},
        {exposureBox, "20000000", exposure, 4000, true},
        {exposureBox, "7", exposure, 4000, true},
        {exposureBox, "12345", exposure, 12345, false},
        {gainBox, "2.5", gain, 2.5, false},
        {gainBox, "30", gain, 2.5, true},
        {gainBox, "1,5", gain, 2.5, true},
        {gainBox, "-", gain, 2.5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        // Removes the tip of the row before, so that it is not taken for this row's refusal.
        QToolTip::hideText();
        row.box->setFocus();
        row.box->selectAll();
        QTest::keyClicks(row.box, row.typed);
        // Compares only as many characters as were typed, because a box may show a suffix after
        // the number.
        EXPECT_EQ(row.box->text().left(row.typed.size()), row.typed) << "every keystroke is kept while typing";
        QTest::keyClick(row.box, Qt::Key_Return);
        // Compares with a small tolerance, since the value passes through text and floating point
        // on its way.
        EXPECT_TRUE(waitFor([&] { return std::abs(row.read() - row.expected) < 1e-6; })) << row.read();
        // A refusal counts only when a tip is visible and quotes the typed text, so an unrelated
        // tip does not pass for one.
        const bool refused = QToolTip::isVisible() && QToolTip::text().contains(row.typed);
        EXPECT_EQ(refused, row.refused) << QToolTip::text().toStdString();
    }
}

}  // namespace
}  // namespace camerasettings::test
