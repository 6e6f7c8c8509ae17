// The plug-in over the simulated colour camera, through the real camera model.
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

#include "CameraSettingsDialog.h"
#include "CameraSettingsDialogPlugin.h"
#include "kestrel/core/Interface.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

namespace {

class CameraSettingsSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager->deviceManager().update(500);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == "QVR24050001") {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        ASSERT_FALSE(key.isEmpty());
        ASSERT_TRUE(manager->addCamera(key));
    }
    void TearDown() override
    {
        proxy.selectCamera(QString());
        manager->removeAllCameras();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0; }, 10000));
        QThreadPool::globalInstance()->waitForDone(5000);
    }

    std::shared_ptr<liblumeyard::CameraManager> manager = std::make_shared<liblumeyard::CameraManager>();
    liblumeyard::CameraProxy proxy{manager};
    CameraSettingsDialogPlugin plugin;
    QString key;
};

}  // namespace

TEST_F(CameraSettingsSimTest, ToolBarEnablesWhenACameraIsSelected)
{
    plugin.setCamera(&proxy);
    proxy.selectCamera(key);
    EXPECT_TRUE(plugin.getToolBar()->isEnabled());
}
