// Devices, remote devices, ports, data-stream descriptors and the lifetime of handles,
// over the simulated producer.
#include <gentl/gentl.h>

#include <array>

#include "SimulatedWorld.h"

namespace kestrel_test {
namespace {

// Error texts and keys are checked by a part of them, so the wording around that part may differ.
// An empty part is found in any text.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Opens one GigE device before each test and keeps the interface, the device and its remote
// device. The handles depend on each other in that order, so a test that destructs one has to
// expect the effects on those below it.
class ModuleTest : public SimulatedWorld {
protected:
    void SetUp() override
    {
        // The base comes first, because the steps below use the discovery results and the
        // simulated producer that it keeps.
        SimulatedWorld::SetUp();
        iface = GigEInterface();
        // Opened with control access, which ADeviceOutlivesItsInterfaceHandle later sees as the
        // status open for reading and writing.
        ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(FoundDevice(gigeDevices, "QVR24050001"),
                                                      KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &device),
                  KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        // The remote device belongs to the device: no test releases it by itself, and it becomes
        // stale when the device is destructed.
        ASSERT_EQ(KESTREL_Device_GetRemoteDevice(device, &remote), KESTREL_RETURN_CODE_SUCCESS);
    }

    // On failure this records an error and returns null, so the calling test goes on and its next
    // port call fails as well.
    static KESTREL_PORT PortOf(KESTREL_MODULE module)
    {
        KESTREL_PORT port = nullptr;
        EXPECT_EQ(KESTREL_Module_GetPort(module, &port), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
        return port;
    }

    // A port is reached only through a module handle, so the remote device is cast first. The test
    // for unplugged devices uses this path too, after the camera is gone.
    KESTREL_PORT RemotePort() const
    {
        KESTREL_MODULE module = nullptr;
        EXPECT_EQ(KESTREL_RemoteDevice_ToModule(remote, &module), KESTREL_RETURN_CODE_SUCCESS);
        return PortOf(module);
    }

    // The four modules discovery gives, each as a module handle.
    std::vector<std::pair<std::string, KESTREL_MODULE>> Modules()
    {
        // Made with four elements at once, so the addresses passed as outputs point at existing
        // entries whose handles start as null.
        std::vector<std::pair<std::string, KESTREL_MODULE>> modules(4);
        modules[0].first = "system";
        EXPECT_EQ(KESTREL_System_ToModule(system, &modules[0].second), KESTREL_RETURN_CODE_SUCCESS);
        modules[1].first = "interface";
        EXPECT_EQ(KESTREL_Interface_ToModule(iface, &modules[1].second), KESTREL_RETURN_CODE_SUCCESS);
        modules[2].first = "device";
        EXPECT_EQ(KESTREL_Device_ToModule(device, &modules[2].second), KESTREL_RETURN_CODE_SUCCESS);
        modules[3].first = "remote device";
        EXPECT_EQ(KESTREL_RemoteDevice_ToModule(remote, &modules[3].second), KESTREL_RETURN_CODE_SUCCESS);
        return modules;
    }

    KESTREL_INTERFACE iface = nullptr;
    KESTREL_DEVICE device = nullptr;
    KESTREL_REMOTE_DEVICE remote = nullptr;
};

// Every module's description file is found through its port's URL and read byte for
// byte at the address the URL gives.
TEST_F(ModuleTest, EveryModulesDescriptionFileIsReadThroughItsPort)
{
    for (const auto& [name, module] : Modules()) {
        SCOPED_TRACE(name);
        KESTREL_PORT port = PortOf(module);
        KESTREL_PORT again = nullptr;
        EXPECT_EQ(KESTREL_Module_GetPort(module, &again), KESTREL_RETURN_CODE_SUCCESS);
        // Asking twice must give the same handle and not a second port object for the module.
        EXPECT_EQ(again, port) << "a module has one port";
        uint64_t count = 0;
        ASSERT_EQ(KESTREL_Port_GetNumURLs(port, &count), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(count, 1u);
        KESTREL_PORT_URL url = nullptr;
        ASSERT_EQ(KESTREL_Port_GetURL(port, 0, &url), KESTREL_RETURN_CODE_SUCCESS);
        KESTREL_PORT_URL none = nullptr;
        // With a count of 1 the only valid index is 0. The refused call also has to leave its
        // output null.
        EXPECT_EQ(KESTREL_Port_GetURL(port, 1, &none), KESTREL_RETURN_CODE_OUT_OF_RANGE);
        EXPECT_EQ(none, nullptr);

        const std::string file = Text(KESTREL_PortURL_GetFileName, url);
        EXPECT_EQ(file.substr(file.size() - 4), ".xml") << file;
        uint64_t address = 0;
        uint64_t size = 0;
        ASSERT_EQ(KESTREL_PortURL_GetFileRegisterAddress(url, &address), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_PortURL_GetFileSize(url, &size), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_GT(size, 100u);
        // The size from the URL sets how much is read in one call, so a wrong size would show as a
        // failed read or a cut file.
        std::string xml(size, '\0');
        ASSERT_EQ(KESTREL_Port_Read(port, address, xml.data(), xml.size()), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        // The bytes start as plain XML text, so the file has to be delivered uncompressed.
        EXPECT_EQ(xml.substr(0, 5), "<?xml");
        EXPECT_TRUE(Contains(xml, "RegisterDescription")) << xml.substr(0, 200);
    }
}

// A producer that knows only the URL text (GenTL before 1.5): the file's name, address
// and size are parsed from it and agree with what the producer reports otherwise.
TEST_F(ModuleTest, UrlPropertiesAreParsedWhenTheProducerCannotTellThem)
{
    KESTREL_PORT_URL url = nullptr;
    ASSERT_EQ(KESTREL_Port_GetURL(RemotePort(), 0, &url), KESTREL_RETURN_CODE_SUCCESS);
    // These first answers are taken without any injected failure and are what the parsed values
    // are compared with.
    const std::string name = Text(KESTREL_PortURL_GetFileName, url);
    uint64_t address = 0;
    uint64_t size = 0;
    ASSERT_EQ(KESTREL_PortURL_GetFileRegisterAddress(url, &address), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_PortURL_GetFileSize(url, &size), KESTREL_RETURN_CODE_SUCCESS);

    // An injected failure is meant for one call only, so it is armed again before each of the
    // three properties.
    ASSERT_EQ(sim.FailNextCall("GCGetPortURLInfo", GC_ERR_NOT_IMPLEMENTED), 0);
    EXPECT_EQ(Text(KESTREL_PortURL_GetFileName, url), name);
    ASSERT_EQ(sim.FailNextCall("GCGetPortURLInfo", GC_ERR_NOT_IMPLEMENTED), 0);
    uint64_t parsed = 0;
    ASSERT_EQ(KESTREL_PortURL_GetFileRegisterAddress(url, &parsed), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(parsed, address);
    ASSERT_EQ(sim.FailNextCall("GCGetPortURLInfo", GC_ERR_NOT_IMPLEMENTED), 0);
    // Reuses parsed, which still holds the address, so the comparison below also shows that the
    // size was really written.
    ASSERT_EQ(KESTREL_PortURL_GetFileSize(url, &parsed), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(parsed, size);
}

// A failed read leaves the caller's buffer as it was and says why.
TEST_F(ModuleTest, FailedPortReadsWriteNothing)
{
    KESTREL_PORT port = RemotePort();
    // The first case fails by its address alone, the second by an injected error at an address
    // that is otherwise readable. GC_ERR_SUCCESS in the injected field means that nothing is
    // injected.
    const struct {
        uint64_t address;
        GC_ERROR injected;
        KESTREL_RETURN_CODE code;
        const char* text;
    } cases[] = {
        {0xFFFFFFFF00000000ull, GC_ERR_SUCCESS, KESTREL_RETURN_CODE_INVALID_ADDRESS, "GC_ERR_INVALID_ADDRESS"},
        {0x0000, GC_ERR_IO, KESTREL_RETURN_CODE_ERROR, "GCReadPort failed with GC_ERR_IO (-1010)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.injected != GC_ERR_SUCCESS) {
            ASSERT_EQ(sim.FailNextCall("GCReadPort", c.injected), 0);
        }
        // A nonzero pattern, so that a buffer cleared or partly filled by the failing call would
        // be noticed.
        std::array<unsigned char, 4> bytes{0xAB, 0xAB, 0xAB, 0xAB};
        EXPECT_EQ(KESTREL_Port_Read(port, c.address, bytes.data(), bytes.size()), c.code);
        EXPECT_EQ(bytes, (std::array<unsigned char, 4>{0xAB, 0xAB, 0xAB, 0xAB}));
        const LastError last = ReadLastError();
        EXPECT_EQ(last.code, c.code);
        // The message has to carry the GenTL error by name, and in the second case also the
        // failing function and the number.
        EXPECT_TRUE(Contains(last.text, c.text)) << last.text;
    }
    // A null buffer with a nonzero length is refused as an argument error and does not act as a
    // size query, unlike in the text functions.
    EXPECT_EQ(KESTREL_Port_Read(port, 0, nullptr, 4), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
}

TEST_F(ModuleTest, RegistersWrittenThroughTheRemotePortReadBack)
{
    KESTREL_PORT port = RemotePort();
    const uint64_t persistentIp = 0x064C;
    // Sent as raw bytes. They have to come back in the same order, which a conversion on only one
    // of the two ways would break.
    const std::array<unsigned char, 4> written{192, 168, 10, 77};
    ASSERT_EQ(KESTREL_Port_Write(port, persistentIp, written.data(), written.size()), KESTREL_RETURN_CODE_SUCCESS)
        << ReadLastError().text;
    // Starts as zeros, so the comparison can succeed only if the read fills it.
    std::array<unsigned char, 4> read{};
    ASSERT_EQ(KESTREL_Port_Read(port, persistentIp, read.data(), read.size()), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(read, written);
}

TEST_F(ModuleTest, DataStreamDescriptorsCarryKeysWithinTheDevicesKey)
{
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_Device_GetNumDataStreams(device, &count), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(count, 1u);
    KESTREL_DATA_STREAM_DESCRIPTOR stream = nullptr;
    ASSERT_EQ(KESTREL_Device_GetDataStream(device, 0, &stream), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_DATA_STREAM_DESCRIPTOR again = nullptr;
    ASSERT_EQ(KESTREL_Device_GetDataStream(device, 0, &again), KESTREL_RETURN_CODE_SUCCESS);
    // The descriptor is handed out again, not made anew, for the same index.
    EXPECT_EQ(again, stream);
    const std::string key = Text(KESTREL_DataStreamDescriptor_GetKey, stream);
    // The stream's key includes the device's key, so equal stream IDs on two devices still give
    // different keys.
    EXPECT_TRUE(Contains(key, Text(KESTREL_Device_GetKey, device))) << key;
    // The ID is asked for through the general module descriptor, so this also checks that the cast
    // leads to the same stream.
    KESTREL_MODULE_DESCRIPTOR module = nullptr;
    ASSERT_EQ(KESTREL_DataStreamDescriptor_ToModuleDescriptor(stream, &module), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(Text(KESTREL_ModuleDescriptor_GetID, module), "Stream0");
    KESTREL_DATA_STREAM_DESCRIPTOR none = nullptr;
    // The index equals the count of 1, the first one out of range.
    EXPECT_EQ(KESTREL_Device_GetDataStream(device, 1, &none), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ModuleTest, CastsGiveTheSameHandleEveryTime)
{
    KESTREL_MODULE first = nullptr;
    KESTREL_MODULE second = nullptr;
    KESTREL_EVENT_SUPPORTING_MODULE events = nullptr;
    ASSERT_EQ(KESTREL_Device_ToModule(device, &first), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Device_ToModule(device, &second), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(first, second);
    ASSERT_EQ(KESTREL_Device_ToEventSupportingModule(device, &events), KESTREL_RETURN_CODE_SUCCESS);
    // The two views of one device are separate handle kinds with separate values. They are
    // compared as void pointers because their types differ.
    EXPECT_NE(static_cast<void*>(events), static_cast<void*>(first));
    KESTREL_REMOTE_DEVICE remoteAgain = nullptr;
    ASSERT_EQ(KESTREL_Device_GetRemoteDevice(device, &remoteAgain), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(remoteAgain, remote);
}

// A released device takes everything it gave out with it.
TEST_F(ModuleTest, ADestructedDevicesChildrenAreStale)
{
    // Collects handles from several levels first: module, port and URL under the remote device, a
    // stream descriptor, and a second handle of the device itself.
    KESTREL_MODULE module = nullptr;
    ASSERT_EQ(KESTREL_RemoteDevice_ToModule(remote, &module), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_PORT port = PortOf(module);
    KESTREL_PORT_URL url = nullptr;
    ASSERT_EQ(KESTREL_Port_GetURL(port, 0, &url), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_DATA_STREAM_DESCRIPTOR stream = nullptr;
    ASSERT_EQ(KESTREL_Device_GetDataStream(device, 0, &stream), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_MODULE deviceModule = nullptr;
    ASSERT_EQ(KESTREL_Device_ToModule(device, &deviceModule), KESTREL_RETURN_CODE_SUCCESS);
    // Taken beforehand so that exactly one more DevClose can be required, whatever the count was.
    const uint64_t closes = sim.GetCallCount("DevClose");

    ASSERT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sim.GetCallCount("DevClose"), closes + 1);
    // A second destruct must be refused by the handle check and must not reach the producer again.
    EXPECT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_INVALID_HANDLE);
    size_t size = 0;
    uint64_t value = 0;
    KESTREL_PORT portOut = nullptr;
    KESTREL_MODULE moduleOut = nullptr;
    // A null buffer would be a normal size query on a live handle, so the error here comes from
    // the handle alone.
    EXPECT_EQ(KESTREL_Device_GetKey(device, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_RemoteDevice_ToModule(remote, &moduleOut), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Module_GetPort(module, &portOut), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // This handle names the device and not a child of it, so releasing an object has to cover all
    // of its handles.
    EXPECT_EQ(KESTREL_Module_GetPort(deviceModule, &portOut), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Port_GetNumURLs(port, &value), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_PortURL_GetFileSize(url, &value), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_DataStreamDescriptor_GetKey(stream, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // The last refused call has to be recorded as well as returned.
    EXPECT_EQ(ReadLastError().code, KESTREL_RETURN_CODE_INVALID_HANDLE);
}

// An interface dropped by its user does not close a device opened through it.
TEST_F(ModuleTest, ADeviceOutlivesItsInterfaceHandle)
{
    ASSERT_EQ(KESTREL_Interface_Destruct(iface), KESTREL_RETURN_CODE_SUCCESS);
    int32_t status = 0;
    // The device still answers through the producer although the handle of its interface is gone.
    EXPECT_EQ(KESTREL_Device_GetAccessStatus(device, &status), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    EXPECT_EQ(status, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE);
    // Destructing the interface gave up only the user's hold on it. The open device still needs
    // it, so the close waits for the device.
    EXPECT_EQ(sim.GetCallCount("IFClose"), 0u);
    ASSERT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sim.GetCallCount("IFClose"), 1u) << "the interface closes with its last device";
}

// An open camera that is unplugged is reported lost; its handles then fail cleanly and
// it can still be released.
TEST_F(ModuleTest, AnUnpluggedOpenDeviceFailsCleanly)
{
    ASSERT_EQ(sim.RemoveDevice("QVR24050001"), 0);
    // Drops what discovery recorded during set-up, so that the comparison below sees only what
    // this update reports.
    gigeDevices.Clear();
    // The loss is noticed during an update, so without this call nothing would be in the lost list
    // yet.
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(gigeDevices.lost, std::vector<std::string>{"QVR24050001"});
    std::array<unsigned char, 4> bytes{1, 2, 3, 4};
    // Only a failure is required here, with no particular code, but as in
    // FailedPortReadsWriteNothing the buffer must stay unchanged.
    EXPECT_NE(KESTREL_Port_Read(RemotePort(), 0x0000, bytes.data(), bytes.size()), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bytes, (std::array<unsigned char, 4>{1, 2, 3, 4}));
    // The release has to succeed and still pass DevClose to the producer once, although the device
    // has vanished.
    EXPECT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sim.GetCallCount("DevClose"), 1u);
}

// Destructing the producer library closes everything in GenTL's order and leaves every
// handle of it stale.
TEST_F(ModuleTest, DestructingTheProducerLibraryClosesEverything)
{
    // Device, interface and system are all still open here, so this one call has to close every
    // level beneath the library.
    ASSERT_EQ(KESTREL_ProducerLibrary_Destruct(producer), KESTREL_RETURN_CODE_SUCCESS);
    for (const char* function : {"DevClose", "IFClose", "TLClose", "GCCloseLib"}) {
        EXPECT_EQ(sim.GetCallCount(function), 1u) << function;
    }
    size_t size = 0;
    EXPECT_EQ(KESTREL_System_GetKey(system, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Interface_GetKey(iface, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Device_GetKey(device, nullptr, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // Descriptors from discovery become stale too, though they were never opened. This needs at
    // least one device found during set-up.
    EXPECT_EQ(KESTREL_DeviceDescriptor_GetKey(gigeDevices.found[0], nullptr, &size),
              KESTREL_RETURN_CODE_INVALID_HANDLE);
    // The system was already released along with its library, so destructing it separately finds
    // nothing.
    EXPECT_EQ(KESTREL_System_Destruct(system), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

// Close releases everything; the releases that follow it find nothing and fail
// harmlessly, unregistering stays successful, and the library starts again.
TEST_F(ModuleTest, ReleasesAfterCloseAreHarmless)
{
    // Touch every kind of object first: none of them may keep a GenTL module open.
    for (const auto& [name, module] : Modules()) {
        KESTREL_PORT_URL url = nullptr;
        EXPECT_EQ(KESTREL_Port_GetURL(PortOf(module), 0, &url), KESTREL_RETURN_CODE_SUCCESS) << name;
    }
    KESTREL_DATA_STREAM_DESCRIPTOR stream = nullptr;
    ASSERT_EQ(KESTREL_Device_GetDataStream(device, 0, &stream), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_CALLBACK_HANDLE registration = 0;
    // The recorder is passed as the callback's user data. The registration is left in place on
    // purpose of the close below, which has to cope with a callback that is still registered.
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnFound,
                                                            &interfaces, &registration),
              KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Library_Close(), KESTREL_RETURN_CODE_SUCCESS);
    // One call for each level: a module kept open by a port, a URL or a stream would leave its
    // close at 0.
    for (const char* function : {"DevClose", "IFClose", "TLClose", "GCCloseLib"}) {
        EXPECT_EQ(sim.GetCallCount(function), 1u) << function;
    }
    // The library is closed, yet these releases answer invalid handle, while ordinary calls such
    // as the path update below answer not initialized.
    EXPECT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Interface_Destruct(iface), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_System_Destruct(system), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_ProducerLibrary_Destruct(producer), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // Succeeds although the system handle is stale, so clean-up code may unregister after a close
    // without treating it as an error.
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceFoundCallback(system, registration), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_CTIPaths_Update(), KESTREL_RETURN_CODE_NOT_INITIALIZED);
    KESTREL_PRODUCER_LIBRARY closed = nullptr;
    EXPECT_EQ(Construct(simulation::testing::SimProducer::Path(), &closed), KESTREL_RETURN_CODE_NOT_INITIALIZED);

    ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_PRODUCER_LIBRARY again = nullptr;
    EXPECT_EQ(Construct(simulation::testing::SimProducer::Path(), &again), KESTREL_RETURN_CODE_SUCCESS)
        << ReadLastError().text;
    // One init comes from set-up and one from the construction after the restart, so the producer
    // was really started anew.
    EXPECT_EQ(sim.GetCallCount("GCInitLib"), 2u);
}

}  // namespace
}  // namespace kestrel_test
