/*
 * Puts the device manager and an open device under use from several threads and checks that work
 * meant to happen once does so. One test lets slow callbacks reveal overlapping updates; the other
 * counts calls into the SDK. Results are read after the threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SimulatedWorld.h"

namespace kestrel_core_test {
namespace {

using CoreDeviceManagerThreadTest = SimulatedWorldTest;

TEST_F(CoreDeviceManagerThreadTest, TwoUpdatesOnTwoThreadsRunOneAfterTheOther)
{
    // Each notification dwells a little, so that overlapping updates would be caught in the act.
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    const auto dwell = [&] {
        // fetch_add returns the old value, so anything but 0 means another callback is still
        // inside its dwell.
        if (active.fetch_add(1) != 0) {
            overlapped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        active.fetch_sub(1);
    };
    auto& dm = manager();
    const auto systemHandle = dm.RegisterSystemFoundCallback([&](const auto&) { dwell(); });
    const auto deviceHandle = dm.RegisterDeviceFoundCallback([&](const auto&) { dwell(); });

    std::thread first([&] { Update(); });
    std::thread second([&] { Update(); });
    first.join();
    second.join();
    dm.UnregisterSystemFoundCallback(systemHandle);
    dm.UnregisterDeviceFoundCallback(deviceHandle);

    EXPECT_FALSE(overlapped);
    // The second update found what the first had listed: the producer was loaded once.
    EXPECT_EQ(dm.Systems().size(), 1u);
    EXPECT_EQ(dm.Interfaces().size(), 2u);
    EXPECT_EQ(dm.Devices().size(), 3u);
    // One system, two interfaces and three devices, so the second update announced nothing.
    EXPECT_EQ(notifications.Take().size(), 6u);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(CoreDeviceManagerThreadTest, ConcurrentFirstUseOfADeviceInitialisesOnce)
{
    Update();
    auto device = DeviceWithSerial("QVR24050001")->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // The test looks at the increase from here, so calls made while opening the device do not
    // count.
    const auto before = kestrel_testing_call_count("KESTREL_Device_GetRemoteDevice");
    std::vector<std::thread> threads;
    std::atomic<int> empty{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            // Six threads race through both accessors, and neither may hand out an empty pointer.
            if (!device->RemoteDevice() || !device->Port()) {
                ++empty;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Device_GetRemoteDevice") - before, 1u);
}

}  // namespace
}  // namespace kestrel_core_test
