// The discovery half of the C interface, walked over the simulated producer.
#include <gentl/gentl.h>

#include <algorithm>
#include <fstream>

#include "SimulatedWorld.h"

namespace kestrel_test {
namespace {

using Devices = Recorder<KESTREL_DEVICE_DESCRIPTOR>;

// std::string::find reports an empty part at position 0, so an empty part counts as contained in
// whatever text is given. A check through this helper needs a non-empty part to mean anything.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Resolves symbolic links and dot segments, so that two spellings of one file compare equal.
// std::filesystem::canonical throws when the path does not exist, so the file must be there before
// this is called.
std::string Canonical(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}

// Adds nothing to its base and serves to give these tests a suite name. The names used below
// without a declaration, such as sim, scratch_, system, producer, interfaces and gigeDevices, come
// in through SimulatedWorld.h.
class DiscoveryTest : public SimulatedWorld {};

// With one path in the list, index 0 is the last valid one, so asking for index 1 must report out
// of range. Both sides of the path comparison go through Canonical, which makes it a comparison of
// files and not of spellings.
TEST_F(DiscoveryTest, SearchFindsOnlyTheSimulationBesideTheLibraryWhenThePathIsEmpty)
{
    const auto paths = SearchPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(Canonical(paths[0]), Canonical(simulation::testing::SimProducer::Path()));
    size_t size = 0;
    EXPECT_EQ(KESTREL_CTIPaths_GetPath(1, nullptr, &size), KESTREL_RETURN_CODE_OUT_OF_RANGE);
}

// Directories in order, files sorted by name, other files and missing directories
// skipped, and a file reached twice listed once: the link to the simulation stands for
// the simulation itself.
TEST_F(DiscoveryTest, SearchListsProducerFilesOfEveryDirectoryInOrderWithoutDuplicates)
{
    const auto first = scratch_ / "first";
    const auto second = scratch_ / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    // A copy is a file of its own, so b-copy.cti is listed beside the simulation. The symbolic
    // link leads to the simulation and the hard link to the copy, which gives the search one
    // duplicate of each kind to recognise.
    std::filesystem::copy_file(simulation::testing::SimProducer::Path(), second / "b-copy.cti");
    std::filesystem::create_symlink(simulation::testing::SimProducer::Path(), second / "c-link.cti");
    std::filesystem::create_hard_link(second / "b-copy.cti", second / "e-hard-link.cti");
    // The search goes by file name here and does not open the file to judge it: this text file is
    // expected in the list, while notes.txt is not. Whether a listed file is a producer comes out
    // when it is constructed.
    std::ofstream(second / "a-text.cti") << "not a shared library\n";
    std::ofstream(second / "notes.txt") << "ignored\n";
    // The name fits but the entry is a directory, so it must be missing from the result.
    std::filesystem::create_directories(second / "d-directory.cti");
    std::filesystem::copy_file(KESTREL_TEST_NOT_A_PRODUCER, first / "z-plain.cti");
    // The variable holds five entries: the missing directory, first, second, an empty one made by
    // the double colon, and second again with a trailing slash. The empty entry and the repeated
    // directory must add nothing.
    const std::string variable =
        (scratch_ / "missing").string() + ":" + first.string() + ":" + second.string() + "::" + second.string() + "/";
    setenv("GENICAM_GENTL64_PATH", variable.c_str(), 1);

    const auto paths = SearchPaths();
    // z-plain.cti stands before a-text.cti because the order of directories outranks the order of
    // names, which applies within one directory. e-hard-link.cti is absent since b-copy.cti sorts
    // first and already stands for that file.
    const std::vector<std::string> expected = {(first / "z-plain.cti").string(), (second / "a-text.cti").string(),
                                               (second / "b-copy.cti").string(), (second / "c-link.cti").string()};
    EXPECT_EQ(paths, expected);
}

// Named once, with the reason, however often the search runs.
TEST_F(DiscoveryTest, SearchNamesAFolderItCannotReadOnce)
{
    // A regular file in the place of a directory makes reading it fail with "Not a directory", the
    // reason the message below must carry.
    const auto notAFolder = scratch_ / "not-a-folder";
    std::ofstream(notAFolder) << "a file\n";
    setenv("GENICAM_GENTL64_PATH", notAFolder.c_str(), 1);
    testing::internal::CaptureStderr();
    SearchPaths();
    // The variable is unchanged, so the second search meets the same obstacle and has to stay
    // silent about it.
    SearchPaths();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "the folder '" + notAFolder.string() + "' cannot be read: Not a directory";
    ASSERT_TRUE(Contains(said, line)) << said;
    // Looks at the output behind the first occurrence, so a repetition anywhere later is caught.
    EXPECT_FALSE(Contains(said.substr(said.find(line) + line.size()), line)) << said;
}

// Should the producer's own code end the process, the last line on standard output names it;
// a file that is no producer, tried at each search, is named once. A copy of its own is a file
// no other test loaded.
TEST_F(DiscoveryTest, EachProducerIsNamedOnceBeforeItsCodeRuns)
{
    const auto file = scratch_ / "named.cti";
    std::filesystem::copy_file(KESTREL_TEST_NOT_A_PRODUCER, file);
    testing::internal::CaptureStdout();
    KESTREL_PRODUCER_LIBRARY none = nullptr;
    // The return codes are not checked, because this test is about the output.
    // ConstructTellsNonProducersFromBrokenFiles checks which code such a file gives.
    Construct(file.string(), &none);
    Construct(file.string(), &none);
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string line = "Producer '" + Canonical(file.string()) + "' is being loaded";
    ASSERT_TRUE(Contains(said, line)) << said;
    EXPECT_FALSE(Contains(said.substr(said.find(line) + line.size()), line)) << said;
}

// A hard link is the same file: one loaded producer with one key, whichever name came first.
TEST_F(DiscoveryTest, AFileUnderTwoNamesIsOneProducer)
{
    // The simulation is copied first because a hard link cannot cross file systems. With both
    // names inside scratch_, the link does not depend on where the simulation itself is stored.
    std::filesystem::copy_file(simulation::testing::SimProducer::Path(), scratch_ / "a.cti");
    std::filesystem::create_hard_link(scratch_ / "a.cti", scratch_ / "b.cti");
    KESTREL_PRODUCER_LIBRARY first = nullptr;
    KESTREL_PRODUCER_LIBRARY second = nullptr;
    ASSERT_EQ(Construct((scratch_ / "a.cti").string(), &first), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    ASSERT_EQ(Construct((scratch_ / "b.cti").string(), &second), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    // size goes in as the capacity of the buffer, which starts zeroed so that it reads as an empty
    // string if nothing is written. The check is an EXPECT because the ASSERT macros return
    // without a value and do not compile in a lambda that returns a string.
    const auto key = [](KESTREL_PRODUCER_LIBRARY library) {
        char text[4096] = {};
        size_t size = sizeof text;
        EXPECT_EQ(KESTREL_ProducerLibrary_GetKey(library, text, &size), KESTREL_RETURN_CODE_SUCCESS);
        return std::string(text);
    };
    // Equality is what matters: the test does not fix which of the two names the key is built
    // from.
    EXPECT_EQ(key(second), key(first));
    EXPECT_EQ(KESTREL_ProducerLibrary_Destruct(second), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_ProducerLibrary_Destruct(first), KESTREL_RETURN_CODE_SUCCESS);
}

// What the loading step reports for each kind of file the search may list.
TEST_F(DiscoveryTest, ConstructTellsNonProducersFromBrokenFiles)
{
    std::ofstream(scratch_ / "text.cti") << "not a shared library\n";
    struct Case {
        std::string path;
        KESTREL_RETURN_CODE code;
        std::string text;
    };
    // NOT_AVAILABLE stands for a file that is no producer, CTI_LOADING_ERROR for one that cannot
    // be loaded, be it unreadable as a library or missing. absent.cti is deliberately not created
    // above.
    const std::vector<Case> cases = {
        {KESTREL_TEST_NOT_A_PRODUCER, KESTREL_RETURN_CODE_NOT_AVAILABLE, "is not a GenTL producer"},
        {(scratch_ / "text.cti").string(), KESTREL_RETURN_CODE_CTI_LOADING_ERROR, "could not be loaded"},
        {(scratch_ / "absent.cti").string(), KESTREL_RETURN_CODE_CTI_LOADING_ERROR, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KESTREL_PRODUCER_LIBRARY producer = nullptr;
        EXPECT_EQ(Construct(c.path, &producer), c.code);
        EXPECT_EQ(producer, nullptr);
        const LastError last = ReadLastError();
        EXPECT_EQ(last.code, c.code);
        EXPECT_TRUE(Contains(last.text, c.text)) << last.text;
        // Takes the part after the last slash, for example text.cti, so the check holds whichever
        // form of the directory the message prints. For a path without a slash find_last_of gives
        // npos, and npos + 1 wraps to 0, which keeps the whole path.
        EXPECT_TRUE(Contains(last.text, c.path.substr(c.path.find_last_of('/') + 1))) << last.text;
    }
}

// The injected failure is used up by the first Construct, which lets the second succeed. The
// expected text shows how the message is put together: the producer function, the GenTL error by
// name and number, then the text belonging to the failure.
TEST_F(DiscoveryTest, AProducerThatFailsToInitialiseIsALoadingError)
{
    ASSERT_EQ(sim.FailNextCall("GCInitLib", GC_ERR_ERROR), 0);
    KESTREL_PRODUCER_LIBRARY failed = nullptr;
    EXPECT_EQ(Construct(simulation::testing::SimProducer::Path(), &failed), KESTREL_RETURN_CODE_CTI_LOADING_ERROR);
    const LastError last = ReadLastError();
    EXPECT_TRUE(Contains(last.text, "GCInitLib failed with GC_ERR_ERROR (-1001): Injected failure of GCInitLib"))
        << last.text;
    // Nothing of the failed attempt stays: the next one initialises the producer afresh.
    EXPECT_EQ(Construct(simulation::testing::SimProducer::Path(), &producer), KESTREL_RETURN_CODE_SUCCESS)
        << ReadLastError().text;
}

// One file constructed twice is one loaded producer: initialised once, and closed when
// the last of its producer libraries goes.
TEST_F(DiscoveryTest, ProducerLibrariesOfOneFileShareTheLoadedProducer)
{
    KESTREL_PRODUCER_LIBRARY first = nullptr;
    KESTREL_PRODUCER_LIBRARY second = nullptr;
    ASSERT_EQ(Construct(simulation::testing::SimProducer::Path(), &first), KESTREL_RETURN_CODE_SUCCESS)
        << ReadLastError().text;
    ASSERT_EQ(Construct(simulation::testing::SimProducer::Path(), &second), KESTREL_RETURN_CODE_SUCCESS)
        << ReadLastError().text;
    // The two handles differ although the loaded producer behind them is shared, so each needs its
    // own Destruct.
    EXPECT_NE(first, second);
    EXPECT_EQ(sim.GetCallCount("GCInitLib"), 1u);
    ASSERT_EQ(KESTREL_ProducerLibrary_Destruct(first), KESTREL_RETURN_CODE_SUCCESS);
    // second still depends on the loaded producer. Closing it together with first would break the
    // calls that follow, which open a system through second and scan it to show that it still
    // works.
    EXPECT_EQ(sim.GetCallCount("GCCloseLib"), 0u);
    KESTREL_SYSTEM_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(KESTREL_ProducerLibrary_GetSystem(second, &descriptor), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_SystemDescriptor_OpenSystem(descriptor, &system), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    // The system opened above has not been closed by the test. Destructing the last producer
    // library must therefore close the transport layer too, and the two counts of one show that
    // both closings happened and neither was repeated.
    ASSERT_EQ(KESTREL_ProducerLibrary_Destruct(second), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sim.GetCallCount("TLClose"), 1u);
    EXPECT_EQ(sim.GetCallCount("GCCloseLib"), 1u);
}

// A copy of the simulation elsewhere is a producer of its own, with its own world and
// keys that differ from the original's.
TEST_F(DiscoveryTest, ACopiedProducerIsASeparateTransportLayer)
{
    const auto copy = scratch_ / "copy" / "sim-copy.cti";
    // copy_file does not create missing directories, so the parent has to exist first.
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(simulation::testing::SimProducer::Path(), copy);
    // Opens the original first, so that both producers are loaded at the same time: system belongs
    // to the original, otherSystem to the copy.
    OpenSystem();
    KESTREL_PRODUCER_LIBRARY other = nullptr;
    ASSERT_EQ(Construct(copy.string(), &other), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    KESTREL_SYSTEM_DESCRIPTOR descriptor = nullptr;
    KESTREL_SYSTEM otherSystem = nullptr;
    ASSERT_EQ(KESTREL_ProducerLibrary_GetSystem(other, &descriptor), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_SystemDescriptor_OpenSystem(descriptor, &otherSystem), KESTREL_RETURN_CODE_SUCCESS);
    const std::string key = Text(KESTREL_System_GetKey, system);
    const std::string otherKey = Text(KESTREL_System_GetKey, otherSystem);
    EXPECT_NE(key, otherKey);
    // Inequality alone would not be enough. Keys nest by containment, as the rescan test checks,
    // so if one system key were part of the other, a key of one producer could look as if it
    // belonged under the other.
    EXPECT_FALSE(Contains(otherKey, key) || Contains(key, otherKey)) << key << " / " << otherKey;
    EXPECT_EQ(Text(KESTREL_System_GetCTIFullPath, otherSystem), Canonical(copy.string()));

    // Unplugging in the original's world leaves the copy's alone.
    ASSERT_EQ(sim.RemoveInterface("SimU3V0"), 0);
    Recorder<KESTREL_INTERFACE_DESCRIPTOR> copied;
    KESTREL_CALLBACK_HANDLE handle = 0;
    // The callback has to be registered before the first scan of otherSystem. Finds are reported
    // by the scan that discovers them and not repeated by later ones, so a later registration
    // would miss them.
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(
                  otherSystem, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnFound, &copied, &handle),
              KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(otherSystem, 100), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    // The copy still has both interfaces of the default world. The original lost SimU3V0 before
    // its first scan, so one of its two interfaces is left to be found.
    EXPECT_EQ(copied.found.size(), 2u);
    EXPECT_EQ(interfaces.found.size(), 1u);
}

// Follows one producer through its library, its system descriptor and the opened system, and
// expects the same key and ID wherever two of these report the same thing.
TEST_F(DiscoveryTest, SystemReportsTheProducersPropertiesAndItsFile)
{
    OpenSystem();
    EXPECT_EQ(Text(KESTREL_ProducerLibrary_GetKey, producer), Canonical(simulation::testing::SimProducer::Path()));
    KESTREL_SYSTEM_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(KESTREL_ProducerLibrary_GetSystem(producer, &descriptor), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(Text(KESTREL_SystemDescriptor_GetKey, descriptor), Text(KESTREL_System_GetKey, system));
    KESTREL_MODULE_DESCRIPTOR module = nullptr;
    ASSERT_EQ(KESTREL_SystemDescriptor_ToModuleDescriptor(descriptor, &module), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(Text(KESTREL_ModuleDescriptor_GetID, module), "lumeyard-sim");

    EXPECT_EQ(Text(KESTREL_System_GetID, system), "lumeyard-sim");
    EXPECT_EQ(Text(KESTREL_System_GetTLType, system), "Mixed");
    EXPECT_EQ(Text(KESTREL_System_GetVendorName, system), "Quovera");
    EXPECT_EQ(Text(KESTREL_System_GetDisplayName, system), "Lumeyard Simulation");
    EXPECT_EQ(Text(KESTREL_System_GetVersion, system), "1.0.0");
    // The label is the bare file name, while the full path below is the resolved location of the
    // file.
    EXPECT_EQ(Text(KESTREL_System_GetLabel, system), "lumeyard-sim.cti");
    EXPECT_EQ(Text(KESTREL_System_GetCTIFullPath, system), Canonical(simulation::testing::SimProducer::Path()));
    uint32_t major = 0;
    uint32_t minor = 0;
    EXPECT_EQ(KESTREL_System_GetGenTLVersionMajor(system, &major), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_System_GetGenTLVersionMinor(system, &minor), KESTREL_RETURN_CODE_SUCCESS);
    // Joins both parts into one number for a single comparison: major 1 and minor 6 give 1 * 100 +
    // 6 = 106, GenTL 1.6.
    EXPECT_EQ(major * 100 + minor, 106u);
}

// The default world: a GigE interface with two cameras and a USB3 one with one, each
// reported once; keys unique and nested, and a rescan without change reports nothing.
TEST_F(DiscoveryTest, RescansReportEveryInterfaceAndDeviceOnceWithNestedKeys)
{
    OpenSystem();
    const std::string systemKey = Text(KESTREL_System_GetKey, system);
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(interfaces.found.size(), 2u);
    EXPECT_TRUE(interfaces.lost.empty());

    Devices gige;
    Devices usb;
    // Each interface gets a recorder of its own, so the devices found can be counted per
    // interface. Both are opened after the system scan, which is what made their descriptors
    // known.
    KESTREL_INTERFACE gigeInterface = OpenInterface("SimGEV0", gige);
    KESTREL_INTERFACE usbInterface = OpenInterface("SimU3V0", usb);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(gigeInterface, 300), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(usbInterface, 300), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(gige.found.size(), 2u);
    EXPECT_EQ(usb.found.size(), 1u);
    EXPECT_EQ(Text(KESTREL_Interface_GetTLType, gigeInterface), "GEV");
    EXPECT_EQ(Text(KESTREL_Interface_GetID, usbInterface), "SimU3V0");
    EXPECT_EQ(Text(KESTREL_Interface_GetDisplayName, usbInterface), "Simulated USB3 Vision interface");

    // Collects six keys in the end: one of the system, two of the interfaces and three of the
    // devices. Containment is checked on the way, uniqueness over the whole list afterwards.
    std::vector<std::string> keys = {systemKey};
    for (KESTREL_INTERFACE iface : {gigeInterface, usbInterface}) {
        const std::string key = Text(KESTREL_Interface_GetKey, iface);
        EXPECT_TRUE(Contains(key, systemKey)) << key;
        keys.push_back(key);
    }
    for (const Devices* devices : {&gige, &usb}) {
        // The address of the recorder tells which interface its devices belong to, and so which
        // key theirs must contain.
        const std::string interfaceKey =
            Text(KESTREL_Interface_GetKey, devices == &gige ? gigeInterface : usbInterface);
        for (KESTREL_DEVICE_DESCRIPTOR descriptor : devices->found) {
            const std::string key = Text(KESTREL_DeviceDescriptor_GetKey, descriptor);
            EXPECT_TRUE(Contains(key, interfaceKey)) << key;
            keys.push_back(key);
        }
    }
    std::vector<std::string> unique = keys;
    // std::unique compares neighbours, so equal keys must be brought together by sorting first. It
    // returns the end of the range exactly when no two neighbours are equal.
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "keys are unique";

    // Clearing the recorders makes what the second scan reports stand alone. Without it the finds
    // of the first scan would fail the checks for emptiness.
    interfaces.Clear();
    gige.Clear();
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(gigeInterface, 300), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_TRUE(interfaces.found.empty() && interfaces.lost.empty());
    EXPECT_TRUE(gige.found.empty() && gige.lost.empty());
}

// Picks one camera of the default world by its serial number. The display name joins the model
// name and the serial number in brackets, and a device nobody has opened reports read-write
// access.
TEST_F(DiscoveryTest, DeviceDescriptorReportsTheDevicesProperties)
{
    GigEInterface();
    KESTREL_DEVICE_DESCRIPTOR colour = FoundDevice(gigeDevices, "QVR24050001");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetSerialNumber, colour), "QVR24050001");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetModelName, colour), "QVR-GC2450C");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetVendorName, colour), "Quovera");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetUserDefinedName, colour), "ColorCam");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetVersion, colour), "2.8.0");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetTLType, colour), "GEV");
    EXPECT_EQ(Text(KESTREL_DeviceDescriptor_GetDisplayName, colour), "QVR-GC2450C (QVR24050001)");
    int32_t status = 0;
    EXPECT_EQ(KESTREL_DeviceDescriptor_GetAccessStatus(colour, &status), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(status, KESTREL_DEVICE_ACCESS_STATUS_READ_WRITE);
}

// Hot-plug and unplug between rescans: one found per appearance, one lost per
// disappearance carrying the descriptor's ID with its NUL counted, and the lost
// descriptor's handle stale afterwards.
TEST_F(DiscoveryTest, HotPlugAndUnplugBetweenRescans)
{
    KESTREL_INTERFACE iface = GigEInterface();
    // GigEInterface has already scanned and recorded the two default cameras. Without clearing
    // them, found would hold three entries after the new device is plugged in instead of one.
    gigeDevices.Clear();
    // The braces keep the fields not set here from holding indeterminate values. The serial number
    // doubles as the ID by which the descriptor is checked and the device is removed again.
    SimDeviceConfig config{};
    config.serialNumber = "PLUG0001";
    ASSERT_EQ(sim.AddDevice("SimGEV0", &config, nullptr, 0), 0);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(gigeDevices.found.size(), 1u);
    EXPECT_TRUE(gigeDevices.lost.empty());
    KESTREL_DEVICE_DESCRIPTOR plugged = gigeDevices.found[0];
    EXPECT_EQ(DescriptorId(plugged), "PLUG0001");

    gigeDevices.Clear();
    ASSERT_EQ(sim.RemoveDevice("PLUG0001"), 0);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_TRUE(gigeDevices.found.empty());
    ASSERT_EQ(gigeDevices.lost, std::vector<std::string>{"PLUG0001"});
    // PLUG0001 has 8 characters, so the reported size is 9.
    EXPECT_EQ(gigeDevices.lostSizes[0], std::string("PLUG0001").size() + 1);
    size_t size = 0;
    // Asking for the size alone is enough to test the handle: the other arguments are valid, so
    // the refusal can come from nothing but the stale descriptor.
    EXPECT_EQ(KESTREL_DeviceDescriptor_GetKey(plugged, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);

    // Back again: a new descriptor with the same key.
    gigeDevices.Clear();
    ASSERT_EQ(sim.AddDevice("SimGEV0", &config, nullptr, 0), 0);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(gigeDevices.found.size(), 1u);
    // The returned device gets another handle although its serial number is the same, so code
    // still holding the old handle does not reach the new descriptor by mistake.
    EXPECT_NE(gigeDevices.found[0], plugged);
}

TEST_F(DiscoveryTest, AnUnpluggedInterfaceIsLostAndItsDevicesWithIt)
{
    KESTREL_INTERFACE iface = GigEInterface();
    const std::string gigeId = "SimGEV0";
    ASSERT_EQ(sim.AddInterface("SimGEV9", "GEV", "Another GigE interface"), 0);
    // The earlier interfaces were reported while the GigE interface was being opened. Clearing
    // them leaves SimGEV9 as the single find of the next scan.
    interfaces.Clear();
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(interfaces.found.size(), 1u);
    EXPECT_EQ(DescriptorId(interfaces.found[0]), "SimGEV9");

    interfaces.Clear();
    gigeDevices.Clear();
    ASSERT_EQ(sim.RemoveInterface(gigeId.c_str()), 0);
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(interfaces.lost, std::vector<std::string>{gigeId});
    EXPECT_TRUE(interfaces.found.empty());
    // The handle of a lost interface must stay usable: this scan succeeds, and by its end both
    // cameras of the interface have been reported lost.
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    // Sorted because the order in which the losses arrive is not part of what is tested.
    std::sort(gigeDevices.lost.begin(), gigeDevices.lost.end());
    EXPECT_EQ(gigeDevices.lost, (std::vector<std::string>{"HLV0731", "QVR24050001"}));
}

// Each access type opens the device with the matching GenTL flag, and the access
// status of descriptor and device follows; after the device is released it is free.
TEST_F(DiscoveryTest, OpenWithEachAccessTypeSetsTheAccessStatus)
{
    GigEInterface();
    KESTREL_DEVICE_DESCRIPTOR descriptor = FoundDevice(gigeDevices, "QVR24050001");
    // Control and exclusive access lead to the same status, so the status does not tell those two
    // apart.
    const struct {
        int32_t type;
        int32_t status;
    } cases[] = {
        {KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_ONLY},
        {KESTREL_DEVICE_ACCESS_TYPE_CONTROL, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE},
        {KESTREL_DEVICE_ACCESS_TYPE_EXCLUSIVE, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("access type " + std::to_string(c.type));
        // A flag counts as true when it is above zero, hence the comparison with 0 and not with 1.
        // Starting at -1 makes sure that a call which writes nothing cannot pass.
        KESTREL_FLAG openable = -1;
        ASSERT_EQ(KESTREL_DeviceDescriptor_IsOpenable(descriptor, c.type, &openable), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_GT(openable, 0);
        KESTREL_DEVICE device = nullptr;
        ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(descriptor, c.type, &device), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        int32_t status = 0;
        EXPECT_EQ(KESTREL_Device_GetAccessStatus(device, &status), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(KESTREL_DeviceDescriptor_GetAccessStatus(descriptor, &status), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Text(KESTREL_Device_GetKey, device), Text(KESTREL_DeviceDescriptor_GetKey, descriptor));
        EXPECT_EQ(Text(KESTREL_Device_GetID, device), "QVR24050001");
        EXPECT_EQ(Text(KESTREL_Device_GetSerialNumber, device), "QVR24050001");

        ASSERT_EQ(KESTREL_DeviceDescriptor_IsOpenable(descriptor, c.type, &openable), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(openable, KESTREL_FLAG_FALSE) << "an open device is not openable again";
        KESTREL_DEVICE second = nullptr;
        EXPECT_EQ(KESTREL_DeviceDescriptor_OpenDevice(descriptor, c.type, &second), KESTREL_RETURN_CODE_BAD_ACCESS);
        EXPECT_EQ(second, nullptr);

        // The device must be released within the loop. While it is open the descriptor refuses
        // another open with BAD_ACCESS, so the next access type would fail.
        EXPECT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(KESTREL_DeviceDescriptor_GetAccessStatus(descriptor, &status), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(status, KESTREL_DEVICE_ACCESS_STATUS_READ_WRITE);
    }
}

// Access held by another host: only what it leaves can be opened; an access type the
// library does not know is refused before the producer is asked.
TEST_F(DiscoveryTest, ForeignAccessDecidesWhatIsOpenable)
{
    GigEInterface();
    KESTREL_DEVICE_DESCRIPTOR descriptor = FoundDevice(gigeDevices, "HLV0731");
    // There is no rescan between this change and the queries below, so their answers must reflect
    // the present state of the device and not that of the last scan.
    ASSERT_EQ(sim.SetForeignAccess("HLV0731", DEVICE_ACCESS_STATUS_READONLY), 0);
    KESTREL_FLAG openable = -1;
    ASSERT_EQ(KESTREL_DeviceDescriptor_IsOpenable(descriptor, KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY, &openable),
              KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_GT(openable, 0);
    ASSERT_EQ(KESTREL_DeviceDescriptor_IsOpenable(descriptor, KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &openable),
              KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(openable, KESTREL_FLAG_FALSE);
    KESTREL_DEVICE device = nullptr;
    EXPECT_EQ(KESTREL_DeviceDescriptor_OpenDevice(descriptor, KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &device),
              KESTREL_RETURN_CODE_BAD_ACCESS);
    const LastError last = ReadLastError();
    // The message names the producer function that refused, which shows that this attempt reached
    // the producer, unlike the two with unknown access types below.
    EXPECT_TRUE(Contains(last.text, "IFOpenDevice failed with GC_ERR_ACCESS_DENIED (-1005)")) << last.text;

    // The refused open above has already been counted, so the present count is the baseline and
    // the check is that it does not grow.
    const uint64_t opens = sim.GetCallCount("IFOpenDevice");
    EXPECT_EQ(KESTREL_DeviceDescriptor_OpenDevice(descriptor, 1, &device), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_DeviceDescriptor_IsOpenable(descriptor, 5, &openable), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(sim.GetCallCount("IFOpenDevice"), opens);
    EXPECT_EQ(device, nullptr);
}

}  // namespace
}  // namespace kestrel_test
