// GigE records and the device selector over the simulated GigE interface.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimulatedGigE.h"
#include "libtarn/GEVDescriptors.h"
#include "libtarn/GEVDeviceSelector.h"

namespace {

using namespace libtarn::backend;
using namespace libtarn_test;

class GEVDescriptorsTest : public SimulatedGigE {};

// The addresses come from features of the interface that show one device at a time, so a record is
// right only if the selector was moved to its own device first.
TEST_F(GEVDescriptorsTest, DeviceRecordReadsTheInterfaceFeaturesOfItsOwnDevice)
{
    const GEVDeviceDescriptor colour = MakeGEVDeviceDescriptor(Descriptor(kColour));
    EXPECT_EQ(colour.deviceId, kColour);
    EXPECT_EQ(colour.serialNumber, kColour);
    EXPECT_EQ(colour.vendorName, "Quovera");
    EXPECT_EQ(colour.userDefinedName, "ColorCam");
    EXPECT_EQ(colour.ipAddress, Ip(192, 168, 10, 21));
    EXPECT_EQ(colour.subnetMask, Ip(255, 255, 255, 0));
    EXPECT_EQ(colour.gateway, Ip(192, 168, 10, 254));
    EXPECT_EQ(colour.macAddress.ToString(), "00:16:3e:00:01:01");

    // The open device gives the same record, walked to the same device.
    const GEVDeviceDescriptor lab = MakeGEVDeviceDescriptor(Descriptor(kLab));
    // Building the lab record has just moved the selector to the other camera, so this record
    // matches only if the walk is made again for the opened device.
    auto device = Descriptor(kColour)->OpenDevice(kestrel::core::DeviceAccessType::ReadOnly);
    const GEVDeviceDescriptor opened = MakeGEVDeviceDescriptor(device);
    EXPECT_EQ(opened.macAddress, colour.macAddress);
    EXPECT_EQ(opened.ipAddress, colour.ipAddress);
    EXPECT_NE(lab.macAddress, colour.macAddress);
}

// With two cameras already present, the added ones take the indexes 2 and 3. The selector's final
// position shows how far a walk went.
TEST_F(GEVDescriptorsTest, WalkStopsAtTheDeviceAndFailsAfterTheLastIndex)
{
    AddGigEDevice("GEV0003");
    AddGigEDevice("GEV0004");
    Manager().Update(false, {});
    MakeGEVDeviceDescriptor(Descriptor("GEV0003"));
    // Index 2 is GEV0003; a walk that ran on to the end would have left 3 here.
    EXPECT_EQ(InterfaceInteger("DeviceSelector"), 2);

    // A device the interface no longer lists is searched up to the maximum, then given up.
    auto gone = Descriptor("GEV0004")->OpenDevice(kestrel::core::DeviceAccessType::ReadOnly);
    // Unlisted only after it was opened, so the test still holds a device that its interface no
    // longer names.
    Unlist("GEV0004");
    try {
        MakeGEVDeviceDescriptor(gone);
        FAIL() << "a device that is not listed got a record";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device not found in parent interface.");
    }
    EXPECT_EQ(InterfaceInteger("DeviceSelector"), 2);  // the maximum: three devices left
}

// Covers the interface record first, then the subnet test on hand-made records that need no
// simulated device.
TEST_F(GEVDescriptorsTest, InterfaceRecordAndSubnetTest)
{
    const GEVInterfaceDescriptor gev = MakeGEVInterfaceDescriptor(Interface("SimGEV0"));
    EXPECT_EQ(gev.interfaceId, "SimGEV0");
    EXPECT_EQ(gev.subnetIpAddress, Ip(192, 168, 10, 1));
    EXPECT_EQ(gev.subnetMask, Ip(255, 255, 255, 0));
    EXPECT_EQ(gev.gateway, Ip(192, 168, 10, 254));
    EXPECT_EQ(gev.macAddress.ToString(), "02:00:5e:10:00:01");
    // An interface without the GigE features keeps 0 in every address field.
    const GEVInterfaceDescriptor usb = MakeGEVInterfaceDescriptor(Interface("SimU3V0"));
    EXPECT_EQ(usb.subnetIpAddress.value, 0u);
    EXPECT_EQ(usb.gateway.value, 0u);

    struct Row {
        IPv4Address interfaceIp, interfaceMask, deviceIp, deviceMask;
        bool inside;
    };
    const Row rows[] = {
        {Ip(192, 168, 1, 1), Ip(255, 255, 255, 0), Ip(192, 168, 1, 10), Ip(255, 255, 255, 0), true},
        {Ip(10, 0, 0, 1), Ip(255, 0, 0, 0), Ip(192, 168, 1, 10), Ip(255, 255, 255, 0), false},
        // The device's own mask plays no part.
        {Ip(192, 168, 1, 1), Ip(255, 255, 255, 0), Ip(192, 168, 1, 10), Ip(255, 0, 0, 0), true},
        {Ip(192, 168, 1, 1), Ip(255, 255, 255, 0), Ip(192, 168, 2, 10), Ip(255, 255, 0, 0), false},
    };
    for (const Row& row : rows) {
        GEVInterfaceDescriptor iface;
        iface.subnetIpAddress = row.interfaceIp;
        iface.subnetMask = row.interfaceMask;
        GEVDeviceDescriptor device;
        device.ipAddress = row.deviceIp;
        device.subnetMask = row.deviceMask;
        EXPECT_EQ(IsInInterfaceSubnet(iface, device), row.inside) << row.deviceIp;
    }
}

// The types "gev" and "GEVX" are near misses: the match must be exact in case and length, so only
// SimGEV0 may be listed.
TEST_F(GEVDescriptorsTest, SelectorListsExactlyTheGEVInterfacesOnce)
{
    Control<PSimCtl_AddInterface>("SimCtl_AddInterface", "SimGev1", "gev", "lower case");
    Control<PSimCtl_AddInterface>("SimCtl_AddInterface", "SimGEVX", "GEVX", "longer");
    Manager().Update(false, {});
    auto& sim = simulation::testing::SimProducer::Get();
    // Clears the calls made by the set-up and the Update above, so that the count below belongs to
    // the selector.
    sim.Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");

    GEVDeviceSelector selector(output, Manager().Systems());
    ASSERT_EQ(selector.GetInterfaces().size(), 1u);
    // Taken after the first getter. The comparison further down shows that the later getters reuse
    // the list and do not search the interface again.
    const auto updates = sim.Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "IFUpdateDeviceList");
    EXPECT_GT(updates, 0u);
    EXPECT_EQ(selector.GetDeviceDescriptors().size(), 2u);
    EXPECT_EQ(selector.GetInterfaceEntries().at(0).deviceDescriptors.size(), 2u);
    EXPECT_EQ(sim.Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "IFUpdateDeviceList"), updates);
    // A single line, although three getters were called, confirms that the devices were listed
    // once.
    EXPECT_EQ(output.InfoLines(), std::vector<std::string>{"Interface SimGEV0 got 2 devices"});

    CapturingOutput refused;
    GEVDeviceSelector none(refused, Manager().Systems());
    // A filter that refuses the interface leaves one "Ignored" line and no device count. As this
    // is the only info line, constructing the selector writes none itself.
    none.UpdateInterfaceDeviceList([](const GEVInterfaceDescriptor&) { return false; });
    EXPECT_EQ(refused.InfoLines(), std::vector<std::string>{"Ignored interface SimGEV0"});
}

// SelectDevice without a choice to make works only for a single candidate; two and none fail with
// different messages, which are compared in full.
TEST_F(GEVDescriptorsTest, SelectDeviceWantsExactlyOne)
{
    GEVDeviceSelector selector(output, Manager().Systems());
    try {
        selector.SelectDevice();
        FAIL() << "two GigE cameras gave one";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Multiple devices selected.");
    }
    // The first filter lets every interface through and the second picks by device id, so one of
    // the two cameras remains.
    const auto lab = selector.GetDevices([](const GEVInterfaceDescriptor&) { return true; },
                                         [](const GEVDeviceDescriptor& d) { return d.deviceId == kLab; });
    ASSERT_EQ(lab.size(), 1u);
    EXPECT_EQ(lab.front()->ID(), kLab);

    Control<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice", kColour);
    Control<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice", kLab);
    // A new selector is needed, as the first one has already listed the two cameras.
    GEVDeviceSelector empty(output, Manager().Systems());
    try {
        empty.SelectDevice();
        FAIL() << "an empty interface gave a device";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No device found.");
    }
}

}  // namespace
