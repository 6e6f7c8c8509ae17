/*
 * Tests systems, interfaces, device descriptors and opened devices against the simulated cameras.
 * A test first calls Update, which makes the cameras known, then looks up a descriptor by serial
 * number and opens a device from it where one is needed. An opened device occupies its camera
 * until the last reference is dropped, so the lifetime of the local pointers matters. The
 * kestrel_testing functions count library calls by name and make a chosen one fail once, which
 * shows what the wrappers do beneath their results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "SimulatedWorld.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Port.h"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;

using CoreModuleTest = SimulatedWorldTest;

// Identity and texts must agree between descriptor and device, while the access status changes
// with the opening: ReadWrite before it, OpenReadWrite on the device after it.
TEST_F(CoreModuleTest, OpenedDeviceReportsWhatItsDescriptorReports)
{
    Update();
    auto descriptor = DeviceWithSerial("QVR24050002");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(descriptor->IsOpenable(kestrel::core::DeviceAccessType::Control));
    EXPECT_EQ(descriptor->AccessStatus(), DeviceAccessStatus::ReadWrite);

    int opened = 0;
    descriptor->RegisterOpenedDeviceCallback([&](const std::shared_ptr<Device>&) { ++opened; });
    auto device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // Checked straight after the opening, so the callback must have run before OpenDevice
    // returned.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(device->Key(), descriptor->Key());
    EXPECT_EQ(device->SerialNumber(), "QVR24050002");
    EXPECT_EQ(device->ModelName(), descriptor->ModelName());
    EXPECT_EQ(device->VendorName(), "Quovera");
    EXPECT_EQ(device->TLType(), descriptor->TLType());
    EXPECT_EQ(device->UserDefinedName(), "MonoCam");
    EXPECT_EQ(ToString(device->AccessStatus()), "OpenReadWrite");
    // The device is still held here, which is why the same descriptor can no longer be opened for
    // control.
    EXPECT_FALSE(descriptor->IsOpenable(kestrel::core::DeviceAccessType::Control));
}

// Each property reads its own library function: the values tell them apart.
TEST_F(CoreModuleTest, PropertiesOfTheSimulatedWorld)
{
    Update();
    const auto system = manager().Systems().at(0);
    EXPECT_EQ(system->TLType(), "Mixed");
    EXPECT_EQ(system->CTIFullPath(), simulation::testing::SimProducer::Path());
    EXPECT_FALSE(system->ID().empty());
    EXPECT_FALSE(system->DisplayName().empty());
    EXPECT_FALSE(system->VendorName().empty());
    EXPECT_GE(system->GenTLVersionMajor(), 1u);

    const auto gev = InterfaceOfType("GEV");
    EXPECT_EQ(gev->ID(), "SimGEV0");
    EXPECT_EQ(gev->DisplayName(), "Simulated GigE Vision interface");
    EXPECT_EQ(gev->ParentSystem(), system);
    EXPECT_EQ(InterfaceOfType("U3V")->ID(), "SimU3V0");

    const struct {
        const char* serial;
        const char* model;
        const char* user;
        const char* vendor;
        const char* version;
        const char* tlType;
    } rows[] = {
        {"QVR24050001", "QVR-GC2450C", "ColorCam", "Quovera", "2.8.0", "GEV"},
        {"QVR24050002", "QVR-UM1920M", "MonoCam", "Quovera", "2.7.3", "U3V"},
        {"HLV0731", "HLV-G640M", "LabCam", "Halvik Imaging", "1.0.3", "GEV"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        const auto descriptor = DeviceWithSerial(row.serial);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->ModelName(), row.model);
        EXPECT_EQ(descriptor->UserDefinedName(), row.user);
        EXPECT_EQ(descriptor->VendorName(), row.vendor);
        EXPECT_EQ(descriptor->Version(), row.version);
        EXPECT_EQ(descriptor->TLType(), row.tlType);
        EXPECT_FALSE(descriptor->DisplayName().empty());
        // Opened inside the loop body, so the camera is closed again at the end of the row.
        const auto device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
        EXPECT_EQ(device->ID(), descriptor->ID());
        EXPECT_EQ(device->ModelName(), row.model);
        EXPECT_EQ(device->Version(), row.version);
        EXPECT_EQ(device->DisplayName(), descriptor->DisplayName());
    }
}

// Compares the register and unregister counts of five notifications once their owners are gone. A
// difference would mean that the library still holds a callback into a destroyed object.
TEST_F(CoreModuleTest, DestroyedOwnersUnregisterEveryNotification)
{
    Update();
    auto descriptor = DeviceWithSerial("QVR24050001");
    descriptor->RegisterInformationChangedCallback([](const std::vector<int32_t>&) {});
    // The local reference has to go before the reset, or it would keep the descriptor and its
    // registration alive beyond it.
    descriptor.reset();
    manager().Reset(true);
    for (const char* kind : {"KESTREL_System_%sInterfaceFoundCallback", "KESTREL_System_%sInterfaceLostCallback",
                             "KESTREL_Interface_%sDeviceFoundCallback", "KESTREL_Interface_%sDeviceLostCallback",
                             "KESTREL_DeviceDescriptor_%sInformationChangedCallback"}) {
        char registered[128];
        char unregistered[128];
        // The first pattern becomes KESTREL_System_RegisterInterfaceFoundCallback here and
        // KESTREL_System_UnregisterInterfaceFoundCallback in the next line. The longest name has
        // 61 characters, so 128 bytes hold it with its terminator.
        std::snprintf(registered, sizeof registered, kind, "Register");
        std::snprintf(unregistered, sizeof unregistered, kind, "Unregister");
        SCOPED_TRACE(registered);
        // Without this check a notification that was never registered would pass as 0 equal to 0.
        EXPECT_GT(kestrel_testing_call_count(registered), 0u);
        EXPECT_EQ(kestrel_testing_call_count(registered), kestrel_testing_call_count(unregistered));
    }
}

// An empty callback is refused before anything reaches the library.
TEST_F(CoreModuleTest, EveryLibraryNotificationRefusesAnEmptyCallback)
{
    Update();
    const auto system = manager().Systems().at(0);
    const auto iface = InterfaceOfType("GEV");
    const auto descriptor = DeviceWithSerial("QVR24050001");
    ASSERT_NE(descriptor, nullptr);
    const struct {
        const char* registerFunction;
        std::function<void()> call;
    } rows[] = {
        {"KESTREL_System_RegisterInterfaceFoundCallback",
         [&] { system->RegisterInterfaceFoundCallback({}, [](const std::string&) {}); }},
        {"KESTREL_System_RegisterInterfaceLostCallback", [&] { system->RegisterInterfaceLostCallback({}); }},
        {"KESTREL_Interface_RegisterDeviceFoundCallback",
         [&] { iface->RegisterDeviceFoundCallback({}, [](const std::string&) {}); }},
        {"KESTREL_Interface_RegisterDeviceLostCallback", [&] { iface->RegisterDeviceLostCallback({}); }},
        {"KESTREL_DeviceDescriptor_RegisterInformationChangedCallback",
         [&] { descriptor->RegisterInformationChangedCallback({}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.registerFunction);
        // The comparison is with the count just before the call, because Update may already have
        // registered callbacks of its own.
        const uint64_t before = kestrel_testing_call_count(row.registerFunction);
        try {
            row.call();
            // Reached only when the call did not throw. The failure is recorded without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << "empty callback accepted";
        } catch (const InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "The given callback is empty!");
        }
        EXPECT_EQ(kestrel_testing_call_count(row.registerFunction), before);
    }
}

// The refused empty callback in between must not disturb the one registered before it, which still
// receives both later openings.
TEST_F(CoreModuleTest, EveryOpeningIsHandedToTheOpenedDeviceCallbacks)
{
    Update();
    auto descriptor = DeviceWithSerial("HLV0731");
    std::vector<std::string> opened;
    descriptor->RegisterOpenedDeviceCallback(
        [&](const std::shared_ptr<Device>& device) { opened.push_back(device->Key()); });
    EXPECT_THROW(descriptor->RegisterOpenedDeviceCallback(DeviceDescriptor::OpenedDeviceCallback{}),
                 InvalidArgumentException);
    auto first = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // Closes the first device, so that the second opening finds the camera free.
    first.reset();
    auto second = descriptor->OpenDevice(kestrel::core::DeviceAccessType::ReadOnly);
    EXPECT_EQ(opened, (std::vector<std::string>{descriptor->Key(), descriptor->Key()}));

    // A refused opening calls nobody.
    EXPECT_THROW(descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control), Exception);
    // The second device is still open, which is what made the control opening above fail; the
    // count stays at the two successful ones.
    EXPECT_EQ(opened.size(), 2u);
}

// A device whose key cannot be read is closed again, not left open and busy.
TEST_F(CoreModuleTest, FailedDeviceCreationClosesTheDevice)
{
    Update();
    auto descriptor = DeviceWithSerial("QVR24050002");
    // The fault strikes once, so it is spent by the failing opening and the last one in this test
    // can read its key.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Device_GetKey", KESTREL_RETURN_CODE_ERROR, "no key"), 0);
    EXPECT_THROW(descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control), InternalErrorException);
    // The one destruction belongs to the failed opening, as no other device has been opened in
    // this test so far.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Device_Destruct"), 1u);
    EXPECT_TRUE(descriptor->IsOpenable(kestrel::core::DeviceAccessType::Control));
    EXPECT_NE(descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control), nullptr);
}

// The handle is not cached by the wrapper: two calls of ModuleHandle give the same value but cost
// two library casts.
TEST_F(CoreModuleTest, HandleCastsAreMadeOnEveryCall)
{
    Update();
    auto device = DeviceWithSerial("QVR24050001")->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // Opening the device may already have made casts, so only the difference is checked.
    const auto before = kestrel_testing_call_count("KESTREL_Device_ToModule");
    EXPECT_EQ(device->ModuleHandle(), device->ModuleHandle());
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Device_ToModule") - before, 2u);
}

// One call of RemoteDevice runs into a fault in any of the three functions, so the port and the
// data streams are set up along with the remote device. After the failure the same object must
// recover completely, not keep a half-finished state.
TEST_F(CoreModuleTest, FailedInitialisationIsRunAgainByTheNextAccessor)
{
    Update();
    const struct {
        const char* function;
    } rows[] = {{"KESTREL_Module_GetPort"}, {"KESTREL_Device_GetNumDataStreams"}, {"KESTREL_Device_GetRemoteDevice"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        // Each row needs a device that is not yet initialised, as a finished initialisation would
        // not be run again and the fault would not be met.
        auto fresh = DeviceWithSerial("HLV0731")->OpenDevice(kestrel::core::DeviceAccessType::Control);
        // Armed after the opening, so that the fault is left for the first accessor.
        ASSERT_EQ(kestrel_testing_fail_once(row.function, KESTREL_RETURN_CODE_ERROR, "not now"), 0);
        EXPECT_THROW(fresh->RemoteDevice(), InternalErrorException);
        // The fault is used up by now, so this call repeats the initialisation and succeeds.
        EXPECT_NE(fresh->RemoteDevice(), nullptr);
        EXPECT_NE(fresh->Port(), nullptr);
        EXPECT_EQ(fresh->DataStreams().size(), 1u);
    }
}

TEST_F(CoreModuleTest, DeviceWithoutDataStreamsStillHasItsRemoteDevice)
{
    // The camera gets its variant before Update, so it is already without data streams when it is
    // discovered and opened.
    const auto id = SimulatedProducer::Get().AddDevice("SimU3V0", "HB0500");
    SimulatedProducer::Get().SetDeviceVariants(id, SIM_VARIANT_NO_DATA_STREAM);
    Update();
    auto device = DeviceWithSerial("HB0500")->OpenDevice(kestrel::core::DeviceAccessType::Control);
    EXPECT_TRUE(device->DataStreams().empty());
    EXPECT_NE(device->RemoteDevice(), nullptr);
}

// Follows the same path for a device, its remote device, its interface and its system: the first
// URL of the port gives a register address and a size, and reading there must return exactly that
// many bytes.
TEST_F(CoreModuleTest, DescriptionFilesAreReadThroughThePort)
{
    Update();
    auto device = DeviceWithSerial("QVR24050001")->OpenDevice(kestrel::core::DeviceAccessType::Control);
    std::vector<std::shared_ptr<Module>> modules{device, device->RemoteDevice(), device->ParentInterface(),
                                                 device->ParentInterface()->ParentSystem()};
    for (const auto& module : modules) {
        const auto urls = module->Port()->URLs();
        // Ends the test on an empty list, because the first entry is used without a further check.
        ASSERT_FALSE(urls.empty());
        const auto name = urls[0]->FileName();
        const auto bytes = module->Port()->Read(urls[0]->FileRegisterAddress(), urls[0]->FileSize());
        ASSERT_EQ(bytes.size(), urls[0]->FileSize()) << name;
        // Both tests below look at the first two bytes. The pair 0xEF 0xBB begins a UTF-8 byte
        // order mark, which may stand before the XML text.
        ASSERT_GE(bytes.size(), 2u);
        // Plain XML or a zip archive.
        const bool xml = bytes[0] == '<' || (bytes[0] == 0xEF && bytes[1] == 0xBB);
        const bool zip = bytes[0] == 'P' && bytes[1] == 'K';
        EXPECT_TRUE(xml || zip) << name;
    }
}

}  // namespace
}  // namespace kestrel_core_test
