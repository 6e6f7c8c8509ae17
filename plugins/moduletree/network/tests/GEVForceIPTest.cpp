// Temporary addresses through the simulated interface's force-IP features.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "SimulatedGigE.h"
#include "libtarn/GEVDeviceSelector.h"
#include "libtarn/GEVForceIPControl.h"

namespace {

using namespace libtarn::backend;
using namespace libtarn_test;

class GEVForceIPTest : public SimulatedGigE {
protected:
    // In the order address, mask, gateway; the checks below rely on index 0 and index 2.
    const GEVDeviceSelector::Addresses forced{Ip(10, 1, 2, 3), Ip(255, 0, 0, 0), Ip(10, 0, 0, 254)};

    // Counts the searches by their trace line, so the text here must match the selector's message
    // to the letter.
    std::size_t Searches() const
    {
        const auto lines = output.TraceLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "> Update interface device list"));
    }
};

TEST_F(GEVForceIPTest, DeviceThatReappearsIsFoundAtTheFirstSearch)
{
    AddGigEDevice("GEV0003");
    AddGigEDevice("GEV0004");
    Manager().Update(false, {});
    // With no delay the device is back by the time of the first search, so exactly one search is
    // expected.
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", "GEV0003", 0u);
    GEVDeviceSelector selector(output, Manager().Systems());
    selector.ForceAddresses(Descriptor("GEV0003"), forced);
    EXPECT_EQ(Searches(), 1u);
    EXPECT_EQ(output.InfoLines(),
              (std::vector<std::string>{"Wait for device ip change", "Found device with forced addresses"}));
    // The walk stopped at the device's index, and the force values stay written.
    EXPECT_EQ(InterfaceInteger("DeviceSelector"), 2);
    // Asked through the other camera on purpose: the force values belong to the interface, so any
    // device on it reads the same ones.
    EXPECT_EQ(selector.ReadForcedAddresses(Descriptor(kLab)), forced);
    const GEVDeviceDescriptor record = MakeGEVDeviceDescriptor(Descriptor("GEV0003"));
    EXPECT_EQ(record.ipAddress, forced[0]);
    EXPECT_EQ(record.gateway, forced[2]);
}

// Another camera that shows the forced addresses has another MAC address: not the device.
TEST_F(GEVForceIPTest, DeviceThatNeverReappearsFailsAfterTwentyOneSearches)
{
    // The largest delay keeps the camera away for the whole test.
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, UINT32_MAX);
    // Gives the lab camera exactly the forced addresses, so a search that compared addresses alone
    // would wrongly succeed.
    Control<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kLab, std::uint32_t{forced[0]},
                                       std::uint32_t{forced[1]}, std::uint32_t{forced[2]});
    GEVDeviceSelector selector(output, Manager().Systems());
    try {
        selector.ForceAddresses(Descriptor(kColour), forced);
        FAIL() << "a device that never came back was taken as forced";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Forcing addresses failed.");
    }
    // Pins the number of tries before the control gives up; a change to the retry limit must
    // change this count too.
    EXPECT_EQ(Searches(), 21u);
    EXPECT_EQ(output.InfoLines(),
              (std::vector<std::string>{"Wait for device ip change", "Device not found with forced addresses"}));
}

TEST_F(GEVForceIPTest, DeviceNotOnItsInterfaceIsNotForced)
{
    // Built while the camera is still listed, so the failure comes from ForceAddresses and not
    // from the constructor.
    GEVForceIPControl control(output, Descriptor(kColour));
    Unlist(kColour);
    try {
        control.ForceAddresses(forced);
        FAIL() << "a device that is not listed was forced";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device not found in parent interface.");
    }
    GEVDeviceSelector selector(output, Manager().Systems());
    // Still all zero: the walk failed before any force value was written to the interface.
    EXPECT_EQ(selector.ReadForcedAddresses(Descriptor(kLab)), (GEVDeviceSelector::Addresses{0, 0, 0}));
}

}  // namespace
