// The binding's node map over the simulated colour camera's own description.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "../../../../platform/kestrel/tests/SimulatedWorld.h"
#include "../../src/ClassCreator.h"
#include "kestrel/core/NodeMap.h"

namespace kestrel::core::test {
namespace {

using namespace kestrel::core::nodes;

// Runs the binding over a simulated colour camera's full node description. Set-up follows the C
// handles from device descriptor to device, remote device, module and node map, then wraps the
// last one in the map that the tests share. One test reads the properties of every node it lists;
// the other changes a selector and waits for the callback of the node it selects. The map has to
// go before the simulated world that its handle comes from, so tear-down resets it first.
class SimulatedNodeMap : public kestrel_test::SimulatedWorld {
protected:
    // Each handle is obtained from the one before, so the first failed assertion ends the set-up
    // with map still null. The test body is then skipped, and resetting the null map in TearDown
    // does nothing.
    void SetUp() override
    {
        SimulatedWorld::SetUp();
        GigEInterface();
        KESTREL_DEVICE device = nullptr;
        ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(FoundDevice(gigeDevices, "QVR24050001"),
                                                      KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &device),
                  0);
        KESTREL_REMOTE_DEVICE remote = nullptr;
        ASSERT_EQ(KESTREL_Device_GetRemoteDevice(device, &remote), 0);
        KESTREL_MODULE module = nullptr;
        ASSERT_EQ(KESTREL_RemoteDevice_ToModule(remote, &module), 0);
        KESTREL_NODE_MAP handle = nullptr;
        ASSERT_EQ(KESTREL_Module_GetNodeMap(module, 0, &handle), 0) << kestrel_test::ReadLastError().text;
        map = Create<NodeMap>(handle);
    }
    void TearDown() override
    {
        map.reset();
        SimulatedWorld::TearDown();
    }

    std::shared_ptr<NodeMap> map;
};

// What the properties cache reads of every feature on every camera open.
TEST_F(SimulatedNodeMap, EveryPropertyOfEveryNodeReadsThroughTheBinding)
{
    const auto nodes = map->Nodes();
    // Keeps the loop from passing on an empty or nearly empty list.
    ASSERT_GT(nodes.size(), 100u);
    size_t features = 0;
    std::vector<std::string> unreadable;
    for (const auto& node : nodes) {
        SCOPED_TRACE(node->Name());
        // Looking a node up by its name must lead back to the same handle. Enumeration entries and
        // nodes that are not features are exempt.
        EXPECT_EQ(map->LookupNode(node->Name())->NodeHandle() == node->NodeHandle() ||
                      node->Type() == NodeType::EnumerationEntry || !node->IsFeature(),
                  true);
        // The results are dropped because the reads only have to succeed. They stand outside the
        // try block, so a throw here fails the test even for a node that is not available.
        node->DisplayName();
        node->ToolTip();
        node->Visibility();
        node->SelectingNodes();
        node->SelectedNodes();
        const auto access = node->AccessStatus();
        if (!node->IsFeature() || access == NodeAccessStatus::NotAvailable ||
            access == NodeAccessStatus::NotImplemented) {
            continue;
        }
        ++features;
        // A node that can be written but not read still has its limits or entries checked; just
        // its value is left out.
        const bool readable = access == NodeAccessStatus::ReadOnly || access == NodeAccessStatus::ReadWrite;
        try {
            if (auto integer = std::dynamic_pointer_cast<IntegerNode>(node)) {
                EXPECT_LE(integer->Minimum(), integer->Maximum());
                if (readable) {
                    EXPECT_GE(integer->Value(), integer->Minimum());
                    EXPECT_LE(integer->Value(), integer->Maximum());
                }
            } else if (auto floating = std::dynamic_pointer_cast<FloatNode>(node)) {
                EXPECT_LE(floating->Minimum(), floating->Maximum());
                floating->Unit();
                if (readable) {
                    floating->Value();
                }
            } else if (auto enumeration = std::dynamic_pointer_cast<EnumerationNode>(node)) {
                const auto entries = enumeration->Entries();
                EXPECT_FALSE(entries.empty());
                for (const auto& entry : entries) {
                    ASSERT_TRUE(entry);
                    entry->SymbolicValue();
                    entry->Value();
                }
                if (readable) {
                    const auto current = enumeration->CurrentEntry();
                    // Compares pointers, so the current entry has to be one of the objects that
                    // Entries() returned, not merely an equal one.
                    EXPECT_NE(std::find(entries.begin(), entries.end(), current), entries.end());
                }
            } else if (auto category = std::dynamic_pointer_cast<CategoryNode>(node)) {
                category->SubNodes();
            } else if (auto text = std::dynamic_pointer_cast<StringNode>(node); text && readable) {
                text->Value();
            }
        } catch (const Exception&) {
            // Noted instead of failed, so the loop goes on and the names are judged together at
            // the end.
            unreadable.push_back(node->Name());
        }
    }
    // Chunk and event nodes read the current buffer's chunks and the current event's data;
    // with neither they have no value.
    for (const auto& name : unreadable) {
        // rfind with position 0 matches only at the start: a name like "ChunkGain" passes,
        // "GainChunk" does not.
        EXPECT_TRUE(name.rfind("Chunk", 0) == 0 || name.rfind("Event", 0) == 0) << name;
    }
    EXPECT_GT(features, 50u);
}

TEST_F(SimulatedNodeMap, SelectorChangesReachTheSelectedNodesCallback)
{
    const auto selector = map->LookupNode<EnumerationNode>("GainSelector");
    const auto gain = map->LookupNode<FloatNode>("Gain");
    ASSERT_EQ(selector->SelectedNodes().size(), 1u);
    EXPECT_EQ(selector->SelectedNodes()[0], gain);

    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    const auto handle = gain->RegisterChangedCallback([&](const std::shared_ptr<Node>& node) {
        std::lock_guard<std::mutex> lock(mutex);
        // Counts a delivery only if it brings the same object that the lookup returned.
        calls += node == gain ? 1 : 0;
        changed.notify_all();
    });
    {
        // Keeps the selector switch and the write together, so no other thread can switch the
        // selector between them and send 3.5 to another entry's gain.
        NodeMapLock lock = map->Lock();
        selector->SetCurrentEntry(std::string("DigitalRed"));
        gain->SetValue(3.5);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Asks for at least one call, since the two changes above may be reported together or
        // apart.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls > 0; }));
    }
    // The callback refers to the mutex, condition variable and counter of this function, so it has
    // to be gone before they are.
    gain->UnregisterChangedCallback(handle);
    EXPECT_EQ(selector->CurrentEntry()->SymbolicValue(), "DigitalRed");
    EXPECT_DOUBLE_EQ(gain->Value(), 3.5);
    EXPECT_THROW(gain->SetValue(99.0), OutOfRangeException);
}

}  // namespace
}  // namespace kestrel::core::test
