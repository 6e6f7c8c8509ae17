// The module updater over the simulated world: its JSON and its scheduling.
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "ModuleTreeTestSupport.h"
#include "kestrel/core/DeviceManager.h"
#include "liblumeyard/Camera.h"

namespace moduletree::test {
namespace {

using liblumeyard::test::kColourCamera;
using liblumeyard::test::kMonoCamera;

// Checks what the module updater emits, and when, against a simulated set of interfaces and
// cameras. A test prepares the simulated world first and then calls makeUpdater(), because a new
// updater starts an update by itself and that update's snapshot is what most checks read. The
// recorder collects the emitted objects on the GUI thread, so nothing arrives until next() or
// settle() runs the event loop. Key lists are sorted on both sides before they are compared, so a
// missing key and a surplus one both fail while their order does not matter.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

class ModuleUpdaterTest : public liblumeyard::test::CameraTest {
protected:
    // The recorder is connected before control returns to the event loop. A test may call this
    // again once it has reset both objects, as the last one does.
    void makeUpdater()
    {
        updater = std::make_unique<ModuleUpdater>(manager, nullptr);
        json = std::make_unique<JsonRecorder>(updater.get());
    }

    // The recorder goes before the updater it listens to, and both go before the base fixture
    // takes down what the updater was built on. Resetting an empty pointer does nothing, so tests
    // may drop them earlier.
    void TearDown() override
    {
        json.reset();
        updater.reset();
        CameraTest::TearDown();
    }

    std::unique_ptr<ModuleUpdater> updater;
    std::unique_ptr<JsonRecorder> json;
};

TEST_F(ModuleUpdaterTest, SnapshotEntriesCarryTheirKeys)
{
    makeUpdater();
    // The emitted object wraps the snapshot under the same word that next() searches for, hence
    // the second lookup.
    const QJsonObject modules = json->next("modules").value("modules").toObject();
    EXPECT_EQ(sorted(modules.keys()), (QStringList{"devs", "ifcs", "tls"}));

    const QJsonArray tls = modules.value("tls").toArray();
    ASSERT_EQ(tls.size(), 1);
    const QJsonObject layer = tls.first().toObject();
    EXPECT_EQ(keysOf(layer),
              sorted({"key", "displayName", "id", "vendor", "version", "gentlVersion", "pathName", "tlType", "type"}));
    EXPECT_EQ(layer.value("type").toString(), "tl");
    EXPECT_EQ(layer.value("id").toString(), "lumeyard-sim");
    EXPECT_TRUE(layer.value("gentlVersion").toString().contains('.'));

    const QJsonArray ifcs = modules.value("ifcs").toArray();
    ASSERT_EQ(ifcs.size(), 2);
    for (const QJsonValue& value : ifcs) {
        const QJsonObject ifc = value.toObject();
        // An interface's key has its transport layer's key inside it, which ties the two flat
        // lists together.
        EXPECT_TRUE(ifc.value("key").toString().contains(layer.value("key").toString()));
        const bool gev = ifc.value("tlType").toString() == "GEV";
        EXPECT_EQ(ifc.value("isGevInterface").toBool(), gev);
        QStringList expected{"key", "displayName", "id", "tlType", "type", "isGevInterface"};
        if (gev) {
            expected << "gevInterfaceIp"
                     << "gevInterfaceSubnet"
                     << "gevInterfaceGateway";
            // Each part of an address is padded with blanks to three characters, so 10 becomes "
            // 10" and 1 becomes "  1".
            EXPECT_EQ(ifc.value("gevInterfaceIp").toString(), "192.168. 10.  1");
            EXPECT_EQ(ifc.value("gevInterfaceSubnet").toString(), "255.255.255.  0");
        }
        EXPECT_EQ(keysOf(ifc), sorted(expected)) << ifc.value("id").toString().toStdString();
    }

    const QJsonArray devs = modules.value("devs").toArray();
    ASSERT_EQ(devs.size(), 3);
    // These fifteen keys are common to both kinds of camera. A GigE camera adds three address
    // keys, while isGevIpInvalid is present even for a camera that is not GigE.
    const QStringList deviceKeys{"key",          "displayName",        "id",           "vendor",      "tlType",
                                 "model",        "userDefinedName",    "serialnumber", "version",     "type",
                                 "accessStatus", "accessStatusString", "opened",       "isGevDevice", "isGevIpInvalid"};
    const QJsonObject mono = entryOf(devs, keyOf(manager->deviceManager(), kMonoCamera));
    EXPECT_EQ(keysOf(mono), sorted(deviceKeys));
    EXPECT_EQ(mono.value("accessStatus").toInt(), 1);
    EXPECT_EQ(mono.value("accessStatusString").toString(), "ReadWrite");
    EXPECT_EQ(mono.value("userDefinedName").toString(), "MonoCam");
    EXPECT_FALSE(mono.value("isGevDevice").toBool());
    const QJsonObject colour = entryOf(devs, keyOf(manager->deviceManager(), kColourCamera));
    EXPECT_EQ(keysOf(colour), sorted(QStringList(deviceKeys) << "gevDeviceIp"
                                                             << "gevDeviceSubnet"
                                                             << "gevDeviceGateway"));
    EXPECT_TRUE(colour.value("isGevDevice").toBool());
    EXPECT_FALSE(colour.value("isGevIpInvalid").toBool());
    EXPECT_TRUE(colour.value("gevDeviceIp").toString().startsWith("192.168. 10."));
}

TEST_F(ModuleUpdaterTest, AnOpenDeviceIsListedTwiceAndRefreshedAsOpen)
{
    ASSERT_NE(open(kMonoCamera), nullptr);
    const QString key = keyOf(manager->deviceManager(), kMonoCamera);
    makeUpdater();
    const QJsonArray devs = json->next("modules").value("modules").toObject().value("devs").toArray();
    // Three cameras give four entries, because the opened one appears a second time under the same
    // key. Occurrence 0 is the first of the pair and occurrence 1 the second.
    ASSERT_EQ(devs.size(), 4);
    EXPECT_EQ(entryOf(devs, key, 1).value("accessStatus").toInt(), 5);
    EXPECT_TRUE(entryOf(devs, key, 0).value("opened").toBool());

    // Lets the refresh that may follow the first update arrive now. next() counts from the moment
    // it is called, so it then waits for the refresh requested below.
    settle();
    updater->startDeviceAccessStatusUpdate();
    const QJsonArray refresh = json->next("deviceAccessStatus").value("deviceAccessStatus").toArray();
    ASSERT_EQ(refresh.size(), 4);
    const QJsonObject opened = entryOf(refresh, key, 1);
    // A refresh entry holds the key and the changing states, without names or addresses, so a
    // receiver has to match it to the snapshot by key.
    EXPECT_EQ(keysOf(opened),
              sorted({"key", "accessStatus", "accessStatusString", "opened", "isDisconnected", "isReconnected"}));
    EXPECT_EQ(opened.value("accessStatusString").toString(), "OpenReadWrite");
    EXPECT_TRUE(opened.value("opened").toBool());
    const QJsonObject colour = entryOf(refresh, keyOf(manager->deviceManager(), kColourCamera));
    EXPECT_TRUE(colour.value("isGevDevice").toBool());
    // A valid address is reported by leaving the flag out.
    EXPECT_FALSE(colour.contains("isGevIpInvalid"));
}

TEST_F(ModuleUpdaterTest, AnAddressOutsideTheInterfaceSubnetIsInvalid)
{
    ASSERT_EQ(
        sim().Call<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColourCamera, 0x0A000005u, 0xFF000000u, 0u),
        0);
    makeUpdater();
    const QString key = keyOf(manager->deviceManager(), kColourCamera);
    const QJsonObject full = entryOf(json->next("modules").value("modules").toObject().value("devs").toArray(), key);
    EXPECT_TRUE(full.value("isGevIpInvalid").toBool());
    EXPECT_EQ(full.value("gevDeviceIp").toString(), " 10.  0.  0.  5");
    settle();
    updater->startDeviceAccessStatusUpdate();
    const QJsonObject refresh = entryOf(json->next("deviceAccessStatus").value("deviceAccessStatus").toArray(), key);
    EXPECT_TRUE(refresh.value("isGevIpInvalid").toBool());
}

TEST_F(ModuleUpdaterTest, APendingUpdateRunsOnceWithTheStoredTimeout)
{
    auto& sdk = kestrel::core::DeviceManager::Instance();
    makeUpdater();
    // The first update's finish is not reported yet: both requests only mark one pending.
    updater->startUpdate(77);
    updater->setUpdateTimeout(321);
    json->next("modules");
    settle();
    // The pending update takes the timeout stored last: 321 replaced the 77 given with the
    // request.
    EXPECT_EQ(sdk.SystemUpdateTimeout(), 321u);
    EXPECT_EQ(sdk.InterfaceUpdateTimeout(), 321u);
    // Three reasons to update gave one snapshot: the first update sent it, and the pending one
    // found the same modules.
    EXPECT_EQ(json->count("modules"), 1);
    // Nothing came or went in that update, so the access states were refreshed after it.
    EXPECT_FALSE(json->last("deviceAccessStatus").isEmpty());
}

TEST_F(ModuleUpdaterTest, NothingIsEmittedWhilePaused)
{
    makeUpdater();
    updater->setPaused(true);
    settle();
    // Drops whatever the first update managed to send, so that the list shows just what the two
    // requests below cause.
    json->received.clear();
    updater->startUpdate(100);
    updater->startDeviceAccessStatusUpdate();
    settle();
    EXPECT_TRUE(json->received.isEmpty());
    updater->setPaused(false);
    updater->startUpdate(100);
    EXPECT_FALSE(json->next("modules").isEmpty());
}

TEST_F(ModuleUpdaterTest, AutomaticUpdatesFollowTheTimer)
{
    makeUpdater();
    // With the first update over, the snapshot awaited below has to come from the timer.
    settle();
    updater->setInterval(20);
    updater->setAutoUpdate(true);
    EXPECT_TRUE(updater->isAutoUpdating());
    json->next("modules");
    updater->setAutoUpdate(false);
    EXPECT_FALSE(updater->isAutoUpdating());
}

TEST_F(ModuleUpdaterTest, AProducerThatDoesNotAnswerHoldsUpNeitherTheListNorTheEnd)
{
    // A producer that does not return from GCInitLib until the test lets it.
    const std::string file = std::string(std::getenv("GENICAM_GENTL64_PATH")) + "/hang-init.cti";
    {
        // The inner block closes both streams, so the copy is completely written before dlopen()
        // reads it.
        std::ifstream in(KESTREL_TEST_PRODUCER_DIR "/hang-init.cti", std::ios::binary);
        std::ofstream out(file, std::ios::binary);
        out << in.rdbuf();
    }
    // Loading the same file again yields the same library instance, so the release function found
    // here reaches the producer that the SDK is waiting for.
    void* producer = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(producer, nullptr) << dlerror();
    const auto release = reinterpret_cast<void (*)()>(dlsym(producer, "misbehaving_producer_release"));
    ASSERT_NE(release, nullptr);
    // Its load is waited for briefly, not as long as a slow producer's.
    auto& sdk = kestrel::core::DeviceManager::Instance();
    sdk.SetProducerLoadTimeout(50);

    // The end comes while the first update waits for the producer's load.
    std::vector<std::string> said;
    // Messages are gathered in one list over several calls, so heard() counts across the whole
    // test so far.
    const auto hear = [&] {
        for (const auto& entry : journal())
            said.push_back(entry.message);
    };
    const auto heard = [&](const std::string& words) {
        return static_cast<int>(std::count(said.begin(), said.end(), words));
    };
    makeUpdater();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            hear();
            return heard("Device update started") > 0;
        },
        5000));
    // The updater is destroyed in the middle of its update. No event loop runs before the journal
    // is read, so the error and the finish must be logged by the time the destructor returns.
    json.reset();
    updater.reset();
    hear();
    EXPECT_EQ(heard("Module update error:" + file + ": not answering"), 1);
    EXPECT_EQ(heard("Device update finished"), 1);
    // The next one lists the other cameras without waiting for it.
    makeUpdater();
    EXPECT_EQ(json->next("modules").value("modules").toObject().value("devs").toArray().size(), 3);

    release();
    // Each poll runs a new update, since a producer that answers late is picked up by a later one.
    const auto listed = [&] {
        manager->deviceManager().update(50);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == "hang-init")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(listed, 5000)) << "listed once it answers";
    // The device manager is one instance for the whole process, so the shorter timeout would
    // otherwise carry over into later tests.
    sdk.SetProducerLoadTimeout(kestrel::core::DeviceManager::kProducerLoadTimeout);
    unlink(file.c_str());
}

}  // namespace
}  // namespace moduletree::test
