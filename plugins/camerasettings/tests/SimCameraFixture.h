// The simulated cameras opened through the real camera model and selected through the proxy,
// as the settings pages meet them in the program.
#pragma once

#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

#include "kestrel/core/Interface.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

constexpr const char* kColourCamera = "QVR24050001";
constexpr const char* kMonoCamera = "QVR24050002";

class SimCameraFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0); }
    void TearDown() override
    {
        manager->removeAllCameras();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0; }, 10000));
        QThreadPool::globalInstance()->waitForDone(5000);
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

    std::shared_ptr<liblumeyard::CameraManager> manager = std::make_shared<liblumeyard::CameraManager>();
    liblumeyard::CameraProxy proxy{manager};
};
