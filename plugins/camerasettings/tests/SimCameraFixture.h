// The simulated cameras opened through the real camera model and selected through the proxy,
// as the settings pages meet them in the program.
#pragma once

#include <QTest>
#include <algorithm>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

constexpr const char* kColourCamera = "QVR24050001";
constexpr const char* kMonoCamera = "QVR24050002";

class SimCameraFixture : public ::testing::Test {
protected:
    // Each test starts the SDK afresh: a device manager made later in the same process hears of
    // the cameras only when the SDK has forgotten them in between.
    void SetUp() override
    {
        kestrel::Library::Initialize();
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
    }
    void TearDown() override
    {
        manager->removeAllCameras();
        // A camera being removed is no longer counted but still held: the SDK may close only
        // once every camera is gone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0 && !anyHeld(); }, 10000));
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        kestrel::Library::Close();
    }

    // Opens the camera of that serial number; an empty key when it cannot.
    QString open(const char* serial, uint32_t variants = 0)
    {
        auto& sim = simulation::testing::SimProducer::Get();
        if (variants != 0 && sim.Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", serial, variants) != 0) {
            return {};
        }
        manager->deviceManager().update(500);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                const QString key = QString::fromStdString(descriptor->Key());
                opened_ << key;
                return manager->addCamera(key) ? key : QString();
            }
        }
        return {};
    }

    liblumeyard::AcquisitionController* controllerOf(const QString& key) const
    {
        liblumeyard::Camera* camera = manager->camera(key);
        return camera != nullptr ? camera->acquisitionController() : nullptr;
    }

    // Waits until the camera model's background reads and writes have been announced.
    static void settle(int ms = 200) { QTest::qWait(ms); }

    bool anyHeld() const
    {
        return std::any_of(opened_.begin(), opened_.end(), [&](const QString& key) { return manager->hasCamera(key); });
    }

    std::shared_ptr<liblumeyard::CameraManager> manager = std::make_shared<liblumeyard::CameraManager>();
    liblumeyard::CameraProxy proxy{manager};

private:
    QStringList opened_;
};
