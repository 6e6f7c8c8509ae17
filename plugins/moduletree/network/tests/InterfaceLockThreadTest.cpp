// Records of two devices on one interface built on two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimulatedGigE.h"
#include "libtarn/GEVDescriptors.h"

namespace {

using namespace libtarn::backend;
using namespace libtarn_test;

class InterfaceLockThreadTest : public SimulatedGigE {};

// Each walk moves the shared "DeviceSelector": without the interface's lock one thread
// reads the other's device.
TEST_F(InterfaceLockThreadTest, ConcurrentWalksReadTheirOwnDevice)
{
    const auto colour = Descriptor(kColour);
    const auto lab = Descriptor(kLab);
    const auto colourMac = MakeGEVDeviceDescriptor(colour).macAddress;
    const auto labMac = MakeGEVDeviceDescriptor(lab).macAddress;
    std::atomic<int> mixed{0};
    std::atomic<int> failed{0};
    auto walk = [&](const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor,
                    crumbix::network::MacAddress mac) {
        for (int i = 0; i < 500; ++i) {
            try {
                if (MakeGEVDeviceDescriptor(descriptor).macAddress != mac)
                    ++mixed;
            } catch (const std::exception&) {
                ++failed;
            }
        }
    };
    std::thread first(walk, colour, colourMac);
    std::thread second(walk, lab, labMac);
    first.join();
    second.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
