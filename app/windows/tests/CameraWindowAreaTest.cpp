#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <stdexcept>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "simulation/SimProducer.h"
#include "windows/CameraSubWindow.h"
#include "windows/CameraWindowArea.h"

namespace {

// An area whose sub-windows cannot be made, as when a camera fails while its window opens.
class FailingArea : public CameraWindowArea {
public:
    using CameraWindowArea::CameraWindowArea;

protected:
    CameraSubWindow* createCameraSubWindow(const QString&) override { throw std::runtime_error("no window"); }
};

class CameraWindowAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeyard-windows-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager = std::make_shared<liblumeyard::CameraManager>();
        manager->deviceManager().update(500);
        proxy = std::make_unique<liblumeyard::CameraProxy>(manager);
        crumbix::log::Journal::Instance().TakeAll();
    }
    void TearDown() override
    {
        area.reset();
        QApplication::processEvents();
        manager->removeAllCameras();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0 && !anyHeld(); }, 10000));
        proxy.reset();
        manager.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
        kestrel::Library::Close();
        rmdir(gentlDir_.c_str());
    }
    bool anyHeld() const
    {
        for (const QString& key : keys) {
            if (manager->hasCamera(key)) {
                return true;
            }
        }
        return false;
    }
    template <typename Area = CameraWindowArea>
    void makeArea()
    {
        area = std::make_unique<Area>(&menu, proxy.get(), manager, nullptr);
        area->resize(800, 600);
        area->show();
    }
    QString open(const std::string& serial)
    {
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                const QString key = QString::fromStdString(descriptor->Key());
                EXPECT_TRUE(manager->addCamera(key));
                keys << key;
                proxy->selectCamera(key);
                return key;
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }
    static int count(const std::string& message, crumbix::log::Level level)
    {
        int n = 0;
        for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
            n += line.message == message && line.level == level ? 1 : 0;
        }
        return n;
    }

    std::shared_ptr<liblumeyard::CameraManager> manager;
    std::unique_ptr<liblumeyard::CameraProxy> proxy;
    QMenu menu;
    std::unique_ptr<CameraWindowArea> area;
    QStringList keys;

private:
    std::string gentlDir_;
};

}  // namespace

TEST_F(CameraWindowAreaTest, SelectingAShownCameraMakesNoSecondWindow)
{
    makeArea();
    const QString key = open("QVR24050001");
    ASSERT_NE(area->findCameraSubWindow(key), nullptr);
    const QString model = area->findCameraSubWindow(key)->modelName();
    EXPECT_EQ(count("Opened camera " + model.toStdString(), crumbix::log::Level::Info), 1);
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
    EXPECT_FALSE(manager->hasCamera(first) && manager->cameraCount() == 2);
}

TEST_F(CameraWindowAreaTest, CameraRemovedElsewhereClosesItsWindowOnceAndKeepsTheViewMode)
{
    makeArea();
    const QString first = open("QVR24050001");
    open("QVR24050002");
    area->cascadeCameraSubWindows();
    const std::string closed = "Closed camera " + area->findCameraSubWindow(first)->modelName().toStdString();
    crumbix::log::Journal::Instance().TakeAll();
    QPointer<CameraSubWindow> window = area->findCameraSubWindow(first);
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
    area->findCameraSubWindow(first)->showMaximized();
    EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
}

TEST_F(CameraWindowAreaTest, WindowThatCannotBeMadeClosesTheDeviceAndRemovesTheCamera)
{
    makeArea<FailingArea>();
    const QString key = open("QVR24050001");
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_EQ(manager->deviceManager().device(key), nullptr);
    EXPECT_EQ(manager->cameraCount(), 0) << "the camera must not stay without its device";
    bool reported = false;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        reported |= line.level == crumbix::log::Level::Error && line.message.rfind("Couldn't open device ", 0) == 0 &&
                    line.message.find(": no window") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}
