// The zoom tool bar follows the camera sub-window activated last, and only that one.
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/CameraProxy.h>
#include <windows/CameraSubWindow.h>
#include <windows/CameraWindowArea.h>
#include <windows/ImageView.h>
#include <windows/ImageZoom.h>

#include "ShellFixture.h"
#include "shell/ZoomToolBar.h"

namespace shelltest {
namespace {

// Checks that the zoom tool bar and the active camera window's ImageZoom follow each other, and
// that a switch of windows moves this link. Opening or selecting a camera activates its
// sub-window, which binds the tool bar to that window's zoom. The tests then change one side and
// read the other, and signal spies or counters show that a change is not sent twice. zoomOf()
// records a failure and returns null when the key has no sub-window, so its callers assert the
// pointer first.
class ZoomToolBarTest : public ShellFixture {
protected:
    QSlider* slider() { return window().zoomToolBar()->slider(); }
    QSpinBox* spinBox() { return window().zoomToolBar()->spinBox(); }
    QToolBar* toolBar(const char* name) { return window().findChild<QToolBar*>(QString::fromLatin1(name)); }
    ImageZoom* zoomOf(const QString& key)
    {
        CameraSubWindow* sub = window().cameraWindowArea()->findCameraSubWindow(key);
        EXPECT_NE(sub, nullptr);
        return sub != nullptr ? sub->imageZoom() : nullptr;
    }
};

TEST_F(ZoomToolBarTest, SliderDrivesTheZoomOnceAndTheSpinBoxFollowsSilently)
{
    const QString key = openCamera(kColourCamera);
    ImageZoom* zoom = zoomOf(key);
    ASSERT_NE(zoom, nullptr);
    QSignalSpy changes(zoom, &ImageZoom::zoomChanged);
    QSignalSpy spins(spinBox(), qOverload<int>(&QSpinBox::valueChanged));
    // The value goes from the slider to the zoom and on to the spin box. One zoom change and no
    // spin box signal show that the spin box is updated without sending the value round again.
    slider()->setValue(250);
    EXPECT_EQ(zoom->zoom(), 250);
    EXPECT_EQ(spinBox()->value(), 250);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(spins.count(), 0);
    // 250 is neither a fit nor the normal size of 100, so both mode actions lose their check mark.
    EXPECT_FALSE(action("actionZoomToFit")->isChecked());
    EXPECT_FALSE(action("actionZoomNormalSize")->isChecked());

    // The same path from the other side, with the top of the spin box's range.
    spinBox()->setValue(1000);
    EXPECT_EQ(zoom->zoom(), 1000);
    EXPECT_EQ(slider()->value(), 1000);
    EXPECT_EQ(slider()->minimum(), 20);
    EXPECT_EQ(spinBox()->maximum(), 1000);

    action("actionZoomToFit")->trigger();
    EXPECT_TRUE(zoom->isZoomToFit());
    EXPECT_TRUE(action("actionZoomToFit")->isChecked());
    EXPECT_FALSE(action("actionZoomNormalSize")->isChecked());
    action("actionZoomNormalSize")->trigger();
    // The second trigger matters: a checkable action would normally toggle off, but at zoom 100 it
    // has to stay checked.
    action("actionZoomNormalSize")->trigger();
    EXPECT_EQ(zoom->zoom(), 100);
    EXPECT_TRUE(action("actionZoomNormalSize")->isChecked());
}

TEST_F(ZoomToolBarTest, ShortcutsAreShownInTheToolTips)
{
    EXPECT_EQ(action("actionZoomIn")->toolTip(), QStringLiteral("Zoom in (Ctrl++)"));
    EXPECT_EQ(action("actionZoomToFit")->toolTip(), QStringLiteral("Zoom to Fit (Ctrl+0)"));
}

// A switch drops exactly the previous binding: the other window's zoom no longer moves the
// controls, and connections other components made to the same actions and widgets survive.
TEST_F(ZoomToolBarTest, SwitchingWindowsRebindsWithoutCuttingOtherConnections)
{
    int foreignTriggers = 0;
    int foreignSlides = 0;
    QObject other;
    // Connected before a camera is opened, so these connections live through each later binding
    // and would be lost if a switch disconnected everything from the sender.
    QObject::connect(action("actionZoomIn"), &QAction::triggered, &other, [&] { ++foreignTriggers; });
    QObject::connect(slider(), &QSlider::valueChanged, &other, [&] { ++foreignSlides; });

    const QString first = openCamera(kColourCamera);
    slider()->setValue(300);
    const QString second = openCamera(kMonoCamera);
    ImageZoom* firstZoom = zoomOf(first);
    ImageZoom* secondZoom = zoomOf(second);
    ASSERT_NE(firstZoom, nullptr);
    ASSERT_NE(secondZoom, nullptr);
    secondZoom->setZoom(150);
    EXPECT_EQ(slider()->value(), 150);

    // The first window is no longer bound, so its 700 must not reach the controls, which stay at
    // 150.
    firstZoom->setZoom(700);
    EXPECT_EQ(slider()->value(), 150);
    EXPECT_EQ(spinBox()->value(), 150);

    action("actionZoomIn")->trigger();
    // One step takes the bound zoom from 150 to 155, and the first window keeps its 700.
    EXPECT_EQ(secondZoom->zoom(), 155);
    EXPECT_EQ(firstZoom->zoom(), 700);
    EXPECT_EQ(foreignTriggers, 1);
    // Binding and the earlier zoom changes may have moved the slider too, so only the increase
    // from here is checked.
    const int slidesBefore = foreignSlides;
    slider()->setValue(400);
    EXPECT_EQ(foreignSlides, slidesBefore + 1);
    EXPECT_EQ(secondZoom->zoom(), 400);

    // Selecting the first camera again loads the 700 that was set while its window was not bound.
    window().cameraProxy()->selectCamera(first);
    EXPECT_EQ(slider()->value(), 700);
    EXPECT_EQ(spinBox()->value(), 700);
}

TEST_F(ZoomToolBarTest, ToolBarsFollowWhetherACameraWindowIsActive)
{
    QMenu* zoomMenu = window().findChild<QMenu*>(QStringLiteral("menuZoom"));
    EXPECT_FALSE(toolBar("zoomToolBar")->isEnabled());
    EXPECT_FALSE(toolBar("saveToolBar")->isEnabled());
    const QString key = openCamera(kColourCamera);
    EXPECT_TRUE(toolBar("zoomToolBar")->isEnabled());
    EXPECT_TRUE(toolBar("saveToolBar")->isEnabled());
    EXPECT_TRUE(zoomMenu->isEnabled());
    window().cameraManager()->removeCamera(key);
    // The tool bar may be disabled later, from the event loop. The save tool bar and the menu are
    // read without another wait, so they have to change no later than this one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toolBar("zoomToolBar")->isEnabled(); }, 3000));
    EXPECT_FALSE(toolBar("saveToolBar")->isEnabled());
    EXPECT_FALSE(zoomMenu->isEnabled());
}

TEST_F(ZoomToolBarTest, StartingAcquisitionRefitsOnlyInFitMode)
{
    const QString key = openCamera(kColourCamera);
    ImageZoom* zoom = zoomOf(key);
    ASSERT_NE(zoom, nullptr);
    auto* view = window().cameraWindowArea()->findCameraSubWindow(key)->findChild<ImageView*>();
    ASSERT_NE(view, nullptr);
    liblumeyard::CameraProxy* proxy = window().cameraProxy();
    // Connected after the tool bar: when it has seen a change, the tool bar has too.
    QSignalSpy changes(proxy, &liblumeyard::CameraProxy::cameraAcquisitionChanged);
    // Fixed first: its images set the size, so that in fit mode no new image size refits.
    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fit" : "fixed");
        if (fit) {
            action("actionZoomToFit")->trigger();
            // Moved behind the zoom's back: only a refit brings the view back.
            view->scale(7.0, 7.0);
        } else {
            zoom->setZoom(300);
        }
        // Read after the set-up above, so in fit mode it is the disturbed scale, seven times the
        // fitted one, and in fixed mode the scale for 300.
        const double scale = view->transform().m11();
        // Drops earlier emissions, so that last() below speaks of this start.
        changes.clear();
        proxy->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty() && changes.last().value(0).toBool(); }, 5000));
        // Lets work already queued by the change run before the view is read.
        QCoreApplication::processEvents();
        if (fit) {
            EXPECT_TRUE(zoom->isZoomToFit());
            // Proves that the scale was set anew, without comparing it with an exact fit.
            EXPECT_NE(view->transform().m11(), scale) << "the fit was not renewed";
        } else {
            EXPECT_FALSE(zoom->isZoomToFit());
            EXPECT_EQ(zoom->zoom(), 300);
            EXPECT_EQ(view->transform().m11(), scale);
            // Waits for an image in the fixed pass, so that its size is already known when the fit
            // pass begins.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isImageEmpty(); }, 5000));
        }
        changes.clear();
        proxy->setData(QStringLiteral("AcquisitionStop"), QVariant(), 269);
        // Waits until the stop is reported, so the next pass begins with a stopped camera and its
        // start is a real change.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty() && !changes.last().value(0).toBool(); }, 5000));
    }
}

}  // namespace
}  // namespace shelltest
