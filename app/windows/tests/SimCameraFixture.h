// A window area over the simulated cameras: opens them by serial number and closes them all
// again, so that each test starts with no camera.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QMenu>
#include <QTest>
#include <QThreadPool>
#include <memory>
#include <string>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "simulation/SimProducer.h"
#include "windows/CameraWindowArea.h"

// Stacks a camera manager, a proxy over it and, on request, a window area, and takes them down
// from the top after the test. A test calls makeArea() for the window, open() for a camera and
// count() for logged lines. The keys that open() collects let TearDown() wait until those cameras
// are gone.
class SimCameraFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeyard-windows-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        // Must come before the library starts: GenTL producers are looked up along this path, and
        // the new folder is empty.
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager = std::make_shared<liblumeyard::CameraManager>();
        manager->deviceManager().update(500);
        proxy = std::make_unique<liblumeyard::CameraProxy>(manager);
        // Drops what the setup logged, so that count() sees the test's own lines.
        crumbix::log::Journal::Instance().TakeAll();
    }
    void TearDown() override
    {
        // The area goes first, as it was given raw pointers to the menu and the proxy.
        area.reset();
        QApplication::processEvents();
        manager->removeAllCameras();
        // Events keep running while this waits, up to 10 s, for the manager to count no camera and
        // hold none of the opened keys.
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
    // Without a match it records a test failure and returns an empty key.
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
    // Takes the whole journal, so lines that do not match are used up too.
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
