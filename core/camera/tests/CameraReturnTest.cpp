// The return of a camera with thousands of features: its features are read again in steps
// that leave the GUI thread free between them, and a return the next loss cuts short does
// not fill the journal.
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CameraFixture.h"
#include "liblumeyard/Device.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"

namespace liblumeyard::test {
namespace {

using Level = crumbix::log::Level;

// Groups of 100 extension features: enough that one pass over all of them shows.
constexpr uint32_t kExtensionGroups = 12;

void collect(Feature* feature, std::vector<Feature*>& out)
{
    for (int row = 0; row < feature->childCount(); ++row) {
        Feature* child = feature->child(row);
        out.push_back(child);
        collect(child, out);
    }
}

std::vector<Feature*> everyFeature(Camera* camera)
{
    std::vector<Feature*> all;
    for (Features* tree : camera->features()) {
        collect(tree->root(), all);
    }
    return all;
}

size_t refreshFailures(const std::list<crumbix::log::JournalEntry>& lines)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.message.rfind("Couldn't update value", 0) == 0;
    }));
}

class CameraReturnTest : public CameraTest {
protected:
    // The camera (the mono one unless named) with `groups` groups of extension features,
    // reconnection on.
    Camera* openReconnecting(uint32_t groups, const char* serial = kMonoCamera)
    {
        serial_ = serial;
        if (groups > 0) {
            EXPECT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera,
                                                            static_cast<uint32_t>(SIM_VARIANT_MANY_FEATURES)),
                      0);
            EXPECT_EQ(sim().Call<PSimCtl_SetExtensionGroups>("SimCtl_SetExtensionGroups", kMonoCamera, groups), 0);
        }
        Camera* camera = open(serial_);
        if (camera == nullptr) {
            return nullptr;
        }
        status = std::make_unique<QSignalSpy>(camera, &Camera::connectionStatusChanged);
        Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
        EXPECT_NE(enable, nullptr);
        if (enable == nullptr) {
            return nullptr;
        }
        // The submitter's first, empty task reports back before the value goes in.
        QTest::qWait(50);
        enable->submitValue(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000));
        return camera;
    }

    // Drops or restores the link and waits until the camera has heard it.
    bool link(bool connected)
    {
        const int heard = status->count();
        const int done = connected ? sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", serial_)
                                   : sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", serial_);
        return done == 0 &&
               QTest::qWaitFor(
                   [&] { return status->count() > heard && status->constLast().at(0).toBool() == connected; }, 5000);
    }

    std::unique_ptr<QSignalSpy> status;
    const char* serial_ = kMonoCamera;
};

// The features read while the camera was gone came back with it; their return is read in
// steps, each taken up by one pass of the event loop, so that no pass has a large share of
// the camera's features behind it. The port reads between two passes show the step.
TEST_F(CameraReturnTest, ALargeCameraComesBackInStepsOfBoundedWork)
{
    Camera* camera = openReconnecting(kExtensionGroups);
    ASSERT_NE(camera, nullptr);
    // Only the return reads the camera's modules.
    for (Features* tree : camera->features()) {
        tree->setPollingDisabled(true);
    }
    std::vector<Feature*> valued;
    for (Feature* feature : everyFeature(camera)) {
        if (feature->data(role(FeatureRole::ValueRole)).isValid()) {
            valued.push_back(feature);
        }
    }
    ASSERT_GT(valued.size(), size_t{100} * kExtensionGroups);
    const auto back = [&] {
        return std::all_of(valued.begin(), valued.end(),
                           [](Feature* feature) { return feature->data(role(FeatureRole::ValueRole)).isValid(); });
    };

    ASSERT_TRUE(link(false));
    camera->updateFeature(QStringLiteral("ExposureTime"), false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !camera->data(QStringLiteral("ExposureTime"), role(FeatureRole::ValueRole)).isValid(); }, 5000));
    const auto readPorts = [] { return sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort"); };
    uint64_t last = readPorts();
    const uint64_t first = last;
    uint64_t mostInStep = 0;
    int quietPasses = 0;
    QTimer pass;
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [&] {
        const uint64_t now = readPorts();
        mostInStep = std::max(mostInStep, now - last);
        quietPasses = now == last ? quietPasses + 1 : 0;
        last = now;
    });
    pass.start();
    ASSERT_TRUE(link(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return back() && quietPasses >= 20; }, 15000));
    pass.stop();
    const uint64_t total = last - first;
    EXPECT_GE(total, uint64_t{100} * kExtensionGroups);
    // A feature with a selector is read once per entry: one step may read far more than others.
    EXPECT_LE(mostInStep, total / 4) << "of " << total << " port reads";
}

// A closed camera lets go of its device, whose node maps hold every node of its features, on
// the pool rather than in a pass of the GUI thread (the return benchmark has the figures);
// opened again at once, it opens.
TEST_F(CameraReturnTest, AClosedCameraLetsGoOfItsDeviceOffTheGuiThread)
{
    Camera* camera = openReconnecting(0);
    ASSERT_NE(camera, nullptr);
    const QString key = camera->key();
    std::shared_ptr<Device> device = manager->deviceManager().device(key);
    ASSERT_TRUE(device);
    std::atomic<bool> gone{false};
    std::atomic<bool> onGui{false};
    // Heard on the thread that lets the device go; not at all once the test has ended.
    QObject listener;
    QObject::connect(
        device.get(), &QObject::destroyed, &listener,
        [&gone, &onGui] {
            onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
            gone = true;
        },
        Qt::DirectConnection);
    device.reset();
    QPointer<Camera> closing(camera);
    manager->requestAsyncRemoval(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    status.reset();
    EXPECT_NE(open(kMonoCamera), nullptr) << "the camera did not open again as its device went";
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.load(); }, 10000));
    EXPECT_FALSE(onGui) << "the device went in a pass of the GUI thread";
}

// A link that drops again while the features of its return are being read: what the
// return could not read is left for the next one, not reported feature by feature.
TEST_F(CameraReturnTest, AReturnCutShortByTheNextLossWritesNoLinePerFeature)
{
    Camera* camera = openReconnecting(kExtensionGroups);
    ASSERT_NE(camera, nullptr);
    constexpr int kDrops = 10;
    std::list<crumbix::log::JournalEntry> seen;
    for (int drop = 0; drop < kDrops; ++drop) {
        ASSERT_TRUE(link(false));
        ASSERT_TRUE(link(true));
        // The return's reads are under way when the link drops again.
        QTest::qWait(5);
        seen.splice(seen.end(), journal());
    }
    ASSERT_TRUE(link(false));
    ASSERT_TRUE(link(true));
    QTest::qWait(500);
    seen.splice(seen.end(), journal());
    EXPECT_LE(refreshFailures(seen), static_cast<size_t>(kDrops));
    EXPECT_TRUE(camera->data(QStringLiteral("ExposureTime"), role(FeatureRole::ValueRole)).isValid());
}

// A camera removed while its return is being read goes, staged or at once: the step under
// way, held up at the camera's port, ends before the features do.
TEST_F(CameraReturnTest, ACameraRemovedWhileItsReturnIsReadGoes)
{
    const auto hold = [](bool held) {
        return sim().Call<PSimCtl_HoldRemotePort>("SimCtl_HoldRemotePort", kMonoCamera, held ? 1 : 0);
    };
    for (const bool staged : {true, false}) {
        SCOPED_TRACE(staged ? "staged" : "at once");
        Camera* camera = openReconnecting(0);
        ASSERT_NE(camera, nullptr);
        const QString key = camera->key();
        ASSERT_TRUE(link(false));
        // Heard after the camera's own handler has begun the refresh.
        bool held = false;
        QObject::connect(camera, &Camera::connectionStatusChanged, camera,
                         [&](bool connected) { held = connected && hold(true) == 0; });
        ASSERT_TRUE(link(true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return held; }, 5000));
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            hold(false);
        });
        if (staged) {
            manager->requestAsyncRemoval(key);
        } else {
            manager->removeCamera(key);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->camera(key) == nullptr; }, 15000));
        release.join();
        opened.clear();
        status.reset();
    }
}

// The link drops at every moment of a read of GainSelector's table, which walks the selector
// over its entries: once the camera is back, GainSelector is on the entry it had, and the
// program shows that one.
TEST_F(CameraReturnTest, ASelectorAReadLeftOnAnotherEntryIsBackOnItOnTheReturn)
{
    using kestrel::core::nodes::EnumerationNode;
    Camera* camera = openReconnecting(0, kColourCamera);
    ASSERT_NE(camera, nullptr);
    for (Features* tree : camera->features()) {
        tree->setPollingDisabled(true);
    }
    const auto selector = manager->deviceManager()
                              .device(camera->key())
                              ->nodeMaps()
                              ->remoteDeviceNodeMap()
                              ->nodeMap()
                              ->LookupNode<EnumerationNode>("GainSelector");
    const auto entry = [&] { return QString::fromStdString(selector->CurrentEntry()->SymbolicValue()); };
    const auto shown = [&] {
        return camera->data(QStringLiteral("GainSelector"), role(FeatureRole::ValueRole)).toString();
    };
    const QRegularExpression left(QStringLiteral("'GainSelector' was left on '(\\w+)' instead of 'All'"));
    QSet<QString> leftOn;
    // The walk has GainSelector on AnalogAll to DigitalRed after about 5 to 75 accesses.
    for (uint32_t accesses = 3; accesses <= 78; accesses += 5) {
        SCOPED_TRACE(accesses);
        selector->SetCurrentEntry(std::string("All"));
        waitForQuietPort();
        journal();
        ASSERT_EQ(
            sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, accesses), 0);
        camera->updateFeature(QStringLiteral("GainSelector"), false);
        waitForQuietPort();
        sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u);
        for (const auto& line : journal()) {
            const QRegularExpressionMatch match = left.match(QString::fromStdString(line.message));
            if (match.hasMatch()) {
                leftOn << match.captured(1);
            }
        }
        if (!status->isEmpty() && !status->constLast().at(0).toBool()) {
            ASSERT_TRUE(link(true));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return entry() == QLatin1String("All"); }, 3000)) << entry().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QLatin1String("All"); }, 3000)) << shown().toStdString();
    }
    EXPECT_TRUE(leftOn.contains(QSet<QString>{QStringLiteral("AnalogAll"), QStringLiteral("DigitalAll"),
                                              QStringLiteral("AnalogRed"), QStringLiteral("AnalogGreen")}))
        << QStringList(leftOn.values()).join(' ').toStdString();
}

}  // namespace
}  // namespace liblumeyard::test
