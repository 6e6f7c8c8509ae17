/*
 * Opens simulated cameras and checks what an open device offers: its data streams, its polled node
 * maps, its connection flags and the journal lines written when something is refused. The system
 * and interface node maps are shared between devices and live as long as one of them holds them,
 * so several tests depend on when the last pointer goes. Faults are armed for one call right
 * before the call that should meet them. The last fixture runs on a copied producer with debug
 * description files beside it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "DeviceWorld.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/System.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/DriversNodeMaps.h"
#include "liblumeyard/NodeMap.h"

namespace lumeyard_device_test {
namespace {

using liblumeyard::Device;
using liblumeyard::DriversNodeMaps;

class DeviceTest : public DeviceWorld {};

TEST_F(DeviceTest, WithoutADescriptorNothingIsOpened)
{
    // Caught by hand instead of with a throw macro, so that the message can be compared too.
    try {
        Device device(nullptr, kControlAccess, {}, std::make_shared<DriversNodeMaps>());
        FAIL() << "opened without a descriptor";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Device not found or not accessible.");
    }
}

// Covers one, no and two data streams. The number of stream node maps must match, and map i must
// wrap the first node map of stream i; with no streams the loop is skipped and the other four maps
// are still checked.
TEST_F(DeviceTest, EveryDataStreamGetsItsPolledNodeMapInStreamOrder)
{
    struct Row {
        uint32_t variants;
        size_t streams;
    };
    for (const Row& row : {Row{0, 1}, Row{SIM_VARIANT_NO_DATA_STREAM, 0}, Row{SIM_VARIANT_TWO_DATA_STREAMS, 2}}) {
        SCOPED_TRACE(row.variants);
        // Set before the opening, because the streams are read from the device as it was opened.
        ASSERT_EQ(Sim<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMono, row.variants), 0);
        {
            const auto device = Open(kMono);
            ASSERT_NE(device, nullptr);
            const auto streams = device->dataStreams();
            const auto& streamMaps = device->nodeMaps()->dataStreamNodeMaps();
            ASSERT_EQ(streams.size(), row.streams);
            ASSERT_EQ(streamMaps.size(), row.streams);
            for (size_t i = 0; i < row.streams; ++i) {
                EXPECT_EQ(streamMaps[i]->nodeMap(), streams[i]->NodeMaps().front());
                EXPECT_TRUE(streamMaps[i]->hasPoller());
            }
            const auto maps = device->nodeMaps();
            for (const auto& map : {maps->systemNodeMap(), maps->interfaceNodeMap(), maps->deviceNodeMap(),
                                    maps->remoteDeviceNodeMap()}) {
                ASSERT_NE(map, nullptr);
                EXPECT_TRUE(map->hasPoller());
            }
            EXPECT_EQ(maps->remoteDeviceNodeMap()->nodeMap(), device->sdkDevice()->RemoteDevice()->NodeMaps().front());
            EXPECT_EQ(maps->remoteDeviceNodeMap()->name(), QString("[") + kMono + "]");
            // Only takes the device out of the manager. The locals of this block hold it until the
            // brace below, which is why the variant is reset outside the block.
            Manager().closeDevice(QString::fromStdString(device->key()));
        }
        // Closed once the last holder let go.
        ASSERT_EQ(Sim<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMono, 0u), 0);
    }
}

// Two cameras on one interface share its node map, and all three share the system's, while each
// keeps a device map of its own. The second half follows the lifetime of the shared maps through
// weak pointers.
TEST_F(DeviceTest, SystemAndInterfaceNodeMapsAreSharedWhileAnyDeviceHoldsThem)
{
    auto colour = Open(kColour);
    auto lab = Open(kLab);  // on the same GigE interface
    auto mono = Open(kMono);
    ASSERT_TRUE(colour && lab && mono);
    EXPECT_EQ(colour->nodeMaps()->interfaceNodeMap(), lab->nodeMaps()->interfaceNodeMap());
    EXPECT_EQ(colour->nodeMaps()->systemNodeMap(), lab->nodeMaps()->systemNodeMap());
    EXPECT_EQ(colour->nodeMaps()->systemNodeMap(), mono->nodeMaps()->systemNodeMap());
    EXPECT_NE(colour->nodeMaps()->interfaceNodeMap(), mono->nodeMaps()->interfaceNodeMap());
    EXPECT_NE(colour->nodeMaps()->deviceNodeMap(), lab->nodeMaps()->deviceNodeMap());

    std::weak_ptr<liblumeyard::NodeMap> gevMap = colour->nodeMaps()->interfaceNodeMap();
    // Goes over the addresses of the local pointers, so that reset() clears the variables
    // themselves and not copies. The key is read first, as the pointer is empty afterwards.
    for (auto* device : {&colour, &lab}) {
        Manager().closeDevice(QString::fromStdString((*device)->key()));
        device->reset();
    }
    EXPECT_TRUE(gevMap.expired());
    // The system's map lives on with the USB3 camera.
    std::weak_ptr<liblumeyard::NodeMap> systemMap = mono->nodeMaps()->systemNodeMap();

    // The interface map has expired, so this opening has to build a new one with its own poller,
    // whereas the system map must be the very one still held through the USB3 camera.
    auto again = Open(kColour);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->nodeMaps()->interfaceNodeMap()->hasPoller());
    EXPECT_EQ(again->nodeMaps()->systemNodeMap(), systemMap.lock());
}

TEST_F(DeviceTest, ConnectionFlagsFollowTheConnectionAndReconnectedStays)
{
    auto device = Open(kColour);
    ASSERT_NE(device, nullptr);
    struct Step {
        bool connected;
        bool disconnected;
        bool reconnected;
    };
    // Connected without an earlier loss does not count as a reconnection, so the first step leaves
    // that flag false. The third step sets it after the loss in the second, and in the fourth it
    // stays true although the device is disconnected again.
    const Step steps[] = {{true, false, false}, {false, true, false}, {true, false, true}, {false, true, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.connected);
        const char* control = step.connected ? "SimCtl_ReconnectDevice" : "SimCtl_DisconnectDevice";
        // Both controls are called through the same function type, and the result is not checked:
        // the first step asks to reconnect a camera that was never disconnected.
        Sim<PSimCtl_DisconnectDevice>(control, kColour);
        // As the reconnect handling delivers it: from its own thread, queued to the device's.
        std::thread([&] {
            // Called by name through Qt's meta-object system, so the method's name and its bool
            // argument must match the device's declaration; a mismatch would show only at run
            // time.
            QMetaObject::invokeMethod(device.get(), "onConnectionStatusChanged", Qt::QueuedConnection,
                                      Q_ARG(bool, step.connected));
        }).join();
        // Runs the queued call. The thread has been joined, so the call is already waiting, and
        // without this line the flags would still be those of the previous step.
        QCoreApplication::processEvents();
        EXPECT_EQ(device->isDisconnected(), step.disconnected);
        EXPECT_EQ(device->isReconnected(), step.reconnected);
    }
}

// Missing event support is reported as information and not as an error, and it must not cost the
// device its remote node map or the poller.
TEST_F(DeviceTest, ADeviceWithoutRemoteEventsStillOpens)
{
    ASSERT_EQ(Sim<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMono, uint32_t{SIM_VARIANT_NO_REMOTE_EVENTS}),
              0);
    const auto device = Open(kMono);
    ASSERT_NE(device, nullptr);
    const auto lines = Lines("Device doesn't support RemoteDevice events.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Info);
    EXPECT_EQ(lines[0].title, std::string("[") + kMono + "]");
    EXPECT_TRUE(device->nodeMaps()->remoteDeviceNodeMap()->hasPoller());
}

// Refusals that stem from missing support are journaled as information under the camera's title.
// Other failures are errors with an empty title. In each case the call returns false and leaves
// exactly one entry.
TEST_F(DeviceTest, EnablingEventsJournalsEachKindOfRefusal)
{
    const auto device = Open(kColour);
    ASSERT_NE(device, nullptr);
    const auto remote = device->nodeMaps()->remoteDeviceNodeMap();
    // Drops what the opening journaled, so that the entry counted in the first row comes from its
    // own call.
    TakeJournal();
    struct Row {
        int32_t code;  // of the failing EnableEvents; 0: not a device
        std::string message;
        Level level;
        std::string title;
    };
    const std::string title = std::string("[") + kColour + "]";
    const std::vector<Row> rows = {
        {KESTREL_RETURN_CODE_NOT_AVAILABLE, "Device doesn't support RemoteDevice events.", Level::Info, title},
        {KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "Transport layer doesn't support RemoteDevice events.", Level::Info,
         title},
        {KESTREL_RETURN_CODE_ERROR, "Error while registering RemoteDevice event: ", Level::Error, ""},
        {0, "Error while registering RemoteDevice event: Module is not a Device", Level::Error, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // Held by the base type, so that the last row can pass a system, which supports events too
        // but is no device.
        std::shared_ptr<kestrel::core::EventSupportingModule> module = device->sdkDevice();
        if (row.code == 0) {
            module = sdkManager().Systems().front();
        } else {
            ASSERT_EQ(kestrel_testing_fail_once("KESTREL_EventSupportingModule_EnableEvents", row.code, "refused"), 0);
        }
        EXPECT_FALSE(remote->enableRemoteDeviceEvents(module));
        const auto entries = TakeJournal();
        ASSERT_EQ(entries.size(), 1u);
        // A test for the beginning only: rfind from position 0 can match nowhere else. The third
        // row needs it, as its text ends at the colon and the cause that follows is left open.
        EXPECT_EQ(entries[0].message.rfind(row.message, 0), 0u) << entries[0].message;
        EXPECT_EQ(entries[0].level, row.level);
        EXPECT_EQ(entries[0].title, row.title);
    }
}

// Titles are also built when a device is missing or has stopped answering, so these helpers return
// "n.a." for a null pointer and for a failing call instead of throwing.
TEST_F(DeviceTest, SerialNumbersForTitlesNeverFail)
{
    const auto device = Open(kLab);
    ASSERT_NE(device, nullptr);
    const auto descriptor = Manager().findDeviceDescriptor(QString::fromStdString(device->key()));
    EXPECT_EQ(liblumeyard::deviceSerialNumberOrNa(device->sdkDevice()), kLab);
    EXPECT_EQ(liblumeyard::serialNumberOrNa(descriptor), kLab);
    EXPECT_EQ(liblumeyard::deviceSerialNumberOrNa(nullptr), "n.a.");
    EXPECT_EQ(liblumeyard::serialNumberOrNa(nullptr), "n.a.");
    // The same device gave its serial number a few lines above, so "n.a." can only come from the
    // failure armed here. It lasts for one call and is armed anew for the descriptor.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Device_GetSerialNumber", KESTREL_RETURN_CODE_ERROR, "gone"), 0);
    EXPECT_EQ(liblumeyard::deviceSerialNumberOrNa(device->sdkDevice()), "n.a.");
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_DeviceDescriptor_GetSerialNumber", KESTREL_RETURN_CODE_ERROR, "gone"),
              0);
    EXPECT_EQ(liblumeyard::serialNumberOrNa(descriptor), "n.a.");
}

// A copy of the simulated producer in a folder of its own, with the maker's debug files
// beside it, stands for an installed producer of the maker.
class DebugDescriptionFileTest : public DeviceWorld {
protected:
    // Puts the copied producer and the three debug files in place before the base class sets up
    // its world.
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(SimProducer::Path(), producerDir_.filePath("maker.cti")));
        for (const char* name : {"tl_system_dbg.xml", "tl_device_dbg.xml", "tl_remotedevice_dbg.xml"}) {
            QFile file(producerDir_.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<RegisterDescription/>");
        }
        DeviceWorld::SetUp();
    }

    // Updates, then looks the camera up by serial number and producer folder, so that the key
    // belongs to the camera as seen through the copy. A failure is recorded but does not stop the
    // test; the caller has to check the returned pointer for null.
    std::shared_ptr<Device> OpenFromCopy(const std::string& serial)
    {
        Manager().update(500);
        const QString key = KeyOf(serial, producerDir_.path().toStdString());
        EXPECT_FALSE(key.isEmpty());
        EXPECT_TRUE(Manager().openDevice(key, kControlAccess, {}));
        return Manager().device(key);
    }

    // The absolute path of a file beside the copied producer, in the form in which the journal
    // messages quote it.
    std::string DebugFile(const char* name) const
    {
        return QDir(producerDir_.path()).absoluteFilePath(name).toStdString();
    }
};

TEST_F(DebugDescriptionFileTest, TheMakersDebugFilesAreReportedNeverLoaded)
{
    const auto colour = OpenFromCopy(kColour);
    ASSERT_NE(colour, nullptr);
    const std::string title = std::string("[") + kColour + "] Can't load custom xml";
    const auto lines = Lines("Loading custom ");
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        EXPECT_EQ(line.title, title);
        EXPECT_EQ(line.level, Level::Error);
        messages.push_back(line.message);
    }
    // The messages are compared whole and in order: system, device, remote device. A change to the
    // wording or to the order in which the maps are created has to be followed here.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Loading custom system xml file: " + DebugFile("tl_system_dbg.xml") + " no possible with qvr_kestrel",
                  "Loading custom device xml file: " + DebugFile("tl_device_dbg.xml") + " no possible with qvr_kestrel",
                  "Loading custom remote device xml file: " + DebugFile("tl_remotedevice_dbg.xml") +
                      " no possible with qvr_kestrel",
              }));
    // The normal node map is in use.
    EXPECT_NO_THROW(colour->nodeMaps()->remoteDeviceNodeMap()->findNode("DeviceVendorName"));
    TakeJournal();

    // The system's map exists already: only the device's own maps are reported.
    const auto mono = OpenFromCopy(kMono);
    ASSERT_NE(mono, nullptr);
    // One line for the device and one for the remote device. The system's is missing because the
    // colour camera is still held and its system map is shared.
    EXPECT_EQ(Lines("Loading custom ").size(), 2u);
    TakeJournal();

    // Another maker's camera on the same producer: nothing is looked for.
    const auto lab = OpenFromCopy(kLab);
    ASSERT_NE(lab, nullptr);
    EXPECT_TRUE(Lines("Loading custom ").empty());
}

}  // namespace
}  // namespace lumeyard_device_test
