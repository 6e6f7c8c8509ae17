/*
 * Drives the annotation, crosshair and timestamp tool bars through their actions and buttons, and
 * compares the outcome with the overlay controller they share. AnnotationTools builds the actions,
 * buttons and bars on the fixture's camera window area and camera proxy. The controller is one
 * shared instance, so SetUp() puts it back to known values before it makes the area and then the
 * tools. A test usually opens a camera window and gives it an image, which enables the bars, then
 * triggers or clicks something and checks both what the controller took and what the buttons show.
 */
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QToolBar>

#include "SimCameraFixture.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/AnnotationToolBars.h"
#include "windows/AnnotationToolButtons.h"
#include "windows/CameraSubWindow.h"
#include "windows/CameraSubWindowContent.h"
#include "windows/WindowDialogs.h"

namespace {

// The actions and tool bars of the main window's form, and the tool objects built on them in
// the main window's order.
struct AnnotationTools {
    QAction freeHand{"Draw free hand line"}, line{"Draw line"}, rectangle{"Draw rectangle"}, circle{"Draw circle"};
    QAction measurement{"Draw measurement"}, text{"Draw text"}, showTimestamp{"Show timestamp"};
    QAction upperLeft{"Upper left"}, upperRight{"Upper right"}, lowerLeft{"Lower left"}, lowerRight{"Lower right"};
    QAction showCrosshair{"Show crosshair"}, deleteAll{"Delete all annotations"}, selectColor{"Select color"};
    QAction selectFont{"Select font"}, setFactor{"Set measurement conversion factor"};
    QAction selectLineWidth{"Select line width"}, thin{"Thin line"}, normal{"Normal line"}, bold{"Bold line"};
    QToolBar annotationBar, crosshairBar;
    // Raw pointers, because insertWidget() hands these buttons to the tool bars, which then own
    // and delete them.
    AnnotationToolButton* shape;
    AnnotationTextToolButton* textButton;
    AnnotationMeasurementToolButton* measurementButton;
    AnnotationTimestampToolButton* timestamp;
    // Declared after the actions and the QToolBars, so these two are destroyed first, while the
    // objects whose addresses they were given still exist.
    std::unique_ptr<CrosshairTimestampToolBar> crosshairTimestampBar;
    std::unique_ptr<AnnotationToolBar> annotationToolBar;

    AnnotationTools(QMdiArea* area, liblumeyard::CameraInterface* camera)
    {
        // The entries that hold an on or off state. The remaining actions are plain commands and
        // stay uncheckable. It is done before the tool objects are built, since free hand and
        // normal width have to show as checked straight after construction.
        for (QAction* a : {&freeHand, &line, &rectangle, &circle, &measurement, &text, &showTimestamp, &upperLeft,
                           &upperRight, &lowerLeft, &lowerRight, &showCrosshair, &thin, &normal, &bold}) {
            a->setCheckable(true);
        }
        // The shape button takes over the icon of the chosen shape, and a test recognises it by
        // its cache key, so these two shapes need icons of their own.
        freeHand.setIcon(QIcon(":/img/annotation/draw_free_hand_line.png"));
        rectangle.setIcon(QIcon(":/img/annotation/draw_rectangle.png"));
        annotationBar.addAction(&selectColor);
        annotationBar.addAction(&deleteAll);
        crosshairBar.addAction(&showCrosshair);
        shape = new AnnotationToolButton(&freeHand, &line, &rectangle, &circle, &selectLineWidth, &thin, &normal, &bold,
                                         area, camera);
        textButton = new AnnotationTextToolButton(&text, &selectFont, area, camera);
        measurementButton = new AnnotationMeasurementToolButton(&measurement, &setFactor, area, camera);
        // Each button goes in directly before selectColor, which is why that action was added
        // first. The bar then reads shape, text, measurement, colour, delete all. The list type is
        // spelled out because the three pointers differ in type and a bare braced list could not
        // be deduced.
        for (QWidget* button : std::initializer_list<QWidget*>{shape, textButton, measurementButton}) {
            annotationBar.insertWidget(&selectColor, button);
        }
        timestamp = new AnnotationTimestampToolButton(&showTimestamp, &upperLeft, &upperRight, &lowerLeft, &lowerRight,
                                                      area, camera);
        crosshairBar.insertWidget(&showCrosshair, timestamp);
        // The two bar objects take buttons that are already built, so they come after them.
        crosshairTimestampBar =
            std::make_unique<CrosshairTimestampToolBar>(&crosshairBar, timestamp, &showCrosshair, area, camera);
        annotationToolBar = std::make_unique<AnnotationToolBar>(&annotationBar, shape, textButton, measurementButton,
                                                                &deleteAll, &selectColor, area);
    }
};

class AnnotationToolBarsTest : public SimCameraFixture {
protected:
    void SetUp() override
    {
        SimCameraFixture::SetUp();
        // A tool, crosshair or factor left over from an earlier test would otherwise be what the
        // new buttons find when they are made, so the reset precedes the tools.
        controller.setAnnotationType(AnnotationType::None);
        controller.setDrawingEnabled(false);
        controller.setLineWidth(AnnotationLineWidth::Normal);
        controller.setCrosshairActive(false);
        controller.setTimestampActive(false);
        controller.setTimestampPosition(TimestampPosition::UpperLeft);
        controller.setConversionFactor(1.0);
        makeArea();
        tools = std::make_unique<AnnotationTools>(area.get(), proxy.get());
    }
    void TearDown() override
    {
        // The tools hold plain pointers to the area and the proxy, so they go before the base
        // class tears those down. Resetting the dialogs drops replacements that may refer to
        // locals of the finished test.
        tools.reset();
        WindowDialogs::reset();
        SimCameraFixture::TearDown();
    }
    // A camera window that shows an image, as after its first frame.
    CameraSubWindow* openShowing(const std::string& serial)
    {
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
        // When no window is found the failure is recorded and null is returned.
        CameraSubWindow* window = area->findCameraSubWindow(open(serial));
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            window->content()->setImage(QImage(64, 48, QImage::Format_RGB32));
        }
        return window;
    }
    // A tool counts as armed only when its type is set and drawing is enabled; either one alone is
    // not enough.
    bool armed(AnnotationType type) const
    {
        return controller.annotationType() == type && controller.isDrawingEnabled();
    }
    // In the order shape, text, measurement, so {false, true, false} means that the text tool
    // alone is checked.
    QVector<bool> checkedButtons() const
    {
        return {tools->shape->isChecked(), tools->textButton->isChecked(), tools->measurementButton->isChecked()};
    }

    AnnotationOverlayController& controller = AnnotationOverlayController::instance();
    std::unique_ptr<AnnotationTools> tools;
};

}  // namespace

TEST_F(AnnotationToolBarsTest, BeforeAnyCameraWindowBothBarsAreOffAndNothingIsBound)
{
    EXPECT_FALSE(tools->annotationBar.isEnabled());
    EXPECT_FALSE(tools->crosshairBar.isEnabled());
    // The defaults are already shown while the bars are off: normal width, and free hand as the
    // shape.
    EXPECT_TRUE(tools->normal.isChecked());
    EXPECT_FALSE(tools->thin.isChecked() || tools->bold.isChecked());
    EXPECT_TRUE(tools->freeHand.isChecked());
    // The actions are fired directly, past the disabled bars, and still must not reach the
    // controller.
    tools->rectangle.trigger();
    tools->showCrosshair.trigger();
    EXPECT_EQ(controller.annotationType(), AnnotationType::None);
    EXPECT_FALSE(controller.isCrosshairActive());
}

TEST_F(AnnotationToolBarsTest, BarsFollowTheActiveWindowsImage)
{
    const QString key = open("QVR24050001");
    EXPECT_FALSE(tools->annotationBar.isEnabled()) << "no image yet";
    area->findCameraSubWindow(key)->content()->setImage(QImage(64, 48, QImage::Format_RGB32));
    EXPECT_TRUE(tools->annotationBar.isEnabled());
    EXPECT_TRUE(tools->crosshairBar.isEnabled());
    // The window and its image still exist here; having no active window is enough to switch both
    // bars off.
    area->setActiveSubWindow(nullptr);
    EXPECT_FALSE(tools->annotationBar.isEnabled());
    EXPECT_FALSE(tools->crosshairBar.isEnabled());
}

TEST_F(AnnotationToolBarsTest, DrawingToolsStayExclusiveAndTheShapeIsRemembered)
{
    openShowing("QVR24050001");
    tools->textButton->click();
    EXPECT_TRUE(armed(AnnotationType::Text));
    EXPECT_EQ(checkedButtons(), (QVector<bool>{false, true, false}));

    // The shape is picked by its action rather than by the button, and the text button has to give
    // way all the same.
    tools->rectangle.trigger();
    EXPECT_TRUE(armed(AnnotationType::Rectangle));
    EXPECT_EQ(checkedButtons(), (QVector<bool>{true, false, false}));
    EXPECT_EQ(tools->shape->icon().cacheKey(), tools->rectangle.icon().cacheKey());

    // The second click on an armed tool disarms it. The action loses its check as well, yet the
    // shape stays remembered for the next click.
    tools->shape->click();
    EXPECT_EQ(controller.annotationType(), AnnotationType::None);
    EXPECT_FALSE(controller.isDrawingEnabled());
    EXPECT_FALSE(tools->rectangle.isChecked());
    tools->shape->click();
    EXPECT_TRUE(armed(AnnotationType::Rectangle)) << "a click on the main part re-arms the last shape";

    tools->measurementButton->click();
    EXPECT_TRUE(armed(AnnotationType::Measurement));
    EXPECT_EQ(checkedButtons(), (QVector<bool>{false, false, true}));
    tools->measurementButton->click();
    EXPECT_EQ(controller.annotationType(), AnnotationType::None);
    EXPECT_EQ(checkedButtons(), (QVector<bool>{false, false, false}));
}

TEST_F(AnnotationToolBarsTest, DeletingAllAnnotationsDropsTheArmedTool)
{
    openShowing("QVR24050001");
    tools->circle.trigger();
    // Without an armed tool at this point the checks below would hold even if deleting did
    // nothing.
    ASSERT_TRUE(armed(AnnotationType::Circle));
    tools->deleteAll.trigger();
    EXPECT_EQ(controller.annotationType(), AnnotationType::None);
    EXPECT_FALSE(controller.isDrawingEnabled());
    EXPECT_EQ(checkedButtons(), (QVector<bool>{false, false, false}));
}

TEST_F(AnnotationToolBarsTest, WidthAndTimestampCornerFollowTheController)
{
    openShowing("QVR24050001");
    tools->bold.trigger();
    EXPECT_EQ(controller.lineWidth(), AnnotationLineWidth::Bold);
    EXPECT_FALSE(tools->normal.isChecked());
    controller.setLineWidth(static_cast<AnnotationLineWidth>(2));
    EXPECT_TRUE(tools->bold.isChecked()) << "a width that is not offered changes no entry";

    tools->lowerRight.trigger();
    EXPECT_EQ(controller.timestampPosition(), TimestampPosition::LowerRight);
    // The same setting from the other side: first the entry changed the controller, now the
    // controller changes the entry, and the corner checked before is released.
    controller.setTimestampPosition(TimestampPosition::UpperRight);
    EXPECT_TRUE(tools->upperRight.isChecked());
    EXPECT_FALSE(tools->lowerRight.isChecked());
    tools->timestamp->click();
    EXPECT_TRUE(controller.isTimestampActive());
}

TEST_F(AnnotationToolBarsTest, CancelledDialogsChangeNothingAndAnyFactorIsTaken)
{
    openShowing("QVR24050001");
    const QColor colour = controller.color();
    const QFont font = controller.font();
    QString factorTitle;
    auto& dialogs = WindowDialogs::instance();
    // A cancelled colour dialog is told by an invalid colour.
    dialogs.getColor = [](const QColor&) { return QColor(); };
    // A font is filled in although the answer is false, so the test shows that the returned value
    // decides and not what was written to the output.
    dialogs.getFont = [](QWidget*, const QFont&, QFont* chosen) {
        *chosen = QFont("Serif", 40);
        return false;
    };
    // A cancelled number dialog hands back the value it was opened with, so the factor stays at
    // the 1.0 set in SetUp().
    dialogs.getDouble = [&](QWidget*, const QString& title, const QString&, double initial) {
        factorTitle = title;
        return initial;
    };
    tools->selectColor.trigger();
    tools->selectFont.trigger();
    tools->setFactor.trigger();
    EXPECT_EQ(controller.color(), colour);
    EXPECT_EQ(controller.font(), font);
    EXPECT_EQ(controller.conversionFactor(), 1.0);
    EXPECT_EQ(factorTitle, "Set measurement conversion factor");

    // Zero and negative factors are stored as entered; no range is applied to them.
    for (double factor : {0.0, -2.5}) {
        dialogs.getDouble = [factor](QWidget*, const QString&, const QString&, double) { return factor; };
        tools->setFactor.trigger();
        EXPECT_EQ(controller.conversionFactor(), factor);
    }
    // A valid colour does arrive, so the unchanged colour above came from the cancel and not from
    // an action without effect.
    dialogs.getColor = [](const QColor&) { return QColor(Qt::green); };
    tools->selectColor.trigger();
    EXPECT_EQ(controller.color(), QColor(Qt::green));
}

TEST_F(AnnotationToolBarsTest, ClosingTheLastCameraDisarmsButKeepsCrosshairAndTimestamp)
{
    CameraSubWindow* window = openShowing("QVR24050001");
    tools->showCrosshair.trigger();
    tools->timestamp->click();
    tools->textButton->click();
    ASSERT_TRUE(controller.isCrosshairActive() && controller.isTimestampActive() && armed(AnnotationType::Text));

    // The window is not gone as soon as close() returns. The guarded pointer turns null at its
    // deletion, and the test waits for that and for the manager to drop the camera.
    QPointer<CameraSubWindow> closing(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull() && manager->cameraCount() == 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tools->textButton->isChecked(); }, 2000));
    EXPECT_EQ(controller.annotationType(), AnnotationType::None);
    EXPECT_FALSE(controller.isDrawingEnabled());
    // The buttons go blank because no window is left, while the controller keeps both settings for
    // the next window.
    EXPECT_FALSE(tools->showCrosshair.isChecked());
    EXPECT_FALSE(tools->timestamp->isChecked());
    EXPECT_TRUE(controller.isCrosshairActive());
    EXPECT_TRUE(controller.isTimestampActive());

    // A different camera's window takes its check marks from the controller, with nothing clicked
    // again.
    openShowing("QVR24050002");
    EXPECT_TRUE(tools->showCrosshair.isChecked());
    EXPECT_TRUE(tools->timestamp->isChecked());
}

TEST_F(AnnotationToolBarsTest, SwitchingWindowsRemakesTheBindingsOnce)
{
    CameraSubWindow* first = openShowing("QVR24050001");
    CameraSubWindow* second = openShowing("QVR24050002");
    area->setActiveSubWindow(first);
    area->setActiveSubWindow(second);
    area->setActiveSubWindow(first);
    // Created after the switching, so it counts only what the one trigger causes. Connections left
    // behind by earlier activations could raise that count above two.
    QSignalSpy typeChanges(&controller, &AnnotationOverlayController::annotationTypeChanged);
    tools->line.trigger();
    // Once from the action, once from the shape button taking the tool.
    EXPECT_EQ(typeChanges.count(), 2);
    EXPECT_TRUE(armed(AnnotationType::Line));
}
