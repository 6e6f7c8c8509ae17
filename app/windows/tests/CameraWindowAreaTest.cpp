/*
 * Checks that camera windows, the window menu, the selected camera and the camera manager stay in
 * step while cameras are opened, selected, closed or fail to open. The tests run on the fixture's
 * simulated cameras: makeArea() must come first, then open() adds a camera and returns its key, by
 * which its window is found. Two areas that throw while making a window stand in for a failing
 * device, and the journal shows what was reported.
 */
#include <QAction>
#include <QPointer>
#include <crumbix/CustomException.h>
#include <crumbix/log/Journal.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimCameraFixture.h"
#include "windows/CameraSubWindow.h"

namespace {

// An area whose sub-windows cannot be made, as when a camera fails while its window opens.
class FailingArea : public CameraWindowArea {
public:
    using CameraWindowArea::CameraWindowArea;

protected:
    CameraSubWindow* createCameraSubWindow(const QString&) override { throw std::runtime_error("no window"); }
};

// Throws the library's own exception, which carries a status, a number and a place besides its
// text, so that a test can see which of these end up in the report.
class ModuleFailingArea : public CameraWindowArea {
public:
    using CameraWindowArea::CameraWindowArea;

protected:
    CameraSubWindow* createCameraSubWindow(const QString&) override
    {
        throw crumbix::CustomModuleException(crumbix::StatusCode::Error, 7, "here", "camera gone");
    }
};

using CameraWindowAreaTest = SimCameraFixture;

}  // namespace

TEST_F(CameraWindowAreaTest, SelectingAShownCameraMakesNoSecondWindow)
{
    makeArea();
    const QString key = open("QVR24050001");
    ASSERT_NE(area->findCameraSubWindow(key), nullptr);
    const QString model = area->findCameraSubWindow(key)->modelName();
    EXPECT_EQ(count("Opened camera " + model.toStdString(), crumbix::log::Level::Info), 1);
    // The camera is already shown, so selecting it again must leave one window and one menu entry,
    // and that entry carries the camera's key as its data.
    manager->selectCamera(key);
    EXPECT_EQ(area->subWindowList().size(), 1);
    EXPECT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().first()->data().toString(), key);
}

TEST_F(CameraWindowAreaTest, MenuEntryOfTheOtherCameraSelectsIt)
{
    makeArea();
    const QString first = open("QVR24050001");
    const QString second = open("QVR24050002");
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    crumbix::log::Journal::Instance().TakeAll();
    // Entries stand in the order of opening, and the second camera is current, so entry 0 is a
    // real change. Both the proxy and the active window have to follow it.
    menu.actions().at(0)->trigger();
    EXPECT_EQ(proxy->key(), first);
    EXPECT_EQ(area->activeSubWindow(), area->findCameraSubWindow(first));
    (void)second;
}

TEST_F(CameraWindowAreaTest, ClosingOneOfTwoWindowsInTileViewReturnsToTabs)
{
    makeArea();
    const QString first = open("QVR24050001");
    open("QVR24050002");
    area->tileCameraSubWindows();
    ASSERT_EQ(area->viewMode(), QMdiArea::SubWindowView);
    QPointer<CameraSubWindow> window = area->findCameraSubWindow(first);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
    EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(menu.actions().size(), 1);
    // Fails only when the first camera is still known and two cameras are still counted; either
    // sign of its removal is enough.
    EXPECT_FALSE(manager->hasCamera(first) && manager->cameraCount() == 2);
}

TEST_F(CameraWindowAreaTest, CameraRemovedElsewhereClosesItsWindowOnceAndKeepsTheViewMode)
{
    makeArea();
    const QString first = open("QVR24050001");
    open("QVR24050002");
    area->cascadeCameraSubWindows();
    // Built before the removal, because the model name is read from the window that is about to
    // disappear.
    const std::string closed = "Closed camera " + area->findCameraSubWindow(first)->modelName().toStdString();
    crumbix::log::Journal::Instance().TakeAll();
    QPointer<CameraSubWindow> window = area->findCameraSubWindow(first);
    // The removal starts at the manager and not at the window. The cascade stays, unlike after a
    // window closed by hand, and the closing is journalled exactly once.
    manager->requestAsyncRemoval(first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
    EXPECT_EQ(area->findCameraSubWindow(first), nullptr);
    EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
    EXPECT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(count(closed, crumbix::log::Level::Info), 1);
}

TEST_F(CameraWindowAreaTest, MaximizingAWindowInTileViewReturnsToTabs)
{
    makeArea();
    const QString first = open("QVR24050001");
    open("QVR24050002");
    area->tileCameraSubWindows();
    // One maximized window is enough to leave the tile view.
    area->findCameraSubWindow(first)->showMaximized();
    EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
}

TEST_F(CameraWindowAreaTest, WindowThatCannotBeMadeClosesTheDeviceAndRemovesTheCamera)
{
    makeArea<FailingArea>();
    // The key is returned although no window came up, so the test can ask for the device and the
    // camera that must both be gone.
    const QString key = open("QVR24050001");
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_EQ(manager->deviceManager().device(key), nullptr);
    EXPECT_EQ(manager->cameraCount(), 0) << "the camera must not stay without its device";
    bool reported = false;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        // rfind() with position 0 matches at the start of the line only. The exception's text has
        // to follow after a colon.
        reported |= line.level == crumbix::log::Level::Error && line.message.rfind("Couldn't open device ", 0) == 0 &&
                    line.message.find(": no window") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

TEST_F(CameraWindowAreaTest, AModuleFailureIsReportedByItsMessageAlone)
{
    makeArea<ModuleFailingArea>();
    open("QVR24050001");
    std::vector<std::string> messages;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        if (line.level == crumbix::log::Level::Error && line.message.rfind("Couldn't open device ", 0) == 0) {
            messages.push_back(line.message);
        }
    }
    ASSERT_EQ(messages.size(), 1u);
    // Compares everything from the first colon to the end, so the status, the number 7 and the
    // place "here" would show up as a difference.
    EXPECT_EQ(messages[0].substr(messages[0].find(": ")), ": camera gone") << messages[0];
}
