// Node-changed callbacks: which changes are reported, on which thread, and never after
// their unregistering has returned.
#include <atomic>
#include <limits>
#include <vector>

#include "NodeTestCamera.h"

namespace kestrel_nodes_test {
namespace {

using Changes = NodeTestCamera;

TEST_F(Changes, WidthNotifiesOffsetXAndPayloadSizeOnALibraryThreadAfterTheLock)
{
    Watch("OffsetX", recorder);
    Watch("PayloadSize", recorder);
    Watch("Height", recorder);

    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    // Nothing is delivered while the writer still holds the node-map lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.Count("OffsetX"), 0);
    ASSERT_EQ(KESTREL_NodeMap_Unlock(map), 0);

    EXPECT_TRUE(recorder.WaitFor("OffsetX"));
    EXPECT_TRUE(recorder.WaitFor("PayloadSize"));
    const auto threads = recorder.Threads();
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    int64_t maximum = 0;
    EXPECT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("OffsetX"), &maximum), 0);
    EXPECT_EQ(maximum, 2048 - 512);
    EXPECT_EQ(recorder.Count("Height"), 0);
}

TEST_F(Changes, AnInvalidatorReportsWhatTheDeviceComputedFromAWrite)
{
    Watch("LinePitch", recorder);
    Put<uint32_t>(0x090, 512);  // what the device computes once the width is written
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    EXPECT_TRUE(recorder.WaitFor("LinePitch"));
    EXPECT_EQ(IntValue("LinePitch"), 512);
}

TEST_F(Changes, OnlyRealChangesAreReported)
{
    Watch("PayloadSize", recorder);
    Watch("ExposureTime", recorder);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    ASSERT_TRUE(recorder.WaitFor("PayloadSize"));
    // The same value again changes nothing; the exposure change behind it marks the point
    // by which a report of the first write would have been delivered.
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 900), 0);
    ASSERT_TRUE(recorder.WaitFor("ExposureTime"));
    EXPECT_EQ(recorder.Count("PayloadSize"), 1);
}

TEST_F(Changes, LockingTransportParametersNotifiesTheLockedFeatures)
{
    for (const char* name : {"Width", "OffsetX", "PixelFormat"}) {
        Watch(name, recorder);
    }
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("TLParamsLocked"), 1), 0);
    for (const char* name : {"Width", "OffsetX", "PixelFormat"}) {
        EXPECT_TRUE(recorder.WaitFor(name)) << name;
        EXPECT_EQ(Access(name), KESTREL_NODE_ACCESS_STATUS_READ_ONLY) << name;
    }
}

TEST_F(Changes, SelectorChangeNotifiesTheSelectedFeature)
{
    Put<double>(0x100 + 8 * 2, 6.5);
    Watch("Gain", recorder);
    ASSERT_EQ(SelectEntry("GainSelector", "DigitalGreen"), 0);
    EXPECT_TRUE(recorder.WaitFor("Gain"));
    EXPECT_DOUBLE_EQ(FloatValue("Gain"), 6.5);
}

TEST_F(Changes, PollReportsWhatTheDeviceChanged)
{
    Watch("DeviceTemperature", recorder);
    Watch("ExposureTime", recorder);
    Put<double>(0x300, 41.0);
    // Not yet due: the temperature register is polled every 500 ms.
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, 200), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 900), 0);
    ASSERT_TRUE(recorder.WaitFor("ExposureTime"));
    EXPECT_EQ(recorder.Count("DeviceTemperature"), 0);
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, 300), 0);
    EXPECT_TRUE(recorder.WaitFor("DeviceTemperature"));
    EXPECT_DOUBLE_EQ(FloatValue("DeviceTemperature"), 41.0);
}

// A caller that passes the largest elapsed time, with part of a period already counted,
// still gets the node polled, and the periods after it run as before.
TEST_F(Changes, AHugeElapsedTimeIsOnePollAndPollingGoesOn)
{
    Watch("DeviceTemperature", recorder);
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, 200), 0);
    Put<double>(0x300, 41.0);
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, std::numeric_limits<int64_t>::max()), 0);
    ASSERT_TRUE(recorder.WaitFor("DeviceTemperature"));
    Put<double>(0x300, 42.0);
    ASSERT_EQ(KESTREL_NodeMap_Poll(map, 500), 0);
    EXPECT_TRUE(recorder.WaitFor("DeviceTemperature", 2));
    EXPECT_DOUBLE_EQ(FloatValue("DeviceTemperature"), 42.0);
}

// The context of a callback is freed as soon as its unregistering returns; a late call
// would touch freed memory. Writers keep changes coming while callbacks come and go.
// A callback counts as late when it starts, or is still running, after its unregistering
// returned.
struct Guarded {
    std::atomic<bool> unregistered{false};
    std::atomic<int> calls{0};
    std::atomic<int>* late = nullptr;
    static void Callback(KESTREL_NODE, void* context)
    {
        auto* self = static_cast<Guarded*>(context);
        if (self->unregistered.load()) {
            self->late->fetch_add(1);
        }
        self->calls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (self->unregistered.load()) {
            self->late->fetch_add(1);
        }
    }
};

TEST_F(Changes, NoCallbackArrivesAfterUnregisterReturns)
{
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    std::thread writer([&] {
        int64_t width = 16;
        while (!stop.load()) {
            width = width == 2048 ? 16 : width + 16;
            KESTREL_IntegerNode_SetValue(Integer("Width"), width);
        }
    });
    KESTREL_NODE payload = Node("PayloadSize");
    int delivered = 0;
    for (int round = 0; round < 200; ++round) {
        auto guarded = std::make_unique<Guarded>();
        guarded->late = &late;
        KESTREL_CALLBACK_HANDLE handle = 0;
        ASSERT_EQ(KESTREL_Node_RegisterChangedCallback(payload, &Guarded::Callback, guarded.get(), &handle), 0);
        if (round % 2 == 0) {
            // Mostly in the middle of a delivery.
            for (int i = 0; i < 200 && guarded->calls.load() == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 100));
        }
        ASSERT_EQ(KESTREL_Node_UnregisterChangedCallback(payload, handle), 0);
        guarded->unregistered.store(true);
        delivered += guarded->calls.load();
        std::this_thread::sleep_for(std::chrono::microseconds(400));
        // Freed here: a callback after this point would use freed memory.
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(delivered, 0);
}

struct SelfRemoving {
    KESTREL_NODE node = nullptr;
    KESTREL_CALLBACK_HANDLE handle = 0;
    std::atomic<int> calls{0};
    std::atomic<KESTREL_RETURN_CODE> result{-1};
    static void Callback(KESTREL_NODE, void* context)
    {
        auto* self = static_cast<SelfRemoving*>(context);
        if (self->calls.fetch_add(1) == 0) {
            self->result.store(KESTREL_Node_UnregisterChangedCallback(self->node, self->handle));
        }
    }
};

TEST_F(Changes, ACallbackMayUnregisterItself)
{
    SelfRemoving self;
    self.node = Node("PayloadSize");
    ASSERT_EQ(KESTREL_Node_RegisterChangedCallback(self.node, &SelfRemoving::Callback, &self, &self.handle), 0);
    Watch("ExposureTime", recorder);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 900), 0);
    ASSERT_TRUE(recorder.WaitFor("ExposureTime"));
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 256), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 800), 0);
    ASSERT_TRUE(recorder.WaitFor("ExposureTime", 2));
    EXPECT_EQ(self.calls.load(), 1);
    EXPECT_EQ(self.result.load(), KESTREL_RETURN_CODE_SUCCESS);
}

// Releasing the owner from inside a callback ends the node map on its own delivery thread.
struct Releasing {
    KESTREL_MODULE owner = nullptr;
    std::atomic<bool> done{false};
    static void Callback(KESTREL_NODE, void* context)
    {
        auto* self = static_cast<Releasing*>(context);
        if (!self->done.exchange(true)) {
            kestrel_testing_release_module(self->owner);
        }
    }
};

TEST_F(Changes, ReleasingTheNodeMapFromItsCallbackNeitherHangsNorCrashes)
{
    Releasing releasing;
    releasing.owner = owner;
    KESTREL_CALLBACK_HANDLE handle = 0;
    ASSERT_EQ(KESTREL_Node_RegisterChangedCallback(Node("PayloadSize"), &Releasing::Callback, &releasing, &handle), 0);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    for (int i = 0; i < 500 && !releasing.done.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(releasing.done.load());
    owner = nullptr;
    uint64_t count = 0;
    for (int i = 0; i < 500 && KESTREL_NodeMap_GetNumNodes(map, &count) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(KESTREL_NodeMap_GetNumNodes(map, &count), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Node_UnregisterChangedCallback(nullptr, handle), KESTREL_RETURN_CODE_SUCCESS);
}

TEST_F(Changes, ClosingTheLibraryStopsDeliveryAndUnregisterStillSucceeds)
{
    KESTREL_NODE payload = Node("PayloadSize");
    const KESTREL_CALLBACK_HANDLE handle = Watch("PayloadSize", recorder);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    ASSERT_TRUE(recorder.WaitFor("PayloadSize"));
    ASSERT_EQ(KESTREL_Library_Close(), 0);
    owner = nullptr;
    EXPECT_EQ(KESTREL_Node_UnregisterChangedCallback(payload, handle), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_InitializeLibrary(), 0);
}

}  // namespace
}  // namespace kestrel_nodes_test
