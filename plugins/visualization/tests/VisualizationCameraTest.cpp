// The docks against the simulated cameras: the requests reach the selected camera's pipeline
// and what it collects is drawn.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGraphicsPathItem>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "VisualizationPlugin.h"
#include "VisualizationView.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

namespace {

// Waits are generous: under the race checker the first frames take seconds.
bool drawn(VisualizationView* view)
{
    // The path alone is not enough: an item hidden by a change of the channel count keeps its old
    // path.
    if (view->singleItem()->isVisible() && !view->singleItem()->path().isEmpty()) {
        return true;
    }
    for (QGraphicsPathItem* item : view->channelItems()) {
        if (item->isVisible() && !item->path().isEmpty()) {
            return true;
        }
    }
    return false;
}

// Not the opposite of drawn(): visibility is ignored, so a path left over in a hidden item counts
// as not empty.
bool empty(VisualizationView* view)
{
    bool none = view->singleItem()->path().isEmpty();
    for (QGraphicsPathItem* item : view->channelItems()) {
        none = none && item->path().isEmpty();
    }
    return none;
}

class VisualizationCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it creates into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/lumeyard-visualization-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        // The GenTL search path is pointed at the new, empty directory before the library starts,
        // replacing whatever the environment named.
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager = std::make_shared<liblumeyard::CameraManager>();
        // open() looks cameras up in the device manager's snapshot, so the devices are updated
        // first.
        manager->deviceManager().update(500);
        proxy = std::make_unique<liblumeyard::CameraProxy>(manager);
        plugin = std::make_unique<VisualizationPlugin>();
        plugin->setCamera(proxy.get());
        crumbix::log::Journal::Instance().TakeAll();
    }
    void TearDown() override
    {
        // Goes from the users down to the library. The plug-in's data source holds a plain pointer
        // to the proxy, so the plug-in goes first. The removal of the cameras is waited for with
        // the event loop running, and tasks in the thread pool get up to five seconds to end
        // before the library closes.
        plugin.reset();
        manager->removeAllCameras();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0; }, 10000));
        proxy.reset();
        manager.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
        kestrel::Library::Close();
        rmdir(gentlDir_.c_str());
    }
    // Adds the camera with this serial number, selects it and returns its key. The mouse position
    // is sent after the selection so that it goes to this camera. An unknown serial number fails
    // the test and returns an empty key.
    QString open(const std::string& serial)
    {
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                const QString key = QString::fromStdString(descriptor->Key());
                EXPECT_TRUE(manager->addCamera(key));
                proxy->selectCamera(key);
                // Where the line-profile markers of the camera's window would stand.
                proxy->sendData({{"mousePos", QJsonObject{{"x", 100}, {"y", 80}}}});
                return key;
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }
    // Returns false when the proxy has no acquisition controller or when acquisition is not
    // running within 15 seconds.
    bool stream()
    {
        liblumeyard::AcquisitionController* controller = proxy->acquisitionController();
        if (controller == nullptr) {
            return false;
        }
        controller->startAcquisition();
        return QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 15000);
    }
    void show(QDockWidget* dock)
    {
        dock->resize(374, 214);
        dock->show();
    }

    std::shared_ptr<liblumeyard::CameraManager> manager;
    std::unique_ptr<liblumeyard::CameraProxy> proxy;
    std::unique_ptr<VisualizationPlugin> plugin;

private:
    std::string gentlDir_;
};

}  // namespace

TEST_F(VisualizationCameraTest, TheStreamingColourCamerasHistogramIsDrawnInThreeChannels)
{
    EXPECT_FALSE(plugin->getToolBar()->isEnabled());
    open("QVR24050001");
    // Checked without a wait: the plug-in's direct connection has to have enabled the tool bar by
    // the time open() returns.
    EXPECT_TRUE(plugin->getToolBar()->isEnabled());
    show(plugin->histogramDock());
    ASSERT_TRUE(stream());
    VisualizationView* view = plugin->histogramDock()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(view); }, 15000));
    EXPECT_FALSE(view->singleItem()->isVisible());
    // Red on channel 0 means the format's name starts with RGB; a BGR format would make this
    // channel blue.
    EXPECT_EQ(view->channelItems().at(0)->pen().color(), QColor(Qt::red));
    EXPECT_TRUE(empty(plugin->horizontalDock()->view())) << "a hidden dock collects nothing";
}

// The mono camera is selected when the histogram dock appears, so it is told to collect
// histograms. The dock is hidden only after the switch to the colour camera, so the off request
// goes there and the mono camera does not hear of it. Selecting the mono camera again must
// therefore send it the state of all three docks.
TEST_F(VisualizationCameraTest, ACameraChangeClearsTheViewsAndRenewsTheRequests)
{
    const QString mono = open("QVR24050002");
    show(plugin->histogramDock());
    open("QVR24050001");
    plugin->histogramDock()->hide();
    show(plugin->verticalDock());
    ASSERT_TRUE(stream());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(plugin->verticalDock()->view()); }, 15000));

    // Back to the first camera, which was told to collect its histogram before.
    proxy->selectCamera(mono);
    EXPECT_TRUE(empty(plugin->verticalDock()->view()));
    EXPECT_TRUE(empty(plugin->histogramDock()->view()));
    // The spy starts after the camera has been selected again, so it records what arrives once the
    // requests have been renewed.
    QSignalSpy messages(proxy.get(), qOverload<QJsonObject>(&liblumeyard::CameraProxy::dataChanged));
    ASSERT_TRUE(stream());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(plugin->verticalDock()->view()); }, 15000));
    // Waiting for the vertical profile first gives the spy messages to check. Histogram data here
    // would mean that the off request of a hidden dock had not reached the camera.
    for (const QList<QVariant>& message : messages) {
        const QJsonObject json = message.first().toJsonObject();
        EXPECT_FALSE(json.contains("histogramData"));
        EXPECT_FALSE(json.contains("horizontalLineData"));
    }
}

TEST_F(VisualizationCameraTest, ToolBarFollowsWhetherACameraIsSelected)
{
    const QString key = open("QVR24050001");
    ASSERT_TRUE(plugin->getToolBar()->isEnabled());
    // The removal runs asynchronously, so the event loop has to turn until the proxy reports the
    // change. The plug-in takes either a null camera or an empty key as no selection.
    manager->requestAsyncRemoval(key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plugin->getToolBar()->isEnabled(); }, 15000));
}
