// The size page over the simulated cameras through the real camera model.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include "PageFixture.h"
#include "SizePage.h"
#include "liblumeyard/AcquisitionController.h"

namespace camerasettings::test {
namespace {

// Drives the size page with real key presses and reads the outcome from the widgets or from the
// camera model. Values and limits arrive later than the call that causes them, so most checks poll
// with waitFor first. The sensor sizes used are 2448 wide for the colour camera and 1920 for the
// mono one.
class SizePageTest : public PageTest<SizePage> {
protected:
    // Types a value as the user does, so the write goes the way of every page write.
    static void type(QSpinBox* spinBox, int value)
    {
        spinBox->setFocus();
        // Selects the old number so that the typed digits replace it instead of being added to it;
        // Return then commits the entry.
        spinBox->selectAll();
        QTest::keyClicks(spinBox, QString::number(value));
        QTest::keyClick(spinBox, Qt::Key_Return);
    }
    // The same for boxes with decimals. It takes a whole number, so no decimal separator has to
    // match the box's locale.
    static void type(QDoubleSpinBox* spinBox, int value)
    {
        spinBox->setFocus();
        spinBox->selectAll();
        QTest::keyClicks(spinBox, QString::number(value));
        QTest::keyClick(spinBox, Qt::Key_Return);
    }

    // One or more widgets from each kind of row. The same list serves two opposite checks: all
    // enabled while streaming, and none enabled without a camera.
    const QStringList boundWidgets = {"sliderWidth",
                                      "spinBoxWidth",
                                      "labelWidthMin",
                                      "labelWidthMax",
                                      "sliderOffsetX",
                                      "spinBoxOffsetY",
                                      "doubleSpinBoxBinningHorizontal",
                                      "comboBoxBinningVerticalMode",
                                      "doubleSpinBoxDecimationVertical",
                                      "comboBoxDecimationHorizontalMode",
                                      "checkBoxReverseX",
                                      "checkBoxReverseY"};
};

TEST_F(SizePageTest, SlidersStartWithTheFormMaximumAndTakeTheFeatureRange)
{
    auto* slider = widget<QSlider>("sliderWidth");
    EXPECT_EQ(slider->maximum(), 100);
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    const qint64 maximum = camera->data("Width", role(FeatureRole::MaximumRole)).toLongLong();
    const qint64 increment = camera->data("Width", role(FeatureRole::IncrementRole)).toLongLong();
    // The slider counts increments, not pixels: with a maximum of 2448 and an increment of 8 it
    // ends at 306. The spin box and the label keep the plain pixel value.
    EXPECT_TRUE(waitFor([&] { return slider->maximum() == maximum / increment; })) << slider->maximum();
    EXPECT_EQ(widget<QSpinBox>("spinBoxWidth")->maximum(), maximum);
    EXPECT_EQ(widget<QLabel>("labelWidthMax")->text(), QString::number(maximum));
}

TEST_F(SizePageTest, ALanguageChangeKeepsTheLimitsShown)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    auto* maximum = widget<QLabel>("labelHeightMax");
    // The limit must be on the label before the event is sent, otherwise there would be nothing
    // for the language change to overwrite.
    ASSERT_TRUE(waitFor([&] { return maximum->text() == "2048"; }));
    for (const char* box : {"groupBoxSize", "groupBoxFormat"}) {
        // Setting the texts again restores the names from the form, such as "Height:", but the
        // limit was put there at run time and has to survive it.
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(widget<QWidget>(box), &change);
    }
    EXPECT_EQ(maximum->text(), "2048");
    EXPECT_EQ(widget<QLabel>("labelHeight")->text(), "Height:");
    EXPECT_EQ(widget<QWidget>("groupBoxFormat")->property("title").toString(), "Format");
}

TEST_F(SizePageTest, MaximaFollowTheOffsetsAndBinning)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    auto* width = widget<QSpinBox>("spinBoxWidth");
    auto* offsetX = widget<QSpinBox>("spinBoxOffsetX");
    auto* widthMax = widget<QLabel>("labelWidthMax");
    auto* offsetXMax = widget<QLabel>("labelOffsetXMax");
    // Waits for the enabled state as well as the limit, since a disabled box takes no key presses.
    ASSERT_TRUE(waitFor([&] { return width->maximum() == 2448 && width->isEnabled(); }));

    // Width and offset share the sensor: 2448 - 2000 leaves 448 for the offset.
    type(width, 2000);
    EXPECT_TRUE(waitFor([&] { return offsetXMax->text() == "448" && offsetX->maximum() == 448; }))
        << offsetXMax->text().toStdString();

    // The other way round, an offset of 400 leaves 2448 - 400 = 2048 for the width.
    type(offsetX, 400);
    EXPECT_TRUE(waitFor([&] { return widthMax->text() == "2048" && width->maximum() == 2048; }))
        << widthMax->text().toStdString();
    // In steps of 8 the slider now ends at 256.
    EXPECT_EQ(widget<QSlider>("sliderWidth")->maximum(), 2048 / 8);

    // Halving the sensor halves the area: 1224 wide, the offset now 200.
    type(widget<QDoubleSpinBox>("doubleSpinBoxBinningHorizontal"), 2);
    // The limit is 1224 - 200 = 1024, and the values are halved along with it: the width from 2000
    // to 1000, the offset from 400 to 200.
    EXPECT_TRUE(waitFor([&] { return widthMax->text() == "1024" && width->maximum() == 1024; }))
        << widthMax->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return width->value() == 1000 && offsetX->value() == 200; }));
}

TEST_F(SizePageTest, WidgetsStayEnabledWhileStreamingAndAWriteRestartsAcquisition)
{
    Camera* camera = select(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    liblumeyard::AcquisitionController* controller = camera->acquisitionController();
    ASSERT_NE(controller, nullptr);
    auto* width = widget<QSpinBox>("spinBoxWidth");
    ASSERT_TRUE(waitFor([&] { return width->maximum() == 1920 && width->isEnabled(); }));
    // The spy is set up before the start, so that the start counts as the first change.
    QSignalSpy acquisition(controller, &liblumeyard::AcquisitionController::acquisitionChanged);
    ASSERT_TRUE(camera->setData("AcquisitionStart", QVariant(), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(waitFor([&] { return controller->isAcquisitionRunning(); }));
    // The camera locks its size while it streams.
    ASSERT_TRUE(waitFor([&] {
        // Asks for the feature again on each pass, so the loop does not depend on the lock being
        // announced by itself.
        camera->updateFeature("Width", false);
        return camera->data("Width", role(FeatureRole::AccessStatusRole)).toInt() == 3;
    }));
    // The lock must not reach the page: a disabled box could not take the write that follows.
    for (const QString& name : boundWidgets) {
        EXPECT_TRUE(widget<QWidget>(name.toLatin1().constData())->isEnabled()) << name.toStdString();
    }

    type(width, 1000);
    EXPECT_TRUE(waitForValue(camera, "Width", QVariant::fromValue<qint64>(1000)));
    // Three changes are the start, the stop for the write and the start after it. The count alone
    // does not tell them apart, so the next check looks for one that reported false.
    EXPECT_TRUE(waitFor([&] { return controller->isAcquisitionRunning() && acquisition.count() >= 3; }));
    EXPECT_TRUE(std::any_of(acquisition.begin(), acquisition.end(),
                            [](const QList<QVariant>& arguments) { return !arguments.at(0).toBool(); }));
    controller->stopAcquisition();
}

TEST_F(SizePageTest, BinningWithoutModesLeavesTheModeBoxesAndDecimationDisabled)
{
    // Has to come before select(), so that the camera is opened with the variant already in place.
    setVariants(kMonoCamera, SIM_VARIANT_NO_BINNING_DECIMATION);
    ASSERT_NE(select(kMonoCamera), nullptr);
    auto* binning = widget<QDoubleSpinBox>("doubleSpinBoxBinningHorizontal");
    // Waiting for a binning box that does become enabled shows that the camera's features have
    // arrived. Without it the disabled checks below could pass merely because nothing was loaded
    // yet.
    ASSERT_TRUE(waitFor([&] { return binning->isEnabled() && binning->maximum() == 4; }));
    EXPECT_TRUE(widget<QDoubleSpinBox>("doubleSpinBoxBinningVertical")->isEnabled());
    for (const char* name :
         {"comboBoxBinningHorizontalMode", "comboBoxBinningVerticalMode", "doubleSpinBoxDecimationHorizontal",
          "doubleSpinBoxDecimationVertical", "comboBoxDecimationHorizontalMode", "comboBoxDecimationVerticalMode"}) {
        EXPECT_FALSE(widget<QWidget>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(widget<QCheckBox>("checkBoxReverseY")->isEnabled());
}

TEST_F(SizePageTest, EveryBoundWidgetIsDisabledOnceNoCameraIsSelected)
{
    Camera* camera = select(kColourCamera);
    ASSERT_NE(camera, nullptr);
    // Some widget must have been enabled first, or the check after the removal would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return widget<QWidget>("comboBoxBinningHorizontalMode")->isEnabled(); }));
    // The camera pointer is not used past this line, as the removal takes the camera out of the
    // manager in the background.
    manager->requestAsyncRemoval(camera->key());
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(boundWidgets.begin(), boundWidgets.end(),
                            [&](const QString& name) { return page->findChild<QWidget*>(name)->isEnabled(); });
    }));
    // The names stay as the form has them.
    EXPECT_EQ(widget<QLabel>("labelOffsetX")->text(), "Left:");
}

}  // namespace
}  // namespace camerasettings::test
