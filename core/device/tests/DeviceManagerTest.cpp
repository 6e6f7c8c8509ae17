/*
 * Drives the device manager against a simulated producer and checks what it returns, signals and
 * journals. Simulator calls add, remove, block or disconnect cameras, but the manager is only
 * asked about them after an update(), so a test changes the simulation first and updates next. The
 * bool from update() tells whether something changed, while the found, lost and closed signals are
 * counted by spies or received by lambdas. Opening goes by key, and a key is taken from a camera
 * that an update has listed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "DeviceWorld.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/NodeMap.h"

namespace lumeyard_device_test {
namespace {

using liblumeyard::DeviceManager;

class DeviceManagerTest : public DeviceWorld {};

// Pulls the descriptor out of each recorded deviceFound signal and returns the serial numbers
// sorted, so that a comparison does not depend on the order in which the cameras were announced.
// An expected list must therefore be written in ascending order too.
std::vector<std::string> SerialsOf(const QSignalSpy& found)
{
    std::vector<std::string> serials;
    for (const auto& arguments : found) {
        serials.push_back(arguments.at(0).value<std::shared_ptr<kestrel::core::DeviceDescriptor>>()->SerialNumber());
    }
    std::sort(serials.begin(), serials.end());
    return serials;
}

// Walks one camera through its whole life: the first update announces the three that are there, a
// repeat announces nothing, then one camera is added and removed again. Each change must show in
// exactly one update.
TEST_F(DeviceManagerTest, UpdatesReportWhatWasFoundAndLostOnce)
{
    QSignalSpy found(&Manager(), &DeviceManager::deviceFound);
    QSignalSpy lost(&Manager(), &DeviceManager::deviceLost);

    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(SerialsOf(found), (std::vector<std::string>{kLab, kColour, kMono}));
    // Emptied so that the later counts start from zero: the 1 expected at the end is the added
    // camera alone.
    found.clear();
    EXPECT_FALSE(Manager().update(500));
    EXPECT_EQ(found.count(), 0);

    SimDeviceConfig config{};
    config.serialNumber = "QVR24050009";
    config.vendorName = "Quovera";
    // The simulator writes the new camera's id here, and the removal further down needs it.
    char id[128] = {};
    ASSERT_EQ(Sim<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimU3V0", &config, id, uint64_t{sizeof id}), 0);
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(SerialsOf(found), (std::vector<std::string>{"QVR24050009"}));
    // Taken while the camera is still listed, because after the removal the lost signal carries
    // nothing but this key to compare with.
    const QString key = KeyOf("QVR24050009");

    ASSERT_EQ(Sim<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice", id), 0);
    EXPECT_TRUE(Manager().update(500));
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), key);
    EXPECT_FALSE(Manager().update(500));
    // Still the one announcement from the addition: neither the loss nor the idle update after it
    // may add another.
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(lost.count(), 1);
}

// The return value of update() covers interfaces as well as cameras. An interface without cameras
// can thus make it true while both device signals stay silent.
TEST_F(DeviceManagerTest, LosingAnEmptyInterfaceChangesWithoutASignal)
{
    ASSERT_EQ(Sim<PSimCtl_AddInterface>("SimCtl_AddInterface", "SimEmpty0", "GEV", "Empty"), 0);
    // Makes the empty interface known before the spies exist, so that its removal is the only
    // change the next update can see.
    Manager().update(500);
    QSignalSpy found(&Manager(), &DeviceManager::deviceFound);
    QSignalSpy lost(&Manager(), &DeviceManager::deviceLost);
    ASSERT_EQ(Sim<PSimCtl_RemoveInterface>("SimCtl_RemoveInterface", "SimEmpty0"), 0);
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(lost.count(), 0);
}

TEST_F(DeviceManagerTest, ScanFailuresAreJournaledAndTheUpdateGoesOn)
{
    // Gets the cameras that are already there announced before the spy is attached, which leaves
    // only the two new ones to be counted.
    Manager().update(500);
    // A new camera on each interface; one interface's rescan fails.
    for (const char* iface : {"SimGEV0", "SimU3V0"}) {
        SimDeviceConfig config{};
        const std::string serial = std::string("NEW-") + iface;
        config.serialNumber = serial.c_str();
        ASSERT_EQ(Sim<PSimCtl_AddDevice>("SimCtl_AddDevice", iface, &config, nullptr, uint64_t{0}), 0);
    }
    // Fails a single call, so one of the two interfaces is rescanned normally. The test does not
    // say which one fails, it only expects one of the two cameras now and the other an update
    // later.
    ASSERT_EQ(Sim<PSimCtl_FailNextCall>("SimCtl_FailNextCall", "IFUpdateDeviceList", int32_t{GC_ERR_IO}), 0);
    QSignalSpy found(&Manager(), &DeviceManager::deviceFound);
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(found.count(), 1);
    const auto lines = Lines("Module update error:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Error);
    EXPECT_EQ(lines[0].title, "");
    // The wording after the prefix is left open; it only has to be there.
    EXPECT_GT(lines[0].message.size(), std::string("Module update error:").size());
    // The next update finds what the failed rescan missed.
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(found.count(), 2);
}

// Both refusals must leave the device closed and give one error line. Where no descriptor matches
// the key there is no serial number to show, so the title falls back to "[n.a.]".
TEST_F(DeviceManagerTest, FailedOpensAreJournaledUnderTheSerialNumber)
{
    Manager().update(500);
    ASSERT_EQ(Sim<PSimCtl_SetForeignAccess>("SimCtl_SetForeignAccess", kColour, int32_t{DEVICE_ACCESS_STATUS_BUSY}), 0);
    Manager().update(500);
    struct Row {
        QString key;
        std::string title;
        std::string message;  // empty: only the prefix is known
    };
    const std::vector<Row> rows = {
        {"no-such-key", "[n.a.]", "Couldn't open device: Device not found or not accessible."},
        {KeyOf(kColour), std::string("[") + kColour + "]", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_FALSE(Manager().openDevice(row.key, kControlAccess, {}));
        EXPECT_FALSE(Manager().isOpen(row.key));
        EXPECT_EQ(Manager().device(row.key), nullptr);
        const auto lines = Lines("Couldn't open device: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].title, row.title);
        EXPECT_EQ(lines[0].level, Level::Error);
        if (!row.message.empty()) {
            EXPECT_EQ(lines[0].message, row.message);
        }
        // Empties the journal, otherwise the second row would find the first row's line as well
        // and count two.
        TakeJournal();
    }
}

// Opening in descending order makes the check meaningful: a snapshot that kept the order of
// opening would return the keys reversed and fail.
TEST_F(DeviceManagerTest, SnapshotListsTheSdkModulesAndOpenDevicesInKeyOrder)
{
    Manager().update(500);
    std::vector<QString> keys = {KeyOf(kColour), KeyOf(kMono), KeyOf(kLab)};
    std::sort(keys.begin(), keys.end());
    // Opened in descending key order.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        ASSERT_TRUE(Manager().openDevice(*key, kControlAccess, {}));
    }
    const auto snapshot = Manager().snapshot();
    EXPECT_EQ(snapshot.systems, sdkManager().Systems());
    EXPECT_EQ(snapshot.interfaces, sdkManager().Interfaces());
    EXPECT_EQ(snapshot.deviceDescriptors, sdkManager().Devices());
    std::vector<QString> openKeys;
    for (const auto& device : snapshot.openDevices) {
        openKeys.push_back(QString::fromStdString(device->key()));
    }
    EXPECT_EQ(openKeys, keys);
}

// One close, one announcement: closing a key that is not open (again, or never) is silent.
TEST_F(DeviceManagerTest, ClosingAnnouncesOnlyWhatWasOpen)
{
    auto device = Open(kMono);
    ASSERT_NE(device, nullptr);
    const QString key = QString::fromStdString(device->key());
    // Watches the device without holding it, so that its end can be seen once the manager and the
    // local pointer have both let go.
    std::weak_ptr<liblumeyard::Device> watched = device;
    QSignalSpy closed(&Manager(), &DeviceManager::deviceClosed);

    Manager().closeDevice("never-open");
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(Manager().isOpen(key));

    // The map lets go; the device closes once its last holder does.
    Manager().closeDevice(key);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toString(), key);
    EXPECT_FALSE(Manager().isOpen(key));
    Manager().closeDevice(key);
    EXPECT_EQ(closed.count(), 1) << "a second close of one device";
    // The manager has dropped its pointer, but the local one still keeps the device alive.
    EXPECT_FALSE(watched.expired());
    device.reset();
    EXPECT_TRUE(watched.expired());
    // Closed for real: it opens again with control access.
    EXPECT_TRUE(Manager().openDevice(key, kControlAccess, {}));
}

// A receiver on the updating thread opens what it hears of, and no longer finds what was lost.
TEST_F(DeviceManagerTest, ReceiversOnTheUpdatingThreadSeeTheListsWithTheChange)
{
    // Lives on the thread that calls update(), so the connections are direct: the lambdas run
    // inside update(), before it returns.
    QObject receiver;
    QStringList opened;
    QObject::connect(&Manager(), &DeviceManager::deviceFound, &receiver,
                     [&](const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) {
                         const QString key = QString::fromStdString(descriptor->Key());
                         // The descriptor lists have to be renewed before the signal goes out, or
                         // neither this lookup nor the opening below would find the new camera.
                         EXPECT_TRUE(Manager().findDeviceDescriptor(key) == descriptor) << key.toStdString();
                         if (Manager().openDevice(key, kControlAccess, {})) {
                             opened << key;
                         }
                     });
    QStringList lost;
    QStringList stillListed;
    QObject::connect(&Manager(), &DeviceManager::deviceLost, &receiver, [&](const QString& key) {
        lost << key;
        if (Manager().findDeviceDescriptor(key) != nullptr) {
            stillListed << key;
        }
    });
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(opened.size(), 3) << opened.join(", ").toStdString();
    EXPECT_TRUE(Lines("Couldn't open device").empty());

    const QString key = KeyOf(kColour);
    // The receiver opened this camera when it was found; it is closed again so that the loss is
    // that of a camera no longer open in the manager.
    Manager().closeDevice(key);
    ASSERT_EQ(Sim<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColour), 0);
    EXPECT_TRUE(Manager().update(500));
    EXPECT_EQ(lost, QStringList{key});
    EXPECT_TRUE(stillListed.isEmpty()) << stillListed.join(", ").toStdString();
    EXPECT_EQ(Manager().findDeviceDescriptor(key), nullptr);
}

TEST_F(DeviceManagerTest, FindsDescriptorsByTheirExactKey)
{
    Manager().update(500);
    const QString key = KeyOf(kColour);
    ASSERT_NE(Manager().findDeviceDescriptor(key), nullptr);
    EXPECT_EQ(Manager().findDeviceDescriptor(key)->SerialNumber(), kColour);
    // Changes only the case of the key, in whichever direction makes a difference: a key that is
    // already all upper case is lowered, another one is raised. This needs a key with at least one
    // letter.
    EXPECT_EQ(Manager().findDeviceDescriptor(key.toUpper() == key ? key.toLower() : key.toUpper()), nullptr);
    EXPECT_EQ(Manager().findDeviceDescriptor(key + " "), nullptr);
    EXPECT_EQ(Manager().findDeviceDescriptor({}), nullptr);
}

}  // namespace
}  // namespace lumeyard_device_test
