// Node maps of the simulated cameras, reached the way the program reaches them: producer,
// system, interface, device, remote device, node map.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "../SimulatedWorld.h"
#include "NodeTestCamera.h"

namespace kestrel_nodes_test {
namespace {

// Tests the node map of one simulated GigE camera, from typed reads and writes to notifications,
// commands, settings files and closing. SetUp opens the device with control access, goes from its
// remote device to the module, and stores that module's single node map in the map inherited from
// NodeAccess, which the by-name helpers then use. The tests compare return codes and read values
// back, since a refused write must leave the old value in place. Where a change should be
// reported, the test registers the shared recorder first, then makes the change, then waits.
class SimulatedCamera : public kestrel_test::SimulatedWorld, public NodeAccess {
protected:
    void SetUp() override
    {
        // This override replaces the base fixture's SetUp, so the base version has to be called by
        // hand, before anything from the simulated world is used.
        SimulatedWorld::SetUp();
        GigEInterface();
        ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(FoundDevice(gigeDevices, "QVR24050001"),
                                                      KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &device),
                  KESTREL_RETURN_CODE_SUCCESS)
            << kestrel_test::ReadLastError().text;
        KESTREL_REMOTE_DEVICE remote = nullptr;
        ASSERT_EQ(KESTREL_Device_GetRemoteDevice(device, &remote), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_RemoteDevice_ToModule(remote, &module), KESTREL_RETURN_CODE_SUCCESS);
        uint64_t count = 0;
        ASSERT_EQ(KESTREL_Module_GetNumNodeMaps(module, &count), KESTREL_RETURN_CODE_SUCCESS)
            << kestrel_test::ReadLastError().text;
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(KESTREL_Module_GetNodeMap(module, 0, &map), KESTREL_RETURN_CODE_SUCCESS)
            << kestrel_test::ReadLastError().text;
    }

    // The remote device's description, as its port holds it.
    std::string Description()
    {
        KESTREL_PORT port = nullptr;
        EXPECT_EQ(KESTREL_Module_GetPort(module, &port), 0);
        KESTREL_PORT_URL url = nullptr;
        EXPECT_EQ(KESTREL_Port_GetURL(port, 0, &url), 0);
        uint64_t address = 0;
        uint64_t size = 0;
        // The description is read like a file in the port's address space: URL 0 gives its address
        // and size, and one read fetches that many bytes. They are returned just as the port
        // delivers them.
        EXPECT_EQ(KESTREL_PortURL_GetFileRegisterAddress(url, &address), 0);
        EXPECT_EQ(KESTREL_PortURL_GetFileSize(url, &size), 0);
        std::string bytes(size, '\0');
        EXPECT_EQ(KESTREL_Port_Read(port, address, bytes.data(), bytes.size()), 0);
        return bytes;
    }

    KESTREL_DEVICE device = nullptr;
    KESTREL_MODULE module = nullptr;
};

TEST_F(SimulatedCamera, TheModuleHandsOutOneNodeMap)
{
    KESTREL_NODE_MAP again = nullptr;
    ASSERT_EQ(KESTREL_Module_GetNodeMap(module, 0, &again), 0);
    // Asking again for index 0 must give the same handle, not a second map. With one map, index 1
    // is the first one out of range.
    EXPECT_EQ(again, map);
    EXPECT_EQ(KESTREL_Module_GetNodeMap(module, 1, &again), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    size_t size = 0;
    ASSERT_EQ(KESTREL_Node_GetName(Node("Root"), nullptr, &size), 0);
    KESTREL_NODE vendor = Node("DeviceVendorName");
    KESTREL_STRING_NODE text = nullptr;
    ASSERT_EQ(KESTREL_Node_ToStringNode(vendor, &text), 0);
    size = 0;
    ASSERT_EQ(KESTREL_StringNode_GetValue(text, 0, nullptr, &size), 0);
    std::string value(size, '\0');
    ASSERT_EQ(KESTREL_StringNode_GetValue(text, 0, value.data(), &size), 0);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    // The terminator still at the end of value does not disturb it.
    EXPECT_EQ(value.rfind("QVR", 0), 0u) << value;
}

TEST_F(SimulatedCamera, TypedWritesWithTheirRangeAndAccessErrors)
{
    int64_t maximum = 0;
    int64_t increment = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("Width"), &maximum), 0);
    ASSERT_EQ(KESTREL_IntegerNode_GetIncrement(Integer("Width"), &increment), 0);
    // The first width is half the maximum, rounded down to a whole step: a maximum of 1000 and an
    // increment of 16 would give 500 / 16 = 31, then 31 * 16 = 496. The second lies one full step
    // above the maximum, 1016 in that example, so it breaks the range but not the step.
    // PayloadSize can be read but not written, which must give a different code from a value out
    // of range.
    const struct {
        const char* name;
        int64_t value;
        KESTREL_RETURN_CODE expected;
    } integers[] = {
        {"Width", maximum / 2 / increment * increment, KESTREL_RETURN_CODE_SUCCESS},
        {"Width", maximum + increment, KESTREL_RETURN_CODE_OUT_OF_RANGE},
        {"PayloadSize", 64, KESTREL_RETURN_CODE_BAD_ACCESS},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Read afresh for each row, because the first row changes Width and the second must find
        // that new value untouched.
        const int64_t before = IntValue(c.name);
        EXPECT_EQ(KESTREL_IntegerNode_SetValue(Integer(c.name), c.value), c.expected)
            << kestrel_test::ReadLastError().text;
        EXPECT_EQ(IntValue(c.name), c.expected == 0 ? c.value : before);
    }
    // Gain shows the value of the selected entry, so the selector is fixed before the gain is
    // written and read back.
    ASSERT_EQ(SelectEntry("GainSelector", "AnalogAll"), 0);
    const struct {
        double value;
        KESTREL_RETURN_CODE expected;
    } gains[] = {{6.5, KESTREL_RETURN_CODE_SUCCESS},
                 {-1.0, KESTREL_RETURN_CODE_OUT_OF_RANGE},
                 {99.0, KESTREL_RETURN_CODE_OUT_OF_RANGE}};
    for (const auto& c : gains) {
        SCOPED_TRACE(c.value);
        const double before = FloatValue("Gain");
        EXPECT_EQ(KESTREL_FloatNode_SetValue(Float("Gain"), c.value), c.expected);
        EXPECT_DOUBLE_EQ(FloatValue("Gain"), c.expected == 0 ? c.value : before);
    }
    EXPECT_EQ(KESTREL_FloatNode_SetValue(Float("DeviceTemperature"), 20.0), KESTREL_RETURN_CODE_BAD_ACCESS);
}

TEST_F(SimulatedCamera, EnumerationEntriesInDocumentOrder)
{
    KESTREL_ENUMERATION_NODE selector = Enumeration("GainSelector");
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_EnumerationNode_GetNumEntries(selector, &count), 0);
    // Fatal on purpose: the checks below index the second entry and use front and back, which need
    // a filled list.
    ASSERT_GE(count, 3u);
    std::vector<std::pair<std::string, int64_t>> entries;
    for (uint64_t i = 0; i < count; ++i) {
        KESTREL_ENUMERATION_ENTRY_NODE entry = nullptr;
        ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(selector, i, &entry), 0);
        int64_t value = -1;
        ASSERT_EQ(KESTREL_EnumerationEntryNode_GetValue(entry, &value), 0);
        entries.emplace_back(kestrel_test::Text(KESTREL_EnumerationEntryNode_GetSymbolicValue, entry), value);
    }
    EXPECT_EQ(entries.front().first, "All");
    EXPECT_EQ(entries.front().second, 0);
    EXPECT_EQ(entries[1].first, "AnalogAll");
    EXPECT_EQ(entries.back().first, "DigitalBlue");
    EXPECT_EQ(entries.back().second, 8);
    // Strictly rising values also rule out two entries with the same number.
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].second, entries[i].second) << "document order is value order here";
    }
}

TEST_F(SimulatedCamera, WidthNotifiesOffsetXAndPayloadSize)
{
    // The camera computes PayloadSize and the offset limit itself; a description tells a
    // GenApi client so only through pInvalidator links, without which no client can know.
    if (Description().find("pInvalidator") == std::string::npos) {
        GTEST_SKIP() << "the simulated camera's description declares no pInvalidator links yet";
    }
    // Both registrations come before the write, or its notifications could be missed. The recorder
    // keeps totals, so the order of the two waits below does not matter.
    Watch("OffsetX", recorder);
    Watch("PayloadSize", recorder);
    int64_t increment = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetIncrement(Integer("Width"), &increment), 0);
    // Halving the current width makes the write a real change, and the division and multiplication
    // keep it on a whole step.
    const int64_t width = IntValue("Width") / 2 / increment * increment;
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), width), 0);
    EXPECT_TRUE(recorder.WaitFor("OffsetX"));
    EXPECT_TRUE(recorder.WaitFor("PayloadSize"));
    int64_t offsetMax = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("OffsetX"), &offsetMax), 0);
    int64_t widthMax = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("Width"), &widthMax), 0);
    // Offset and width share the sensor's width: if the maximum were 4000 and the width 2000, the
    // offset could go up to 2000.
    EXPECT_EQ(offsetMax, widthMax - width);
}

TEST_F(SimulatedCamera, LockedTransportParametersTurnReadOnlyAndAreNotified)
{
    Watch("Width", recorder);
    Watch("PixelFormat", recorder);
    EXPECT_EQ(Access("Width"), KESTREL_NODE_ACCESS_STATUS_READ_WRITE);
    // One write to the lock must change the access of two other nodes, and the change of access
    // alone counts as a notification, since neither value is written.
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("TLParamsLocked"), 1), 0);
    EXPECT_TRUE(recorder.WaitFor("Width"));
    EXPECT_TRUE(recorder.WaitFor("PixelFormat"));
    EXPECT_EQ(Access("Width"), KESTREL_NODE_ACCESS_STATUS_READ_ONLY);
    EXPECT_EQ(Access("PixelFormat"), KESTREL_NODE_ACCESS_STATUS_READ_ONLY);
    EXPECT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 64), KESTREL_RETURN_CODE_BAD_ACCESS);
    // This write must succeed while Width is refused: the lock node itself stays writable.
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("TLParamsLocked"), 0), 0);
}

TEST_F(SimulatedCamera, GainSelectorNotifiesGainAndPollSeesTheDevice)
{
    Watch("Gain", recorder);
    Watch("DeviceTemperature", recorder);
    // Nobody writes Gain here. The selector decides which gain the node shows, so moving it must
    // report Gain as changed.
    ASSERT_EQ(SelectEntry("GainSelector", "DigitalRed"), 0);
    EXPECT_TRUE(recorder.WaitFor("Gain"));
    // The sensor temperature drifts on the device side; only a poll reads it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, 1000), 0);
    EXPECT_TRUE(recorder.WaitFor("DeviceTemperature"));
}

TEST_F(SimulatedCamera, CommandWaitTimesOutWhileTheDeviceIsBusy)
{
    // The delay has to be set before the command runs. Its 200 lies well between the two waits
    // below, 20 and 2000, so the first must time out and the second must succeed.
    ASSERT_EQ(simulation::testing::SimProducer::Get().Call<PSimCtl_SetCommandDelay>(
                  "SimCtl_SetCommandDelay", "QVR24050001", "AcquisitionStart", 200),
              0);
    KESTREL_COMMAND_NODE start = nullptr;
    ASSERT_EQ(KESTREL_Node_ToCommandNode(Node("AcquisitionStart"), &start), 0);
    ASSERT_EQ(KESTREL_CommandNode_Execute(start), 0) << kestrel_test::ReadLastError().text;
    EXPECT_EQ(KESTREL_CommandNode_WaitUntilDone(start, 20), KESTREL_RETURN_CODE_TIMEOUT);
    // Waits for the same execution again without a second Execute: a wait that timed out does not
    // end the command.
    EXPECT_EQ(KESTREL_CommandNode_WaitUntilDone(start, 2000), 0) << kestrel_test::ReadLastError().text;
}

TEST_F(SimulatedCamera, SettingsFileRestoresEveryValueIncludingEachGain)
{
    const auto path = (scratch_ / "camera.cset").string();
    KESTREL_ENUMERATION_NODE selector = Enumeration("GainSelector");
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_EnumerationNode_GetNumEntries(selector, &count), 0);
    std::vector<std::string> selectors;
    for (uint64_t i = 0; i < count; ++i) {
        KESTREL_ENUMERATION_ENTRY_NODE entry = nullptr;
        ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(selector, i, &entry), 0);
        selectors.push_back(kestrel_test::Text(KESTREL_EnumerationEntryNode_GetSymbolicValue, entry));
    }
    for (size_t i = 0; i < selectors.size(); ++i) {
        ASSERT_EQ(SelectEntry("GainSelector", selectors[i]), 0);
        // Each entry gets its own gain, 1.0 for the first, 1.5 for the second, 2.0 for the third,
        // so a value restored under the wrong entry shows up.
        ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("Gain"), 1.0 + 0.5 * static_cast<double>(i)), 0) << selectors[i];
    }
    int64_t increment = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetIncrement(Integer("Width"), &increment), 0);
    const int64_t width = IntValue("Width") / 2 / increment * increment;
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), width), 0);
    // The loop left the selector on the last entry. Storing with the second one selected lets the
    // test see that the selector's own position is restored too.
    ASSERT_EQ(SelectEntry("GainSelector", selectors[1]), 0);
    ASSERT_EQ(KESTREL_NodeMap_StoreToFile(map, path.c_str(), path.size() + 1), 0) << kestrel_test::ReadLastError().text;

    // Every stored value is now overwritten with a different one: 0.0 lies below the lowest stored
    // gain of 1.0, the selector ends on the last entry, and Width goes to its maximum. Otherwise a
    // load that did nothing could pass.
    for (size_t i = 0; i < selectors.size(); ++i) {
        ASSERT_EQ(SelectEntry("GainSelector", selectors[i]), 0);
        ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("Gain"), 0.0), 0);
    }
    int64_t widthMax = 0;
    ASSERT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("Width"), &widthMax), 0);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), widthMax), 0);

    ASSERT_EQ(KESTREL_NodeMap_LoadFromFile(map, path.c_str(), path.size() + 1), 0)
        << kestrel_test::ReadLastError().text;
    EXPECT_EQ(IntValue("Width"), width);
    // Must be checked before the loop below, which moves the selector itself.
    EXPECT_EQ(CurrentEntry("GainSelector"), selectors[1]);
    for (size_t i = 0; i < selectors.size(); ++i) {
        ASSERT_EQ(SelectEntry("GainSelector", selectors[i]), 0);
        EXPECT_DOUBLE_EQ(FloatValue("Gain"), 1.0 + 0.5 * static_cast<double>(i)) << selectors[i];
    }
}

TEST_F(SimulatedCamera, ClosingTheDeviceInvalidatesItsNodeMapAndNodes)
{
    // The node handle is taken while the device is open. After the close, both it and the map
    // handle must be answered with an error code rather than with old data.
    KESTREL_NODE width = Node("Width");
    ASSERT_EQ(KESTREL_Device_Destruct(device), 0);
    device = nullptr;
    uint64_t count = 0;
    EXPECT_EQ(KESTREL_NodeMap_GetNumNodes(map, &count), KESTREL_RETURN_CODE_INVALID_HANDLE);
    int32_t type = 0;
    EXPECT_EQ(KESTREL_Node_GetType(width, &type), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

}  // namespace
}  // namespace kestrel_nodes_test
