/*
 * Runs the device manager against a simulated producer and compares its listings with the
 * notifications and error texts it gives out. A typical test updates once, drains the
 * notifications with Take(), changes the simulated world or arms a one-time failure, and updates
 * again to look at the difference. The draining matters, because notifications pile up until they
 * are taken and a leftover would be counted in the next step. Keys inside the notification texts
 * tie the events to the listed descriptors.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatedWorld.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Library.h"
#include "kestrel/kestrel_testing.h"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;

// Returns the keys of one kind of event, in the order they came. An event is its kind, one space
// and the key, so kind "device-lost" turns "device-lost K" into "K" and skips "device-found K".
std::vector<std::string> OfKind(const std::vector<std::string>& events, const std::string& kind)
{
    std::vector<std::string> keys;
    for (const auto& event : events) {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test.
        if (event.rfind(kind + " ", 0) == 0) {
            keys.push_back(event.substr(kind.size() + 1));
        }
    }
    return keys;
}

using CoreDeviceManagerTest = SimulatedWorldTest;

TEST_F(CoreDeviceManagerTest, FindsTheDefaultCamerasOnTheirInterfacesInOrder)
{
    Update();
    // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    const auto events = notifications.Take();

    const auto systems = manager().Systems();
    const auto interfaces = manager().Interfaces();
    const auto devices = manager().Devices();
    ASSERT_EQ(systems.size(), 1u);
    ASSERT_EQ(interfaces.size(), 2u);
    ASSERT_EQ(devices.size(), 3u);

    // One system, then its interfaces, then their devices, nothing lost.
    std::vector<std::string> expected{"system-found " + systems[0]->Key()};
    for (const auto& iface : interfaces) {
        expected.push_back("interface-found " + iface->Key());
    }
    for (const auto& device : devices) {
        expected.push_back("device-found " + device->Key());
    }
    // Order counts here: 1 + 2 + 3 = 6 entries, in the same order as the three listings.
    EXPECT_EQ(events, expected);

    // Keys nest: system in interface in device.
    std::multiset<std::string> serialsByType;
    for (const auto& device : devices) {
        const auto iface = device->ParentInterface();
        EXPECT_TRUE(Contains(device->Key(), iface->Key())) << device->Key();
        EXPECT_TRUE(Contains(iface->Key(), systems[0]->Key())) << iface->Key();
        serialsByType.insert(iface->TLType() + ":" + device->SerialNumber());
    }
    // A multiset ignores the order of discovery but still notices a device that is listed twice,
    // which a set would hide.
    EXPECT_EQ(serialsByType, (std::multiset<std::string>{"GEV:QVR24050001", "GEV:HLV0731", "U3V:QVR24050002"}));

    // Nothing new: nothing reported.
    Update();
    EXPECT_TRUE(notifications.Take().empty());
    // This compares shared pointers, so the second update has to keep the very same descriptor
    // objects, not just equal keys.
    EXPECT_EQ(manager().Devices(), devices);
}

TEST_F(CoreDeviceManagerTest, HotPlugAndUnplugBetweenUpdates)
{
    Update();
    notifications.Take();
    const auto gev = InterfaceOfType("GEV");
    ASSERT_NE(gev, nullptr);

    // The returned id is what the simulated producer needs later to unplug this camera.
    const auto id = SimulatedProducer::Get().AddDevice(gev->ID(), "HB0042");
    Update();
    auto events = notifications.Take();
    const auto plugged = DeviceWithSerial("HB0042");
    ASSERT_NE(plugged, nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"device-found " + plugged->Key()});
    EXPECT_EQ(manager().Devices().size(), 4u);
    EXPECT_EQ(plugged->ParentInterface(), gev);

    SimulatedProducer::Get().RemoveDevice(id);
    Update();
    // The test still holds the descriptor, so its key can be read after the manager has dropped
    // it.
    EXPECT_EQ(notifications.Take(), std::vector<std::string>{"device-lost " + plugged->Key()});
    EXPECT_EQ(manager().Devices().size(), 3u);
    EXPECT_EQ(DeviceWithSerial("HB0042"), nullptr);

    // Plugged in again: a new descriptor object for the same device.
    SimulatedProducer::Get().AddDevice(gev->ID(), "HB0042");
    Update();
    const auto again = DeviceWithSerial("HB0042");
    ASSERT_NE(again, nullptr);
    // The old descriptor is still held here, so its address cannot have been reused; different
    // pointers therefore mean different objects.
    EXPECT_NE(again, plugged);
    EXPECT_EQ(notifications.Take(), std::vector<std::string>{"device-found " + again->Key()});
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(CoreDeviceManagerTest, LostInterfaceReportsItsDevicesLostInTheSameUpdate)
{
    Update();
    notifications.Take();
    auto u3v = InterfaceOfType("U3V");
    ASSERT_NE(u3v, nullptr);
    auto camera = u3v->DeviceDescriptors();
    ASSERT_EQ(camera.size(), 1u);
    const auto interfaceKey = u3v->Key();
    const auto cameraKey = camera[0]->Key();

    // A camera plugged in just before its interface goes: never listed, never reported.
    SimulatedProducer::Get().AddDevice(u3v->ID(), "HB0077");
    SimulatedProducer::Get().RemoveInterface(u3v->ID());
    Update();
    const auto events = notifications.Take();
    EXPECT_EQ(OfKind(events, "interface-lost"), std::vector<std::string>{interfaceKey});
    EXPECT_TRUE(OfKind(events, "device-found").empty());
    const auto lost = OfKind(events, "device-lost");
    EXPECT_FALSE(lost.empty());
    // Compared as a set, because the same loss may be reported more than once; what matters is
    // that no other key turns up.
    EXPECT_EQ(std::set<std::string>(lost.begin(), lost.end()), std::set<std::string>{cameraKey});
    // The interface goes before its devices are reported.
    EXPECT_EQ(events.front(), "interface-lost " + interfaceKey);

    EXPECT_EQ(manager().Interfaces().size(), 1u);
    EXPECT_EQ(manager().Devices().size(), 2u);
    for (const auto& device : manager().Devices()) {
        EXPECT_FALSE(Contains(device->Key(), interfaceKey));
    }

    // Once the lost interface object is gone, later updates still run to the end.
    camera.clear();
    // The test drops its own references around this point, so the weak pointer expires just when
    // the manager has let go of the interface too.
    const std::weak_ptr<Interface> gone = u3v;
    u3v.reset();
    EXPECT_TRUE(gone.expired());
    errors.clear();
    Update();
    Update();
    EXPECT_TRUE(notifications.Take().empty());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The close at the end of the program runs where nothing may throw: a failing SDK close
// ends it quietly and leaves the device manager as it was.
TEST_F(CoreDeviceManagerTest, AFailingLibraryCloseEndsQuietlyWithoutTheReset)
{
    Update();
    ASSERT_EQ(manager().Devices().size(), 3u);
    // A result other than 0 would leave no failure armed, and the checks below would then test an
    // ordinary close.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_Close", KESTREL_RETURN_CODE_ERROR, "cannot close"), 0);
    kestrel::Library::Close();
    EXPECT_TRUE(kestrel::Library::IsInitialized());
    EXPECT_EQ(manager().Devices().size(), 3u);
}

// The lost interfaces' own rescans cannot be relied on to report their devices: one of
// them fails here, and its devices must still go with it.
TEST_F(CoreDeviceManagerTest, DevicesOfLostInterfacesGoEvenWhenTheirRescanFails)
{
    Update();
    const auto first = notifications.Take();
    // Both interfaces go together, so that one rescan can fail while the other one works.
    for (const auto& iface : manager().Interfaces()) {
        SimulatedProducer::Get().RemoveInterface(iface->ID());
    }
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Interface_UpdateDevices", KESTREL_RETURN_CODE_ERROR, "gone"), 0);
    Update();
    // The failure is armed for one call, so of the two rescans exactly one ends up in the error
    // list.
    EXPECT_EQ(errors.size(), 1u);
    const auto events = notifications.Take();
    const auto lost = OfKind(events, "device-lost");
    // The lambda is called on the spot and builds the set of device keys found at first. Using
    // sets again allows a loss to be reported twice.
    EXPECT_EQ(std::set<std::string>(lost.begin(), lost.end()), [&] {
        const auto found = OfKind(first, "device-found");
        return std::set<std::string>(found.begin(), found.end());
    }());
    EXPECT_EQ(OfKind(events, "interface-lost").size(), 2u);
    EXPECT_TRUE(manager().Interfaces().empty());
    EXPECT_TRUE(manager().Devices().empty());
    errors.clear();
    Update();
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(CoreDeviceManagerTest, ResetIsRefusedWhileADeviceIsOpen)
{
    Update();
    notifications.Take();
    auto descriptor = DeviceWithSerial("QVR24050002");
    ASSERT_NE(descriptor, nullptr);
    auto device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // The name is noted while the device is open, since the expected message quotes it.
    const auto name = device->DisplayName();

    try {
        manager().Reset(false);
        // Reached just when Reset() returns without throwing; it marks the test as failed.
        ADD_FAILURE() << "reset with an open device";
    } catch (const InternalErrorException& e) {
        // The text gives the number of open devices in brackets and puts a space after the name,
        // hence the space at the end.
        EXPECT_EQ(std::string(e.what()),
                  "Can't reset the device manager while there are devices open. The following devices (1) are open: " +
                      name + " ");
    }
    // The refusal has to come before anything is removed: no loss is announced and the three
    // devices stay listed.
    EXPECT_TRUE(notifications.Take().empty());
    EXPECT_EQ(manager().Devices().size(), 3u);

    // Dropping the last reference closes the device, after which the same unforced reset goes
    // through.
    device.reset();
    manager().Reset(false);
    const auto events = notifications.Take();
    // Three devices and two interfaces make five events. A lost system sends none. The iterator
    // ranges below rely on this size.
    ASSERT_EQ(events.size(), 5u);
    // The first three events must be the device losses and the last two the interface losses, so
    // children go before their parents.
    EXPECT_EQ(OfKind({events.begin(), events.begin() + 3}, "device-lost").size(), 3u);
    EXPECT_EQ(OfKind({events.begin() + 3, events.end()}, "interface-lost").size(), 2u);
    EXPECT_TRUE(manager().Devices().empty());
    EXPECT_TRUE(manager().Interfaces().empty());
    EXPECT_TRUE(manager().Systems().empty());
}

TEST_F(CoreDeviceManagerTest, ForcedResetForgetsEverythingAndTheNextUpdateLoadsAgain)
{
    Update();
    const auto first = notifications.Take();
    auto device = DeviceWithSerial("QVR24050001")->OpenDevice(kestrel::core::DeviceAccessType::Control);

    manager().Reset(true);
    const auto events = notifications.Take();
    // The expected order is that of discovery within each kind, with the devices placed ahead of
    // the interfaces.
    std::vector<std::string> expected;
    for (const auto& key : OfKind(first, "device-found")) {
        expected.push_back("device-lost " + key);
    }
    for (const auto& key : OfKind(first, "interface-found")) {
        expected.push_back("interface-lost " + key);
    }
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(manager().Systems().empty());

    // Still refused without force while the device lives on.
    EXPECT_THROW(manager().Reset(false), InternalErrorException);
    // The open device outlived the forced reset and still counted as open, so it is released
    // before loading again.
    device.reset();

    Update();
    const auto reloaded = notifications.Take();
    EXPECT_EQ(OfKind(reloaded, "system-found").size(), 1u);
    EXPECT_EQ(OfKind(reloaded, "interface-found").size(), 2u);
    EXPECT_EQ(OfKind(reloaded, "device-found").size(), 3u);
    EXPECT_EQ(manager().Devices().size(), 3u);
}

TEST_F(CoreDeviceManagerTest, KnownKeyHandsBackTheOneDescriptorObject)
{
    Update();
    // The interface's own bookkeeping and the update's rescan both receive each found
    // device: both hold the same object.
    for (const auto& iface : manager().Interfaces()) {
        for (const auto& held : iface->DeviceDescriptors()) {
            // Taken into a local variable, because begin and end must belong to the same vector.
            const auto devices = manager().Devices();
            // Equality of shared pointers means the same object. A count of 0 would show that the
            // manager lists another object for this device, and 2 that it lists this one twice.
            EXPECT_EQ(std::count(devices.begin(), devices.end(), held), 1) << held->Key();
        }
    }
    for (const auto& system : manager().Systems()) {
        EXPECT_EQ(system->InterfaceDescriptors().size(), 2u);
    }
}

TEST_F(CoreDeviceManagerTest, ExpiredParents)
{
    Update();
    auto descriptor = DeviceWithSerial("QVR24050001");
    auto device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // The descriptor is fetched before the reset, as the system list is empty afterwards.
    auto interfaceDescriptor = manager().Systems().at(0)->InterfaceDescriptors().at(0);
    const auto streams = device->DataStreams();
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0]->ParentDevice(), device);
    EXPECT_EQ(device->ParentInterface(), descriptor->ParentInterface());

    manager().Reset(true);
    // Runs one access and expects it to throw with exactly this text; returning normally counts as
    // a failure.
    const auto expectExpired = [](const auto& access) {
        try {
            access();
            ADD_FAILURE() << "parent still reachable";
        } catch (const InternalErrorException& e) {
            EXPECT_STREQ(e.what(), "Pointer has expired!");
        }
    };
    // The open device kept neither its interface nor the system alive.
    expectExpired([&] { device->ParentInterface(); });
    expectExpired([&] { descriptor->ParentInterface(); });
    expectExpired([&] { interfaceDescriptor->ParentSystem(); });
    // The stream itself is still held by the vector, so the expired parent shows that a stream
    // does not keep its device alive.
    device.reset();
    expectExpired([&] { streams[0]->ParentDevice(); });
}

TEST_F(CoreDeviceManagerTest, ProducerLibraryFailuresByKind)
{
    const struct {
        const char* name;
        KESTREL_RETURN_CODE code;
        bool reported;
    } rows[] = {
        {"not available is silent", KESTREL_RETURN_CODE_NOT_AVAILABLE, false},
        {"a loading error is reported", KESTREL_RETURN_CODE_CTI_LOADING_ERROR, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives both rows an empty manager to start from. In the second row this discards the
        // producer that the first row loaded at its end.
        manager().Reset(true);
        notifications.Take();
        errors.clear();
        ASSERT_EQ(kestrel_testing_fail_once("KESTREL_ProducerLibrary_Construct", row.code, "cannot load"), 0);
        Update();
        EXPECT_TRUE(manager().Systems().empty());
        EXPECT_TRUE(notifications.Take().empty());
        if (row.reported) {
            ASSERT_EQ(errors.size(), 1u);
            // A result of 0 from rfind means that the message starts with the library's path in
            // its "[CTI - " prefix.
            EXPECT_EQ(errors[0].rfind("[CTI - " + std::string(simulation::testing::SimProducer::Path()), 0), 0u)
                << errors[0];
            EXPECT_TRUE(Contains(errors[0],
                                 "]: Error-Code: 16 (KESTREL_RETURN_CODE_CTI_LOADING_ERROR) | "
                                 "Error-Description: cannot load"))
                << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // Tried again, and loaded, by the next update.
        Update();
        // The armed failure was used up by the update before, so this one gets through to the
        // system and its three cameras.
        EXPECT_EQ(manager().Systems().size(), 1u);
        EXPECT_EQ(OfKind(notifications.Take(), "device-found").size(), 3u);
    }
}

TEST_F(CoreDeviceManagerTest, FailuresThatEndTheUpdate)
{
    // Unlike the loading error of the previous test, this code is not handed to the error reporter
    // but leaves Update() as an exception.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_ProducerLibrary_Construct", KESTREL_RETURN_CODE_NOT_INITIALIZED, "x"),
              0);
    EXPECT_THROW(Update(), NotInitializedException);
    // Here the search for producer paths fails, a step ahead of loading a library, and the
    // exception again reaches the caller.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_CTIPaths_Update", KESTREL_RETURN_CODE_ERROR, "x"), 0);
    EXPECT_THROW(Update(), InternalErrorException);
    EXPECT_TRUE(manager().Systems().empty());
    EXPECT_TRUE(notifications.Take().empty());
}

TEST_F(CoreDeviceManagerTest, ThrowingCallbackStillLeavesEverythingListed)
{
    bool throwOnce = true;
    // The callback refers to a local flag, so it has to be unregistered before this test returns.
    const auto handle = manager().RegisterSystemFoundCallback([&](const std::shared_ptr<const System>&) {
        if (throwOnce) {
            throwOnce = false;
            throw std::runtime_error("callback failed");
        }
    });
    EXPECT_THROW(Update(), std::runtime_error);
    manager().UnregisterSystemFoundCallback(handle);
    // The loaded producer's system, its interfaces and devices are kept.
    EXPECT_EQ(manager().Systems().size(), 1u);
    EXPECT_EQ(manager().Interfaces().size(), 2u);
    EXPECT_EQ(manager().Devices().size(), 3u);
    auto heard = notifications.Take();
    // The exception came while the system was being announced, so the interfaces and devices were
    // listed without having been announced yet.
    EXPECT_TRUE(OfKind(heard, "interface-found").empty());
    EXPECT_TRUE(OfKind(heard, "device-found").empty());
    // The next update announces what the failed one could not, once, and rescans as before:
    // a camera plugged in now is found too.
    SimulatedProducer::Get().AddDevice(InterfaceOfType("U3V")->ID(), "HB0100");
    Update();
    heard = notifications.Take();
    EXPECT_EQ(OfKind(heard, "interface-found").size(), 2u);
    // The three cameras left unannounced plus HB0100 make four.
    EXPECT_EQ(OfKind(heard, "device-found").size(), 4u);
    Update();
    EXPECT_TRUE(notifications.Take().empty());

    // An empty callback is refused on registration and not first when a device is lost.
    EXPECT_THROW(manager().RegisterDeviceLostCallback(DeviceManager::DeviceLostCallback{}), InvalidArgumentException);
}

TEST_F(CoreDeviceManagerTest, AReporterThatThrowsInOneRescanLosesNothingTheOthersFound)
{
    Update();
    notifications.Take();
    // With a new camera on both interfaces, it does not matter which of the two rescans meets the
    // failure.
    SimulatedProducer::Get().AddDevice(InterfaceOfType("GEV")->ID(), "HB0400");
    SimulatedProducer::Get().AddDevice(InterfaceOfType("U3V")->ID(), "HB0401");
    // One interface's rescan fails; its report throws what is no SDK exception.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Interface_UpdateDevices", KESTREL_RETURN_CODE_TIMEOUT, "slow"), 0);
    // Passes its own reporter instead of the fixture's, so that an exception comes out of the
    // reporting itself.
    EXPECT_THROW(manager().Update(false, [](const std::string&) { throw std::runtime_error("reporter failed"); }),
                 std::runtime_error);
    // Three cameras from before plus the one found by the rescan that worked.
    EXPECT_EQ(manager().Devices().size(), 4u);
    notifications.Take();
    // The camera the other rescan found is announced now, the failed one's is found now.
    Update();
    // One announcement was held back by the exception and one camera is newly found, which makes
    // two and brings the listing to five.
    EXPECT_EQ(OfKind(notifications.Take(), "device-found").size(), 2u);
    EXPECT_EQ(manager().Devices().size(), 5u);
}

TEST_F(CoreDeviceManagerTest, ResetForgetsEverythingEvenWhenACallbackThrows)
{
    Update();
    // Throws on the first lost device, so the reset is interrupted while it is still announcing
    // losses.
    const auto handle =
        manager().RegisterDeviceLostCallback([](const std::string&) { throw std::runtime_error("callback failed"); });
    EXPECT_THROW(manager().Reset(true), std::runtime_error);
    // Unregistered before the next steps, so that the callback cannot disturb a later loss.
    manager().UnregisterDeviceLostCallback(handle);
    EXPECT_TRUE(manager().Devices().empty());
    EXPECT_TRUE(manager().Interfaces().empty());
    EXPECT_TRUE(manager().Systems().empty());
    notifications.Take();
    Update();
    // A system announced as found again shows that the reset had really forgotten the producer.
    EXPECT_EQ(OfKind(notifications.Take(), "system-found").size(), 1u);
}

TEST_F(CoreDeviceManagerTest, SkippedSearchLoadsNothingNew)
{
    Update(true);
    EXPECT_TRUE(manager().Systems().empty());
    // The count proves that the search was left out and did not merely come back with nothing.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_CTIPaths_Update"), 0u);
    Update();
    notifications.Take();
    SimulatedProducer::Get().AddDevice(InterfaceOfType("GEV")->ID(), "HB0200");
    Update(true);
    // Skipping the search still rescans the interfaces already known, so the new camera is found.
    EXPECT_EQ(OfKind(notifications.Take(), "device-found").size(), 1u);
}

TEST_F(CoreDeviceManagerTest, RescanFailuresAreReportedAndTheRestGoesOn)
{
    Update();
    notifications.Take();
    const auto gev = InterfaceOfType("GEV");
    SimulatedProducer::Get().AddDevice(gev->ID(), "HB0300");
    SimulatedProducer::Get().AddDevice(InterfaceOfType("U3V")->ID(), "HB0301");
    // Which interface is hit is left open; the checks below hold for both.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Interface_UpdateDevices", KESTREL_RETURN_CODE_TIMEOUT, "slow"), 0);
    Update();
    ASSERT_EQ(errors.size(), 1u);
    // The message must start with the kind of object that failed, followed by its details.
    EXPECT_EQ(errors[0].rfind("[Interface - ", 0), 0u) << errors[0];
    EXPECT_TRUE(Contains(errors[0], "Error-Description: slow")) << errors[0];
    // One of the two interfaces failed, the other found its camera; the next update
    // catches up.
    EXPECT_EQ(OfKind(notifications.Take(), "device-found").size(), 1u);
    errors.clear();
    Update();
    EXPECT_EQ(OfKind(notifications.Take(), "device-found").size(), 1u);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace kestrel_core_test
