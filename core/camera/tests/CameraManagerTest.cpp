// Cameras added, selected and removed in stages through the manager and the proxy.
#include <QtConcurrent/QtConcurrentRun>
#include <sstream>

#include "CameraFixture.h"
#include "liblumeyard/CameraProxy.h"

namespace liblumeyard::test {
namespace {

using Level = crumbix::log::Level;
using Manager = CameraTest;

TEST_F(Manager, AddingAHeldKeyFailsAndOpensNothing)
{
    // The spy is set before the first add, so the count of one below covers both calls: the add
    // that worked and the refused one, which must emit nothing.
    QSignalSpy added(manager.get(), &CameraManager::cameraAdded);
    ASSERT_NE(open(kColourCamera), nullptr);
    // addCamera() is called directly here because open() turns a refusal into a test failure.
    EXPECT_FALSE(manager->addCamera(keyOf(manager->deviceManager(), kColourCamera)));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(manager->cameraCount(), 1);
}

TEST_F(Manager, PendingCameraIsFoundButNotCountedNorSelectable)
{
    Camera* camera = open(kColourCamera);
    const QString key = camera->key();
    manager->selectCamera(key);
    // Created after the first selection, so that it counts only what the removal and the second
    // selectCamera() emit.
    QSignalSpy selected(manager.get(), &CameraManager::cameraSelected);
    // From here the key is pending: camera() still finds the object, while hasCamera(),
    // cameraCount() and selectedCamera() leave it out. The checks that follow run before the event
    // loop turns, so they see the state that the request itself leaves behind.
    manager->requestAsyncRemoval(key);
    EXPECT_EQ(manager->camera(key), camera);
    EXPECT_FALSE(manager->hasCamera(key));
    EXPECT_EQ(manager->cameraCount(), 0);
    EXPECT_EQ(manager->selectedCamera(), nullptr);
    manager->selectCamera(key);
    EXPECT_EQ(selected.count(), 0);
    // A pending key is still taken. A second camera on it is refused until the teardown has ended.
    EXPECT_FALSE(manager->addCamera(key));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->camera(key) == nullptr; }, 10000));
    EXPECT_FALSE(manager->deviceManager().isOpen(key));
    // A finished teardown frees the key for a new camera.
    EXPECT_TRUE(manager->addCamera(key));
}

TEST_F(Manager, RemoveAllLeavesThePendingCameraToItsTeardown)
{
    Camera* pending = open(kColourCamera);
    // Held by a QPointer because removeAllCameras() deletes this camera within the call, and the
    // null pointer is the proof. The pending camera's plain pointer is only compared, not
    // followed, once its removal has been requested.
    QPointer<Camera> other = open(kMonoCamera);
    const QString pendingKey = pending->key();
    manager->requestAsyncRemoval(pendingKey);
    manager->removeAllCameras();
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(manager->camera(pendingKey), pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->camera(pendingKey) == nullptr; }, 10000));
}

TEST_F(Manager, CameraThatCannotBeBuiltClosesItsDevice)
{
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera,
                                                    static_cast<uint32_t>(SIM_VARIANT_NO_ROOT_CATEGORY)),
              0);
    // The device list is refreshed after the variant is set and before the key is looked up, so
    // that the key belongs to the device as it is now.
    manager->deviceManager().update(500);
    const QString key = keyOf(manager->deviceManager(), kMonoCamera);
    QSignalSpy added(manager.get(), &CameraManager::cameraAdded);
    EXPECT_FALSE(manager->addCamera(key));
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(manager->deviceManager().isOpen(key));
    const auto lines = journal();
    // rfind() with position 0 can match only at the start of the text, so this asks whether the
    // line begins with the prefix. The reason after the colon is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.level == Level::Error && line.message.rfind("Couldn't create the camera: ", 0) == 0;
    }));
    // The device was closed again, so a later open is not refused for it.
    EXPECT_TRUE(manager->deviceManager().openDevice(key, 3, std::string()));
    // This device was opened without a camera, so removeAllCameras() in TearDown has nothing to
    // close it through.
    manager->deviceManager().closeDevice(key);
}

// A camera closes its device once, however it goes: the staged teardown closes it on the pool
// and the destructor closes again whatever is still open.
TEST_F(Manager, ARemovedCameraAnnouncesOneClose)
{
    // Two devices, one without a data stream and one with it, each removed in stages and at once.
    // A variants value of 0 therefore also means that a data stream is expected.
    const struct {
        const char* serial;
        uint32_t variants;
        bool staged;
    } rows[] = {
        {kMonoCamera, SIM_VARIANT_NO_DATA_STREAM, true},
        {kColourCamera, 0, true},
        {kMonoCamera, SIM_VARIANT_NO_DATA_STREAM, false},
        {kColourCamera, 0, false},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", row.serial, row.variants), 0);
        manager->deviceManager().update(500);
        QPointer<Camera> camera = open(row.serial);
        ASSERT_FALSE(camera.isNull());
        EXPECT_EQ(camera->acquisitionController()->hasDataStream(), row.variants == 0) << row.serial;
        const QString key = camera->key();
        // Set up once the camera is open and before its removal, so that each row counts its own
        // closes only.
        QSignalSpy closed(&manager->deviceManager(), &DeviceManager::deviceClosed);
        if (row.staged) {
            manager->requestAsyncRemoval(key);
        } else {
            manager->removeCamera(key);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return camera.isNull(); }, 10000)) << row.serial;
        // The camera being gone is not enough to count closes. The pool is drained and then the
        // queued events are delivered, so that a second deviceClosed from a late task would still
        // be counted.
        QThreadPool::globalInstance()->waitForDone(5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 1) << row.serial << (row.staged ? " staged" : " at once");
        // The empty case is let through because first() must not be called on an empty list; the
        // count above already reports it.
        EXPECT_TRUE(closed.empty() || closed.first().first().toString() == key);
        EXPECT_FALSE(manager->deviceManager().isOpen(key));
    }
}

// The last owner lets go while a staged teardown runs on the pool: the manager waits
// for it instead of deleting the camera under its tasks.
TEST_F(Manager, DestructionWaitsForPendingTeardowns)
{
    QPointer<Camera> camera = open(kColourCamera);
    manager->requestAsyncRemoval(camera->key());
    // Drops the fixture's pointer, the only one this test holds, without a turn of the event loop
    // since the request. The manager's destructor has to finish the teardown by itself.
    manager.reset();
    EXPECT_TRUE(camera.isNull());
    // Every stage ran to its end: nothing of the camera is left on the pool.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    const auto lines = journal();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const crumbix::log::JournalEntry& line) { return line.level == Level::Error; }));
    // TearDown works on a manager, so it gets a fresh one. The key list is emptied because the
    // camera behind it belonged to the manager that is gone.
    manager = std::make_shared<CameraManager>();
    opened.clear();
}

class Proxy : public CameraTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as it creates the manager that the proxy is built on.
        CameraTest::SetUp();
        proxy = std::make_unique<CameraProxy>(manager);
    }
    void TearDown() override
    {
        // The proxy goes while the manager and its cameras still exist, before the base fixture
        // removes them.
        proxy.reset();
        CameraTest::TearDown();
    }
    std::unique_ptr<CameraProxy> proxy;
};

TEST_F(Proxy, AnswersEmptyWithoutACamera)
{
    // An opened camera that nobody selected is no camera of the proxy's.
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    QSignalSpy echoed(camera->acquisitionController(), &AcquisitionController::dataChanged);
    QSignalSpy relayed(proxy.get(), qOverload<QJsonObject>(&CameraProxy::dataChanged));
    EXPECT_TRUE(proxy->key().isEmpty());
    EXPECT_FALSE(proxy->hasFeature(QStringLiteral("Width")));
    EXPECT_FALSE(proxy->data(QStringLiteral("Width"), role(FeatureRole::ValueRole)).isValid());
    EXPECT_TRUE(proxy->features().empty());
    EXPECT_EQ(proxy->acquisitionController(), nullptr);
    EXPECT_FALSE(proxy->setData(QStringLiteral("Width"), 1, role(FeatureRole::ValueRole)));
    // The size queries do not answer with an empty value. Both are called through a member
    // pointer, and each must throw a std::runtime_error with exactly this text.
    for (auto size : {&CameraProxy::fileSize, &CameraProxy::maxFileSize}) {
        try {
            ((*proxy).*size)(QStringLiteral("UserFile1"));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Internal state is corrupted!");
        }
    }
    // A command that every controller answers at once reaches none.
    proxy->sendData(QJsonObject{{"collectVerticalLineData", true}});
    EXPECT_EQ(echoed.count(), 0);
    EXPECT_EQ(relayed.count(), 0);
}

TEST_F(Proxy, AnnouncesTheCameraBeforeItsFeatures)
{
    Camera* camera = open(kColourCamera);
    QStringList order;
    // Both connections append to one list, so a position in it is a place in the order of
    // emission. Two separate spies could not show which signal came first.
    QObject::connect(proxy.get(), &CameraProxy::cameraChanged, [&] { order << "camera"; });
    QObject::connect(proxy.get(), qOverload<const QString&, const QVector<int>&>(&CameraInterface::dataChanged),
                     [&](const QString& name, const QVector<int>&) { order << name; });
    proxy->selectCamera(camera->key());
    ASSERT_GT(order.size(), 100);
    EXPECT_EQ(order.first(), QStringLiteral("camera"));
    EXPECT_EQ(order.count("camera"), 1);
    // The names come from different places: a host feature, one that only the System tree serves,
    // and features of the device trees. A selection has to announce them all.
    for (const char* name : {"GammaValue", "customReconnectEnable", "Width", "DeviceVendorName"}) {
        EXPECT_TRUE(order.contains(name)) << name;
    }
    EXPECT_EQ(proxy->key(), camera->key());
    // The same key again changes nothing.
    order.clear();
    proxy->selectCamera(camera->key());
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(Proxy, NoStaleAnnouncementsAfterASwitchOrARemoval)
{
    Camera* first = open(kColourCamera);
    Camera* second = open(kMonoCamera);
    proxy->selectCamera(first->key());
    proxy->selectCamera(second->key());
    QSignalSpy announced(proxy.get(), qOverload<const QString&, const QVector<int>&>(&CameraInterface::dataChanged));
    QSignalSpy changed(proxy.get(), &CameraProxy::cameraChanged);
    first->notifyAll();
    EXPECT_EQ(announced.count(), 0);
    // The counter-check: the zero above means something only if the selected camera's
    // announcements do get through.
    second->notifyFeature(QStringLiteral("Width"), false);
    EXPECT_EQ(announced.count(), 1);
    manager->requestAsyncRemoval(second->key());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(proxy->key().isEmpty());
    announced.clear();
    // The last opened key is the second camera's. If its teardown is still pending, the object can
    // still announce, and the proxy must no longer pass that on.
    if (Camera* pending = manager->camera(opened.last())) {
        pending->notifyAll();
    }
    EXPECT_EQ(announced.count(), 0);
}

// A transfer started on a pool thread holds what it uses: the camera behind the proxy
// may be switched and removed meanwhile.
TEST_F(Proxy, FileTransferOnAPoolThreadOutlivesTheSelection)
{
    Camera* camera = open(kColourCamera);
    proxy->selectCamera(camera->key());
    const std::string content(4096, 'x');
    // Written on the pool thread and read on this one, hence atomic. The transfer's lambda refers
    // to this and to the content by reference, so the test must not return before the transfer has
    // ended.
    std::atomic<bool> started{false};
    QFuture<void> transfer = QtConcurrent::run([&] {
        std::istringstream input(content);
        proxy->uploadFile(QStringLiteral("UserFile1"), input, [&](float) { started = true; });
    });
    // Waits for the first progress report or for the end of the transfer, so that one which ends
    // without a report does not use up the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() || transfer.isFinished(); }, 5000));
    manager->removeAllCameras();
    // QtConcurrent rethrows here an exception that left uploadFile(), so the transfer must end
    // without one although its camera was removed.
    transfer.waitForFinished();
    EXPECT_TRUE(proxy->key().isEmpty());
}

}  // namespace
}  // namespace liblumeyard::test
