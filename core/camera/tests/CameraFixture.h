// A camera manager over the simulated cameras, as the main window holds it.
#pragma once

#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>
#include <memory>

#include "SimWorld.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"

namespace liblumeyard::test {

class CameraTest : public SimWorld {
protected:
    void SetUp() override
    {
        SimWorld::SetUp();
        manager = std::make_shared<CameraManager>();
        manager->deviceManager().update(500);
        journal();
    }
    void TearDown() override
    {
        manager->removeAllCameras();
        // Pending teardowns end through the event loop before the manager goes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0 && !anyPending(); }, 10000));
        manager.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
        SimWorld::TearDown();
    }

    bool anyPending() const
    {
        for (const QString& key : opened) {
            if (manager->camera(key) != nullptr) {
                return true;
            }
        }
        return false;
    }

    Camera* open(const char* serial)
    {
        const QString key = keyOf(manager->deviceManager(), serial);
        if (!manager->addCamera(key)) {
            ADD_FAILURE() << "cannot open " << serial;
            return nullptr;
        }
        opened << key;
        return manager->camera(key);
    }

    static Features* tree(Camera* camera, const QString& name)
    {
        for (Features* features : camera->features()) {
            if (features->name() == name) {
                return features;
            }
        }
        return nullptr;
    }

    // Waits until the camera's submitter has written what is pending.
    static bool waitForValue(Camera* camera, const QString& name, const QVariant& value)
    {
        return QTest::qWaitFor(
            [&] {
                camera->updateFeature(name, false);
                return camera->data(name, role(FeatureRole::ValueRole)) == value;
            },
            15000);
    }

    // Until the program's reads have ended: the camera's port has been quiet for a while.
    static void waitForQuietPort()
    {
        const auto accesses = [] {
            return sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort") +
                   sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCWritePort");
        };
        for (int pass = 0; pass < 100; ++pass) {
            const uint64_t before = accesses();
            QTest::qWait(30);
            if (accesses() == before) {
                return;
            }
        }
    }

    std::shared_ptr<CameraManager> manager;
    QStringList opened;
};

}  // namespace liblumeyard::test
