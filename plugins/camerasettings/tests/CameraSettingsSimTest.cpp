// The plug-in over the simulated colour camera, through the real camera model.
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

#include "CameraSettingsDialog.h"
#include "CameraSettingsDialogPlugin.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/DeviceManager.h"
#include "liblumeyard/FeatureRole.h"
#include "simulation/SimProducer.h"

namespace {

// Opens one simulated camera through a real camera manager. SetUp leaves it open but not selected,
// and the plug-in without a proxy, so each test decides when the two are joined.
class CameraSettingsSimTest : public ::testing::Test {
protected:
    // Each test starts the SDK afresh, so that this test's device manager hears of the cameras.
    void SetUp() override
    {
        kestrel::Library::Initialize();
        // The reset precedes the device update, so that the snapshot taken from the update
        // describes the simulator as the reset left it.
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager->deviceManager().update(500);
        key = keyOf("QVR24050001");
        ASSERT_FALSE(key.isEmpty());
        ASSERT_TRUE(manager->addCamera(key));
    }
    // Searches the manager's current snapshot, so it finds a camera only after an update has seen
    // it. An unknown serial number gives an empty key, which SetUp treats as a failure.
    QString keyOf(const std::string& serial) const
    {
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        return {};
    }
    // Works from the user's end inwards: deselect with an empty key, remove the cameras, wait for
    // the count to reach 0, let the pool's jobs finish, then close the library. Closing it earlier
    // could take the SDK away from a removal or job still under way.
    void TearDown() override
    {
        proxy.selectCamera(QString());
        manager->removeAllCameras();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0; }, 10000));
        QThreadPool::globalInstance()->waitForDone(5000);
        kestrel::Library::Close();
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
    // Selected after the plug-in has the proxy, so the tool bar has to react to the change itself.
    proxy.selectCamera(key);
    EXPECT_TRUE(plugin.getToolBar()->isEnabled());
}

// A gain box shows the unit the camera names for the gain, as the property tree does; a gain
// without a unit is a factor.
TEST_F(CameraSettingsSimTest, GainBoxesOfBothPagesShowTheGainsUnit)
{
    // Set before the second camera is opened, so that the variant is in force when its gain is
    // first read.
    ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_SetDeviceVariants>(
                  "SimCtl_SetDeviceVariants", "QVR24050002", static_cast<uint32_t>(SIM_VARIANT_GAIN_WITHOUT_UNIT)),
              0);
    const QString unitless = keyOf("QVR24050002");
    ASSERT_TRUE(manager->addCamera(unitless));
    plugin.setCamera(&proxy);
    QList<QDoubleSpinBox*> boxes;
    for (const char* name : {"groupBoxGainAuto", "groupBoxWhiteBalanceAuto"}) {
        auto* box = plugin.dialog()->findChild<QGroupBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        boxes += box->findChildren<QDoubleSpinBox*>();
    }
    // Nine of these belong to the white balance rows, three kinds for each of three colours.
    ASSERT_EQ(boxes.size(), 12);
    const int unitRole = liblumeyard::toInt(liblumeyard::FeatureRole::UnitRole);

    // The first camera returns at the end, so the way from a factor back to dB is covered as well
    // as the way there.
    const struct {
        QString key;
        QString unit;
        QString suffix;
    } rows[] = {{key, "dB", " dB"}, {unitless, "", "x"}, {key, "dB", " dB"}};
    for (const auto& row : rows) {
        proxy.selectCamera(row.key);
        // Waits for the camera's own data first; until the unit has arrived there, a wrong suffix
        // would say nothing about the boxes.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return manager->camera(row.key)->data(QStringLiteral("Gain"), unitRole).toString() == row.unit; },
            10000))
            << row.key.toStdString();
        // Each box below says whether it followed.
        (void)QTest::qWaitFor(
            [&] {
                return std::all_of(boxes.begin(), boxes.end(),
                                   [&](const QDoubleSpinBox* box) { return box->suffix() == row.suffix; });
            },
            5000);
        for (const QDoubleSpinBox* box : boxes) {
            EXPECT_EQ(box->suffix(), row.suffix) << box->objectName().toStdString() << " for " << row.key.toStdString();
        }
    }
}
