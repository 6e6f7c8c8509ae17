/*
 * Drives the node map poller and the remote-device event listener against the simulated cameras
 * and reads the outcome from call counts, node values and the journal. The polling fixture opens
 * its SDK device directly, so a poller on it runs just when a test starts one; the event tests
 * open cameras through the manager, build raw payloads byte by byte and fire them from the
 * simulated camera. The work runs beside the test, so expected effects are awaited with a timeout
 * and then checked, while effects that must not occur are given a short sleep to show up. Journal
 * lines pile up across calls, so a test either empties the journal or counts on from the earlier
 * lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "DeviceWorld.h"
#include "crumbix/CustomException.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/NodeMap.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/EventListener.h"
#include "liblumeyard/NodeMap.h"
#include "liblumeyard/NodeMapPoller.h"

namespace lumeyard_device_test {
namespace {

using liblumeyard::NodeMap;

// Counts poll calls since the last reset, failed ones included, so a rising value shows that the
// poller is alive even while its polls fail.
uint64_t Polls()
{
    return kestrel_testing_call_count("KESTREL_NodeMap_Poll");
}

// One SDK device opened directly, so that no poller but the test's own runs.
class PollingTest : public DeviceWorld {
protected:
    // The base set-up has to come first, as it starts the library and resets the simulated world.
    // If no listed device has the serial, device_ stays null and the assertion ends the set-up, so
    // the test body does not run.
    void SetUp() override
    {
        DeviceWorld::SetUp();
        sdkManager().Update(false, {});
        for (const auto& descriptor : sdkManager().Devices()) {
            if (descriptor->SerialNumber() == kColour) {
                device_ = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device_, nullptr);
        nodeMap_ = std::make_unique<NodeMap>(device_->RemoteDevice()->NodeMaps().front());
        nodeMap_->setPollingTitle("[test] remote device");
        // Clears what opening the device has counted, so that tests can expect 0 polls before the
        // first one.
        kestrel_testing_reset();
    }
    // Undoes the set-up in reverse: the node map goes first and takes its poller with it, then the
    // device, and the base closes the library last.
    void TearDown() override
    {
        nodeMap_.reset();
        device_.reset();
        DeviceWorld::TearDown();
    }

    std::shared_ptr<kestrel::core::Device> device_;
    std::unique_ptr<NodeMap> nodeMap_;
};

// Status, module id, text and location are all pinned, so a change to any of the four in the
// constructor has to be made here too.
TEST_F(PollingTest, APollerNeedsANodeMap)
{
    try {
        kestrel_common::NodeMapPoller poller(nullptr, 200);
        FAIL() << "a poller without a node map";
    } catch (const crumbix::CustomModuleException& e) {
        EXPECT_EQ(e.Status(), crumbix::StatusCode::InvalidParameter);
        EXPECT_EQ(e.ModuleId(), 2014);
        EXPECT_EQ(e.Text(), "nodemap == nullptr");
        EXPECT_EQ(e.Location(), "kestrel_common::NodeMapPoller::NodeMapPoller()@20");
    }
}

// If the second start replaced the first, 100 ms at an interval of 5 ms would give about 20 polls.
// A count of 0 shows that the 60 s interval still holds, and also that a poller waits one interval
// before its first poll.
TEST_F(PollingTest, ASecondStartKeepsTheFirstPollerAndItsInterval)
{
    nodeMap_->startPolling(60000);
    nodeMap_->startPolling(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Polls(), 0u);
    EXPECT_TRUE(nodeMap_->hasPoller());

    // Only a stop lets a new interval in.
    nodeMap_->stopPolling();
    EXPECT_FALSE(nodeMap_->hasPoller());
    // Stopping without a poller must be harmless, so stop is called a second time.
    nodeMap_->stopPolling();
    EXPECT_FALSE(nodeMap_->hasPoller());
    nodeMap_->startPolling(5);
    EXPECT_TRUE(nodeMap_->hasPoller());
    WaitUntil([] { return Polls() >= 3; });
    EXPECT_GE(Polls(), 3u);
}

// Destroying the node map has to end its poller without waiting out the 60 s interval, and being
// woken must not count as a reason to poll once more.
TEST_F(PollingTest, StoppingWakesAWaitingPollerAndNothingPollsAfterwards)
{
    nodeMap_->startPolling(60000);
    const auto start = std::chrono::steady_clock::now();
    nodeMap_.reset();
    // Far below the interval: the wait was woken, not timed out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Polls(), 0u);

    nodeMap_ = std::make_unique<NodeMap>(device_->RemoteDevice()->NodeMaps().front());
    nodeMap_->startPolling(1);
    WaitUntil([] { return Polls() >= 1; });
    nodeMap_->stopPolling();
    // Taken after the stop has returned: a poller still running at 1 ms would raise the count many
    // times during the sleep below.
    const uint64_t stopped = Polls();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Polls(), stopped);
}

TEST_F(PollingTest, FailingPollsAreJournaledOncePerRunAndPollingGoesOn)
{
    // Long enough for the test to arm the next failure between two polls.
    nodeMap_->startPolling(100);
    // Lines() keeps what it has read, so the count is cumulative: one line after the first run,
    // two after the second, although each run has three failures.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // A run of failures: each armed failure hits the next poll.
        for (int i = 0; i < 3; ++i) {
            // Waits for the count to rise before arming again, so that the three armed failures
            // fall on three separate polls.
            const uint64_t before = Polls();
            ASSERT_EQ(kestrel_testing_fail_once("KESTREL_NodeMap_Poll", KESTREL_RETURN_CODE_ERROR, "device gone"), 0);
            WaitUntil([&] { return Polls() > before; });
        }
        const uint64_t failed = Polls();
        // Three more polls, for example from 3 to 6, end the run of failures; without good polls
        // between them the second run would merely continue the first and add no line.
        WaitUntil([&] { return Polls() > failed + 2; });  // good polls again
        const auto lines = Lines("Polling failed: ");
        ASSERT_EQ(lines.size(), static_cast<size_t>(run));
        EXPECT_EQ(lines.back().title, "[test] remote device");
        EXPECT_EQ(lines.back().level, Level::Warning);
        EXPECT_NE(lines.back().message.find("device gone"), std::string::npos) << lines.back().message;
    }
    EXPECT_TRUE(nodeMap_->hasPoller());
}

// Uses the other camera, opened through the manager, because the fixture already holds the colour
// one with control access. The fixture's own node map is not polled here.
TEST_F(PollingTest, PollingOfALostDeviceGoesOnWhenItComesBack)
{
    auto device = Open(kMono);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(Sim<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMono), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Sim<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMono), 0);
    // The temperature, polled every second, is read from the camera again.
    const uint64_t reads = Sim<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort");
    // The baseline is taken after the reconnect, so only later reads count; 3 s leaves room for
    // about three of the one-second polls.
    WaitUntil([&] { return Sim<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort") > reads; }, 3000);
    EXPECT_GT(Sim<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort"), reads);
    EXPECT_TRUE(device->nodeMaps()->remoteDeviceNodeMap()->hasPoller());
}

// Remote-device events, from the camera's payload to the journal and the event nodes.
class RemoteDeviceEventTest : public DeviceWorld {
protected:
    void Fire(const char* serial, const std::vector<uint8_t>& payload)
    {
        ASSERT_EQ(Sim<PSimCtl_FireRemoteEventPayload>("SimCtl_FireRemoteEventPayload", serial, payload.data(),
                                                      uint64_t{payload.size()}),
                  0);
    }

    // The event lines written until `count` have arrived.
    std::vector<JournalEntry> EventLines(size_t count)
    {
        std::vector<JournalEntry> lines;
        WaitUntil([&] {
            lines = Lines([](const JournalEntry& entry) { return entry.level == Level::RemoteDeviceEvent; });
            return lines.size() >= count;
        });
        return lines;
    }
};

// Builds a 16-byte big-endian header followed by the data: id in bytes 2 and 3, block id in 6 and
// 7, time stamp in 8 to 15, the rest zero. Id 0x9006 gives 0x90, 0x06; time stamp 1000 (0x03E8)
// puts 0x03 in byte 14 and 0xE8 in byte 15.
std::vector<uint8_t> Gev(uint16_t id, uint16_t blockId, uint64_t timeStamp, std::vector<uint8_t> data)
{
    std::vector<uint8_t> payload(16, 0);
    payload[2] = static_cast<uint8_t>(id >> 8);
    payload[3] = static_cast<uint8_t>(id);
    payload[6] = static_cast<uint8_t>(blockId >> 8);
    payload[7] = static_cast<uint8_t>(blockId);
    for (int i = 0; i < 8; ++i) {
        payload[8 + i] = static_cast<uint8_t>(timeStamp >> (8 * (7 - i)));
    }
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// Builds a 12-byte little-endian header without a block id: id in bytes 2 and 3, time stamp in 4
// to 11. Id 0x9002 gives 0x02, 0x90, and a time stamp of 5 puts 5 in byte 4.
std::vector<uint8_t> U3v(uint16_t id, uint64_t timeStamp, std::vector<uint8_t> data)
{
    std::vector<uint8_t> payload(12, 0);
    payload[2] = static_cast<uint8_t>(id);
    payload[3] = static_cast<uint8_t>(id >> 8);
    for (int i = 0; i < 8; ++i) {
        payload[4 + i] = static_cast<uint8_t>(timeStamp >> (8 * i));
    }
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> payload, size_t size)
{
    payload.resize(size);
    return payload;
}

TEST_F(RemoteDeviceEventTest, PayloadsAreDecodedByTheirTransportLayer)
{
    SimDeviceConfig config{};
    config.serialNumber = "QVR24050077";
    config.vendorName = "Quovera";
    // The extra interface and camera must exist before the first Open, whose update lists the
    // devices.
    ASSERT_EQ(Sim<PSimCtl_AddInterface>("SimCtl_AddInterface", "SimCXP0", "CXP", "CoaXPress"), 0);
    char cxpId[128] = {};
    ASSERT_EQ(Sim<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimCXP0", &config, cxpId, uint64_t{sizeof cxpId}), 0);
    const auto gev = Open(kColour);
    const auto u3v = Open(kMono);
    const auto cxp = Open("QVR24050077");
    ASSERT_TRUE(gev && u3v && cxp);
    ASSERT_EQ(cxp->sdkDevice()->TLType(), "CXP");

    struct Row {
        const char* serial;
        std::vector<uint8_t> payload;
        std::string message;
    };
    // Zero frame ids, zero time stamps and empty data are left out of the message. Data shows at
    // most its first four bytes, and the dots appear from four bytes on, even when there are no
    // more. The cut rows are one byte short of their header (15 of 16, 11 of 12) or end right
    // after the id (4).
    const std::vector<Row> rows = {
        {kColour, Gev(0x9006, 0x0102, 1000, {0x0A, 0x0B, 0x0C, 0x0D}),
         "ID: 0x9006 FrameID: 258 TimeStamp: 1000 Data: 0x0A0B0C0D... (Data-Length: 4)"},
        {kColour, Gev(0x9006, 0, 0, {}), "ID: 0x9006"},
        {kColour, Gev(0x0012, 7, 0, {1, 2, 3, 4, 5, 0xAB}),
         "ID: 0x0012 FrameID: 7 Data: 0x01020304... (Data-Length: 6)"},
        {kMono, U3v(0x12, 5, {0xFF}), "ID: 0x0012 TimeStamp: 5 Data: 0xFF (Data-Length: 1)"},
        {kMono, U3v(0x9001, 0, {}), "ID: 0x9001"},
        {kMono, U3v(0x9001, 1, {0x01, 0x02, 0x03}), "ID: 0x9001 TimeStamp: 1 Data: 0x010203 (Data-Length: 3)"},
        // Shorter than the header: nothing past the end is read.
        {kColour, Cut(Gev(0x9006, 0x0102, 1000, {}), 15), "ID: 0x9006 (Payload shorter than its header)"},
        {kColour, Cut(Gev(0x9007, 0x0102, 1000, {}), 4), "ID: 0x9007 (Payload shorter than its header)"},
        {kMono, Cut(U3v(0x9002, 5, {}), 11), "ID: 0x9002 (Payload shorter than its header)"},
        // Any other transport layer: the id only, whatever the payload holds.
        {"QVR24050077", U3v(0xABCD, 5, {1, 2, 3, 4}), "ID: 0xabcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        Fire(row.serial, row.payload);
        const auto lines = EventLines(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, row.message);
        EXPECT_EQ(lines[0].title, std::string("[[") + row.serial + "]] RemoteDeviceEvent received.");
        // Empties the journal so that the next row waits for its own line and not for this one.
        TakeJournal();
    }
}

TEST_F(RemoteDeviceEventTest, EventsReachTheEventNodes)
{
    const auto device = Open(kMono);
    ASSERT_NE(device, nullptr);
    // ExposureEnd carries the frame id as its data.
    Fire(kMono, U3v(0x9002, 9, {42, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(EventLines(1).size(), 1u);
    const auto node = std::dynamic_pointer_cast<kestrel::core::nodes::IntegerNode>(
        device->nodeMaps()->remoteDeviceNodeMap()->findNode("EventExposureEndFrameID"));
    ASSERT_NE(node, nullptr);
    int64_t value = 0;
    // The journal line does not prove that the nodes were updated, so the value is awaited on its
    // own. A read that throws counts as not there yet.
    WaitUntil([&] {
        try {
            value = node->Value();
        } catch (const kestrel::core::Exception&) {
        }
        return value == 42;
    });
    EXPECT_EQ(value, 42);
}

// The failure is armed after opening, so that the fired event is the one to meet it. The event is
// still journaled; it is the node update that ends the listener.
TEST_F(RemoteDeviceEventTest, AFailingNodeUpdateEndsTheListenerWithOneLine)
{
    const auto device = Open(kColour);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_NodeMap_UpdateEventNodes", KESTREL_RETURN_CODE_ERROR, "broken"), 0);
    Fire(kColour, Gev(0x9000, 0, 0, {}));
    EXPECT_EQ(EventLines(1).size(), 1u);
    WaitUntil([&] { return !Lines("Event listener ended: ").empty(); });
    const auto ended = Lines("Event listener ended: ");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].title, std::string("[") + kColour + "]");
    EXPECT_NE(ended[0].message.find("broken"), std::string::npos) << ended[0].message;
    // Later events are no longer received.
    TakeJournal();
    Fire(kColour, Gev(0x9001, 0, 0, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(EventLines(0).empty());
}

TEST_F(RemoteDeviceEventTest, ClosingWhileTheListenerWaitsWritesNothing)
{
    auto device = Open(kColour);
    ASSERT_NE(device, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the listener is waiting
    TakeJournal();
    Manager().closeDevice(QString::fromStdString(device->key()));
    // The test's own reference is dropped too, so that it does not keep the device alive past the
    // close.
    device.reset();
    EXPECT_TRUE(Lines("Event listener ended: ").empty());
    EXPECT_TRUE(TakeJournal().empty());
}

// Runs without the simulated world, since the constructor throws on the null controller.
TEST(EventListenerTest, NeedsAController)
{
    try {
        kestrel_common::EventListener listener(nullptr, {});
        FAIL() << "a listener without a controller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid eventController (nullptr)");
    }
}

}  // namespace
}  // namespace lumeyard_device_test
