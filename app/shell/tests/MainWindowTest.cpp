// The main window's actions follow the camera model; closing stores the layout and never hangs.
#include <QCloseEvent>
#include <QMenu>
#include <QToolBar>
#include <framework/Settings.h>
#include <framework/ViewStates.h>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/Camera.h>
#include <windows/CameraSubWindow.h>
#include <windows/CameraWindowArea.h>

#include "ShellFixture.h"

namespace shelltest {
namespace {

// Drives the real main window through its actions, camera manager and camera proxy, and checks
// which actions, tool bars and menus are enabled or checked after a step. The window comes from
// the fixture, which builds it on first use, so a test starts with no camera open. openCamera()
// then adds and selects a simulated camera, and the window's parts are looked up by object name.
// Images and acquisition arrive through the event loop, so tests that start a stream wait for a
// condition before they check the rest.
struct ActionState {
    const char* name;
    bool enabled;
    bool checked;
};

TEST_F(ShellFixture, ActionsStartAsTheFormDefines)
{
    const ActionState table[] = {
        {"actionContinuous", true, true},
        {"actionSingleFrame", true, false},
        {"actionMultiFrame", true, false},
        {"actionCascade", false, false},
        {"actionTile", false, false},
        {"actionTab", false, false},
        {"actionZoomToFit", true, true},
        {"actionZoomNormalSize", true, false},
        {"actionSaveImage", false, false},
        {"actionSaveImageWithAnnotations", false, false},
        {"actionSaveAnnotations", false, false},
        {"actionLoadAnnotations", false, false},
        {"actionNoDisplay", false, false},
        {"actionDeviceFileAccess", false, false},
        {"actionShowCrosshair", true, false},
        {"actionSaveImageSequence", true, false},
    };
    for (const ActionState& row : table) {
        QAction* found = action(row.name);
        // A missing action ends the test here, because the next two lines dereference the pointer.
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(found->isChecked(), row.checked) << row.name;
    }
    EXPECT_TRUE(window().findChild<QToolBar*>(QStringLiteral("mainToolBar"))->isEnabled());
    // A tool bar is disabled apart from its actions: actionShowCrosshair is enabled in the table
    // above, while crosshairTimestampToolBar, which holds it, is disabled here.
    for (const char* name : {"zoomToolBar", "saveToolBar", "crosshairTimestampToolBar", "annotationToolBar"}) {
        EXPECT_FALSE(window().findChild<QToolBar*>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_FALSE(window().findChild<QMenu*>(QStringLiteral("menuAcquisitionMode"))->isEnabled());
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("QVR Lumeyard -- DEPRECATED")));
}

TEST_F(ShellFixture, ToolBarsStandInTheirOrderWithTheirButtons)
{
    // The order is read from the bars' x positions, so the window is made wide enough to lay them
    // side by side, and the wait lets the event loop apply the layout first.
    window().resize(2400, 600);
    QTest::qWait(10);
    // Starts below zero so that a first bar at x 0 passes the strict comparison; after that a bar
    // must begin to the right of the one before it.
    int left = -1;
    for (const char* name :
         {"mainToolBar", "zoomToolBar", "saveToolBar", "crosshairTimestampToolBar", "annotationToolBar"}) {
        QToolBar* bar = window().findChild<QToolBar*>(QString::fromLatin1(name));
        EXPECT_EQ(window().toolBarArea(bar), Qt::TopToolBarArea) << name;
        EXPECT_GT(bar->x(), left) << name;
        left = bar->x();
    }
    // The form's own actions sit in plain tool buttons; the annotation buttons are our classes.
    QToolBar* annotationBar = window().findChild<QToolBar*>(QStringLiteral("annotationToolBar"));
    QStringList annotation;
    for (QAction* entry : annotationBar->actions()) {
        const QString widgetClass =
            QString::fromLatin1(annotationBar->widgetForAction(entry)->metaObject()->className());
        // An entry counts by its widget's class if that begins with Annotation, otherwise by the
        // action's object name, so one joined string checks both kind and order. className()
        // includes the namespace, so moving an annotation button class into one would make its
        // entry fall back to the object name.
        annotation << (widgetClass.startsWith(QLatin1String("Annotation")) ? widgetClass : entry->objectName());
    }
    EXPECT_EQ(annotation.join(QLatin1Char(' ')).toStdString(),
              "AnnotationToolButton AnnotationTextToolButton AnnotationMeasurementToolButton actionSelectColor "
              "actionDeleteAllAnnotations");
    const QList<QAction*> crosshair =
        window().findChild<QToolBar*>(QStringLiteral("crosshairTimestampToolBar"))->actions();
    // Asserted before last() is called, which is not valid on an empty list.
    ASSERT_EQ(crosshair.size(), 2);
    EXPECT_EQ(crosshair.last(), action("actionShowCrosshair"));
}

TEST_F(ShellFixture, SelectedCameraEnablesItsActionsAndFileAccessFollowsTheFeature)
{
    openCamera(kColourCamera);
    EXPECT_TRUE(action("actionNoDisplay")->isEnabled());
    EXPECT_TRUE(action("actionDeviceFileAccess")->isEnabled());
    EXPECT_TRUE(window().findChild<QMenu*>(QStringLiteral("menuAcquisitionMode"))->isEnabled());
    // The image actions wait for an image.
    EXPECT_FALSE(action("actionSaveImage")->isEnabled());

    // The variant is set before the mono camera is opened, so its selection already meets a camera
    // without file access. The colour camera left actionDeviceFileAccess enabled, so the action
    // has to go back to disabled when the selection moves.
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera,
                                                    uint32_t{SIM_VARIANT_NO_FILE_ACCESS}),
              0);
    openCamera(kMonoCamera);
    EXPECT_TRUE(action("actionNoDisplay")->isEnabled());
    EXPECT_FALSE(action("actionDeviceFileAccess")->isEnabled());
}

TEST_F(ShellFixture, WindowArrangementNeedsTwoCameras)
{
    const QString first = openCamera(kColourCamera);
    EXPECT_FALSE(action("actionCascade")->isEnabled());
    openCamera(kMonoCamera);
    for (const char* name : {"actionCascade", "actionTile", "actionTab"}) {
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(window().findChild<QMenu*>(QStringLiteral("menuCameraWindows"))->isEnabled());
    // Removes the camera opened first, not the one selected last, so it is the count falling from
    // two to one that must disable the actions. There is no wait before the checks: the actions
    // have to be up to date when removeCamera() returns.
    window().cameraManager()->removeCamera(first);
    for (const char* name : {"actionCascade", "actionTile", "actionTab"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
}

TEST_F(ShellFixture, EveryCameraHasItsSubWindowAndTheViewModesFollowTheActions)
{
    const QString first = openCamera(kColourCamera);
    const QString second = openCamera(kMonoCamera);
    CameraWindowArea* area = window().cameraWindowArea();
    ASSERT_NE(area->findCameraSubWindow(first), nullptr);
    ASSERT_NE(area->findCameraSubWindow(second), nullptr);
    EXPECT_EQ(area->activeSubWindow(), area->findCameraSubWindow(second));
    EXPECT_EQ(window().findChild<QMenu*>(QStringLiteral("menuCameraWindows"))->actions().size(), 2);
    EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
    // The tabbed row stands between the two sub-window rows so that each trigger has to change the
    // mode: tabbed to sub-windows, back to tabbed, then to sub-windows again. With tile and
    // cascade next to each other, the second would pass without doing anything.
    const struct {
        const char* action;
        QMdiArea::ViewMode mode;
    } table[] = {
        {"actionTile", QMdiArea::SubWindowView},
        {"actionTab", QMdiArea::TabbedView},
        {"actionCascade", QMdiArea::SubWindowView},
    };
    for (const auto& row : table) {
        action(row.action)->trigger();
        EXPECT_EQ(area->viewMode(), row.mode) << row.action;
    }
    // A selection made in the proxy, without touching a window, must also move the active
    // sub-window.
    window().cameraProxy()->selectCamera(first);
    EXPECT_EQ(area->activeSubWindow(), area->findCameraSubWindow(first));
}

TEST_F(ShellFixture, TheFirstImageEnablesTheImageActions)
{
    const char* const imageActions[] = {"actionSaveImage", "actionSaveImageWithAnnotations", "actionSaveAnnotations",
                                        "actionLoadAnnotations"};
    const QString key = openCamera(kColourCamera);
    for (const char* name : imageActions) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
    // The call names no camera; it acts on the one openCamera() selected.
    window().cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
    // Waits for one action only. The others are checked straight afterwards, so they must be
    // enabled no later than actionSaveImage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return action("actionSaveImage")->isEnabled(); }, 5000));
    for (const char* name : imageActions) {
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(window().cameraWindowArea()->findCameraSubWindow(key)->isImageEmpty());
    for (const char* name : {"annotationToolBar", "crosshairTimestampToolBar"}) {
        EXPECT_TRUE(window().findChild<QToolBar*>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    // The stream has not been stopped here, so this also covers removing a camera during
    // acquisition.
    window().cameraManager()->removeAllCameras();
    for (const char* name : imageActions) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
}

TEST_F(ShellFixture, NoDisplayFollowsTheSelectedCamerasDisplayFlag)
{
    openCamera(kColourCamera);
    // setChecked() emits toggled() but not triggered(), so the display flag has to follow the
    // check state and not just a click.
    action("actionNoDisplay")->setChecked(true);
    EXPECT_FALSE(window().cameraProxy()->acquisitionController()->isDisplayEnabled());
    openCamera(kMonoCamera);
    // The flag belongs to a camera: the colour camera's display is still off, but the newly
    // selected mono camera shows its own state. With no camera left, the action falls back to
    // unchecked.
    EXPECT_FALSE(action("actionNoDisplay")->isChecked());
    window().cameraManager()->removeAllCameras();
    EXPECT_FALSE(action("actionNoDisplay")->isChecked());
}

TEST_F(ShellFixture, GeometryComesBackAfterARestart)
{
    window().resize(640, 480);
    window().close();
    // The real size is read back instead of expecting 640 by 480, because layout limits may adjust
    // the request.
    const QSize stored = window().size();
    // Destroys the closed window, so the next window() call builds a new one that can know the
    // size only from what was stored.
    closeWindow();
    EXPECT_EQ(window().size(), stored);
}

// Checked in place: the settings file is shared with the tests running beside this one.
TEST_F(ShellFixture, TheLayoutsTheWindowWritesPassTheCheckOfAStoredLayout)
{
    QToolBar* hidden = window().findChild<QToolBar*>(QStringLiteral("zoomToolBar"));
    QToolBar* moved = window().findChild<QToolBar*>(QStringLiteral("annotationToolBar"));
    EXPECT_TRUE(viewstates::mainWindowStateFits(window().saveState(0), 0));
    hidden->hide();
    window().addToolBar(Qt::LeftToolBarArea, moved);
    const QByteArray arranged = window().saveState(0);
    EXPECT_TRUE(viewstates::mainWindowStateFits(arranged, 0));
    // Both changes are undone first; otherwise the checks after restoreState() would pass even if
    // it restored nothing.
    hidden->show();
    window().addToolBar(Qt::TopToolBarArea, moved);
    EXPECT_TRUE(window().restoreState(arranged, 0));
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(window().toolBarArea(moved), Qt::LeftToolBarArea);
    hidden->show();
    window().addToolBar(Qt::TopToolBarArea, moved);
}

TEST_F(ShellFixture, ClosingWithTwoStreamingCamerasEndsWithEveryCameraGone)
{
    QString first;
    for (const char* serial : {kColourCamera, kMonoCamera}) {
        const QString key = openCamera(serial);
        // Takes the colour camera's key on the first pass and keeps it on the second, so it names
        // the camera that is not selected when the window closes.
        first = first.isEmpty() ? key : first;
        // Acts on the selected camera, so a stream has to be started before the next camera is
        // opened.
        window().cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window().cameraProxy()->acquisitionController()->isAcquisitionRunning(); }, 5000));
    }
    // One camera is still in its staged teardown when the window closes.
    window().cameraManager()->requestAsyncRemoval(first);
    // Held weakly so the test does not keep the manager alive itself; a shared pointer here would
    // make the final expired() check fail.
    const std::weak_ptr<liblumeyard::CameraManager> manager = window().cameraManager();
    EXPECT_TRUE(window().close());
    // The window object still exists after close(), so lock() yields the manager. The count must
    // already be zero, which means close() has dealt with both the staged removal and the
    // streaming camera before it returns.
    EXPECT_EQ(manager.lock()->cameraCount(), 0);
    closeWindow();
    EXPECT_TRUE(manager.expired());
}

}  // namespace
}  // namespace shelltest
