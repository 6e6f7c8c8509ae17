// Stored IP configuration through the simulated camera's bootstrap registers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimulatedGigE.h"
#include "crumbix/CustomException.h"
#include "crumbix/DebugOutput.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Port.h"
#include "libtarn/GEVDeviceSelector.h"
#include "libtarn/GEVNetworkSettingsControl.h"

namespace {

using namespace libtarn::backend;
using namespace libtarn_test;
using kestrel::core::DeviceAccessType;

class GEVNetworkSettingsTest : public SimulatedGigE {
protected:
    // Exclusive by default, for the tests that write; the read test asks for ReadOnly.
    std::shared_ptr<kestrel::core::Device> Open(DeviceAccessType access = DeviceAccessType::Exclusive)
    {
        return Descriptor(kColour)->OpenDevice(access);
    }

    // Sets a register directly through the port, highest byte first. It bypasses the class under
    // test, so it adds no "Wrote" line to the output.
    static void WriteBootstrap(const std::shared_ptr<kestrel::core::Device>& device, std::uint64_t address,
                               std::uint32_t value)
    {
        device->RemoteDevice()->Port()->Write(address, {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                                        std::uint8_t(value >> 8), std::uint8_t(value)});
    }

    // Leaves out the "Read" lines, so a test can compare the writes and their order alone.
    std::vector<std::string> Written() const { return output.InfoLines("Wrote "); }

    // dhcpEnabled keeps its default, which is off; writing these settings therefore also clears
    // the DHCP bit.
    static GEVNetworkSettings Persistent(std::uint32_t ip)
    {
        GEVNetworkSettings settings;
        settings.persistentIpEnabled = true;
        settings.ipAddress = ip;
        settings.subnetMask = Ip(255, 255, 255, 0);
        settings.gateway = Ip(192, 168, 10, 254);
        return settings;
    }
};

// The flag values used in these tests are 1 for persistent IP, 2 for DHCP and 4 for link-local.
// Capability 7 thus offers all three, and configuration 6 has DHCP and link-local on but
// persistent IP off.
TEST_F(GEVNetworkSettingsTest, ReadTracesEveryRegister)
{
    const GEVNetworkSettings settings =
        GEVNetworkSettingsControl(output, Open(DeviceAccessType::ReadOnly)).ReadNetworkSettings();
    EXPECT_TRUE(settings.persistentIpSupported);
    EXPECT_TRUE(settings.dhcpSupported);
    EXPECT_FALSE(settings.persistentIpEnabled);
    EXPECT_TRUE(settings.dhcpEnabled);
    EXPECT_EQ(settings.ipAddress, Ip(192, 168, 10, 21));
    EXPECT_EQ(settings.subnetMask, Ip(255, 255, 255, 0));
    EXPECT_EQ(settings.gateway, Ip(192, 168, 10, 254));
    // Fixes the order as well as the values: both flag registers come first, then address, mask
    // and gateway. 0xc0a80a15 is 192.168.10.21.
    EXPECT_EQ(output.InfoLines(), (std::vector<std::string>{
                                      "Read register addr=0x0010, value=0x00000007",
                                      "Read register addr=0x0014, value=0x00000006",
                                      "Read register addr=0x064c, value=0xc0a80a15",
                                      "Read register addr=0x065c, value=0xffffff00",
                                      "Read register addr=0x066c, value=0xc0a80afe",
                                  }));
}

TEST_F(GEVNetworkSettingsTest, WriteKeepsOtherBitsAndWritesTheAddressesFirst)
{
    auto device = Open();
    WriteBootstrap(device, 0x0014, 0x80000005);  // persistent IP, link-local and a bit of the maker's
    // The gateway is left unset, so 0 is written for it: the addresses are stored even though
    // persistent IP is being switched off.
    GEVNetworkSettings settings;
    settings.dhcpEnabled = true;
    settings.ipAddress = Ip(192, 168, 10, 99);
    settings.subnetMask = Ip(255, 255, 255, 0);
    GEVDeviceSelector(output, Manager().Systems()).WriteNetworkSettings(device, settings);
    // The last value is 0x80000005 with bit 1 cleared and bit 2 set; 4 and 0x80000000 come through
    // unchanged.
    EXPECT_EQ(Written(), (std::vector<std::string>{
                             "Wrote register addr=0x064c, value=0xc0a80a63",
                             "Wrote register addr=0x065c, value=0xffffff00",
                             "Wrote register addr=0x066c, value=0x00000000",
                             "Wrote register addr=0x0014, value=0x80000006",
                         }));
}

TEST_F(GEVNetworkSettingsTest, UnsupportedSchemeFailsBeforeAnyWrite)
{
    Control<PSimCtl_SetDeviceIPCapability>("SimCtl_SetDeviceIPCapability", kColour, 0x6u);  // no persistent IP
    std::vector<std::string> debugRows;
    // Collects the debug rows, to show that the exception is also reported there.
    auto previous = crumbix::debug::SetSink([&](const std::string& row) { debugRows.push_back(row); });
    auto device = Open();

    GEVNetworkSettings read = GEVNetworkSettingsControl(output, device).ReadNetworkSettings();
    EXPECT_FALSE(read.persistentIpSupported);
    EXPECT_EQ(read.ipAddress.value, 0u);
    EXPECT_EQ(output.InfoLines().size(), 2u);  // only 0x0010 and 0x0014

    try {
        GEVNetworkSettingsControl(output, device).WriteNetworkSettings(Persistent(Ip(192, 168, 10, 99)));
        ADD_FAILURE() << "persistent IP written to a device without it";
    } catch (const crumbix::CustomModuleException& e) {
        EXPECT_EQ(e.Text(), "Persistent ip not supported!");
        EXPECT_EQ(e.ModuleId(), 10002);
        EXPECT_EQ(e.Status(), crumbix::StatusCode::NotAvailable);
        // Compares only the start, so the line number after the "@" may change freely.
        EXPECT_EQ(e.Location().rfind("libtarn::backend::GEVNetworkSettingsControl::WriteNetworkSettings()@", 0), 0u);
    }
    // The capability check comes before the address writes, so the refusal leaves no half-stored
    // settings.
    EXPECT_TRUE(Written().empty());
    ASSERT_FALSE(debugRows.empty());
    EXPECT_EQ(debugRows[0].rfind("|X| libwox_Backend      | Exception (status=", 0), 0u) << debugRows[0];

    // Switching off what the device lacks is no error; only the configuration is written.
    GEVNetworkSettings dhcp;
    dhcp.dhcpEnabled = true;
    GEVNetworkSettingsControl(output, device).WriteNetworkSettings(dhcp);
    // The value equals the stored one, but it is written all the same. The address registers are
    // skipped because the capability lacks persistent IP.
    EXPECT_EQ(Written(), std::vector<std::string>{"Wrote register addr=0x0014, value=0x00000006"});

    Control<PSimCtl_SetDeviceIPCapability>("SimCtl_SetDeviceIPCapability", kColour, 0x5u);  // no DHCP
    try {
        GEVNetworkSettingsControl(output, device).WriteNetworkSettings(dhcp);
        ADD_FAILURE() << "DHCP written to a device without it";
    } catch (const crumbix::CustomModuleException& e) {
        EXPECT_EQ(e.Text(), "DHCP ip not supported!");
    }
    GEVNetworkSettingsControl(output, device).WriteNetworkSettings(Persistent(Ip(192, 168, 10, 99)));
    // From the stored 6, clearing DHCP leaves 4 and setting persistent IP gives 5. Switching DHCP
    // off is allowed although the device lacks it.
    EXPECT_EQ(Written().back(), "Wrote register addr=0x0014, value=0x00000005");  // DHCP bit written as 0
    // The sink refers to debugRows, which ends with this test, so the earlier sink is put back.
    crumbix::debug::SetSink(previous);
}

TEST_F(GEVNetworkSettingsTest, FailedConfigurationWriteKeepsTheNewAddresses)
{
    auto device = Open();
    // Only the configuration register fails. It is written last, so the three address writes
    // before it succeed.
    Control<PSimCtl_FailRegisterWrite>("SimCtl_FailRegisterWrite", kColour, std::uint64_t{0x0014}, GC_ERR_IO);
    EXPECT_THROW(GEVNetworkSettingsControl(output, device).WriteNetworkSettings(Persistent(Ip(192, 168, 10, 99))),
                 kestrel::core::Exception);
    EXPECT_EQ(Written().size(), 3u);  // no trace line for the failed write
    const GEVNetworkSettings now = GEVNetworkSettingsControl(output, device).ReadNetworkSettings();
    // The old scheme still applies: DHCP stays on and the new address is stored but not in use.
    EXPECT_FALSE(now.persistentIpEnabled);
    EXPECT_TRUE(now.dhcpEnabled);
    EXPECT_EQ(now.ipAddress, Ip(192, 168, 10, 99));
}

// After a reset the device comes back with the address its configuration names.
TEST_F(GEVNetworkSettingsTest, ResetDeviceRestartsWithTheStoredScheme)
{
    struct Row {
        bool persistent, dhcp;
        IPv4Address expected;
    };
    const Row rows[] = {
        {true, false, Ip(192, 168, 10, 99)},
        {false, true, Ip(192, 168, 10, 21)},
        {false, false, Ip(169, 254, 1, 1)},  // link-local from the MAC address 00:16:3e:00:01:01
    };
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, 10u);
    for (const Row& row : rows) {
        GEVNetworkSettings settings = Persistent(Ip(192, 168, 10, 99));
        settings.persistentIpEnabled = row.persistent;
        settings.dhcpEnabled = row.dhcp;
        GEVDeviceSelector selector(output, Manager().Systems());
        // The device from Open is a temporary, so the test no longer holds it when the reset below
        // starts.
        selector.WriteNetworkSettings(Open(), settings);
        selector.ResetDevice(Descriptor(kColour));

        std::shared_ptr<kestrel::core::DeviceDescriptor> back;
        // The camera is away for a while after the reset, so the list is refreshed every 10 ms,
        // for up to 100 rounds, until its id shows up again.
        for (int i = 0; i < 100 && !back; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Manager().Update(true, {});
            for (const auto& d : Manager().Devices())
                if (d->ID() == kColour)
                    back = d;
        }
        ASSERT_TRUE(back) << "the device did not come back";
        // On failure the two flags name the row: "10" is persistent IP alone and "01" DHCP alone.
        EXPECT_EQ(MakeGEVDeviceDescriptor(back).ipAddress, row.expected) << row.persistent << row.dhcp;
    }
}

}  // namespace
