// Walks the simulated producer through its GenTL functions only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Producer.h"

using lysim_test::Producer;
using lysim_test::QueryString;
using lysim_test::ReadDescription;

#if defined(__SANITIZE_THREAD__)
// Exiting with the generator and a waiter still running is the point of the test ExitWhileStreamingIsClean;
// the sanitizer would report those threads as leaked and change the exit code.
extern "C" const char* __tsan_default_options()
{
    // Only the report of unfinished threads is turned off; data races are still reported.
    return "report_thread_leaks=0";
}
#endif

namespace {

using namespace lysim_test;

// Each test starts from the default world with the library initialised, the system open and the
// interface list scanned. The helpers record failures with EXPECT because ASSERT cannot be used in
// functions that return a value.
class SimGenTLWalk : public ::testing::Test {
protected:
    Producer& p = Producer::Instance();
    TL_HANDLE tl = nullptr;

    // The world is reset first, so devices, scripted failures and variants left by an earlier test
    // are gone before the library looks at them. The final update fills the interface list that
    // the tests count and open from.
    void SetUp() override
    {
        ASSERT_EQ(p.SimCtl_Reset(), GC_ERR_SUCCESS);
        ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 100), GC_ERR_SUCCESS);
    }
    // Closing the library also ends handles a test left open, so tests need not close every module
    // themselves.
    void TearDown() override { p.GCCloseLib(); }

    // Scans for devices too, because the device list is a cache that changes only on an update;
    // DeviceIds would otherwise have nothing current to read.
    IF_HANDLE OpenInterface(const char* id)
    {
        IF_HANDLE iface = nullptr;
        EXPECT_EQ(p.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS) << id;
        EXPECT_EQ(p.IFUpdateDeviceList(iface, nullptr, 100), GC_ERR_SUCCESS);
        return iface;
    }

    // Keeps the producer's listing order, which the tests compare along with the names.
    std::vector<std::string> DeviceIds(IF_HANDLE iface)
    {
        uint32_t n = 0;
        EXPECT_EQ(p.IFGetNumDevices(iface, &n), GC_ERR_SUCCESS);
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < n; ++i)
            ids.push_back(QueryString([&](char* b, size_t* s) { return p.IFGetDeviceID(iface, i, b, s); }));
        return ids;
    }

    std::string DeviceString(IF_HANDLE iface, const char* id, DEVICE_INFO_CMD cmd)
    {
        return QueryString([&](char* b, size_t* s) {
            INFO_DATATYPE type = 0;
            return p.IFGetDeviceInfo(iface, id, cmd, &type, b, s);
        });
    }

    int32_t AccessStatus(IF_HANDLE iface, const char* id)
    {
        // Stays -1 if the call writes nothing, which matches none of the statuses the tests
        // expect.
        int32_t status = -1;
        size_t size = sizeof status;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(p.IFGetDeviceInfo(iface, id, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        return status;
    }

    // Assembles the value byte by byte, most significant first, so the result does not depend on
    // the host's byte order. The bytes 00 00 00 07 give 7.
    uint32_t ReadBE32(PORT_HANDLE port, uint64_t address)
    {
        uint8_t bytes[4] = {};
        size_t size = 4;
        EXPECT_EQ(p.GCReadPort(port, address, bytes, &size), GC_ERR_SUCCESS);
        return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    }

    // Returns the code instead of checking it, since several tests expect the write to be refused.
    GC_ERROR WriteBE32(PORT_HANDLE port, uint64_t address, uint32_t value)
    {
        uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        size_t size = 4;
        return p.GCWritePort(port, address, bytes, &size);
    }

    // Runs in the child process of a death test and does not return. It starts a stream on the USB
    // camera, leaves a thread waiting for buffers and ends the process in the middle of it.
    void StreamThenExit()
    {
        IF_HANDLE u3v = OpenInterface(kU3v);
        DEV_HANDLE dev = nullptr;
        p.IFOpenDevice(u3v, kMono, DEVICE_ACCESS_CONTROL, &dev);
        DS_HANDLE ds = nullptr;
        p.DevOpenDataStream(dev, "Stream0", &ds);
        EVENT_HANDLE ev = nullptr;
        p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev);
        // Two buffers, each the size of one full frame at one byte per pixel (1920 x 1200 =
        // 2304000), so one can be filled while the other is with the waiting thread.
        for (int i = 0; i < 2; ++i) {
            BUFFER_HANDLE b = nullptr;
            p.DSAllocAndAnnounceBuffer(ds, 1920 * 1200, nullptr, &b);
            p.DSQueueBuffer(ds, b);
        }
        p.SimCtl_SetUnthrottled(kMono, 1);
        // The host side starts before the camera, so queued buffers are ready when the first frame
        // comes.
        p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        PORT_HANDLE remote = nullptr;
        p.DevGetPort(dev, &remote);
        const std::string xml = ReadDescription(remote);
        // Finds the start command's register by text search: the 9 skips the length of the opening
        // Address tag, and the digits up to the next tag are read as hexadecimal.
        const size_t at = xml.find("Name=\"AcquisitionStartReg\"");
        const size_t a = xml.find("<Address>", at) + 9;
        const uint64_t address = std::stoull(xml.substr(a, xml.find('<', a) - a), nullptr, 16);
        // The value 1 in little-endian order, as USB3 Vision registers use it.
        const uint8_t one[4] = {1, 0, 0, 0};
        size_t size = 4;
        p.GCWritePort(remote, address, one, &size);
        // Capturing locals by reference works in a detached thread here because this function
        // never returns: std::exit ends the process without unwinding the stack.
        std::thread([&] {
            EVENT_NEW_BUFFER_DATA data{};
            size_t n = sizeof data;
            // Each buffer goes straight back to the input queue, which keeps frames flowing. The
            // wait has no time limit, so the thread is either blocked in the producer or handling
            // a buffer when the exit begins.
            while (p.EventGetData(ev, &data, &n, GENTL_INFINITE) == GC_ERR_SUCCESS)
                p.DSQueueBuffer(ds, data.BufferHandle);
        }).detach();
        // Gives the generator and the waiting thread time to get going before the exit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Exit handlers and static destructors run while the other threads are still inside the
        // producer, which is the situation under test.
        std::exit(0);
    }
};

// Covers the rules around GCInitLib and GCCloseLib and the way info calls report sizes: a null
// buffer asks for the size, a short buffer fails but still gets the size, and a null size pointer
// is an error.
TEST_F(SimGenTLWalk, LibraryLifecycleAndInfoSizeProtocol)
{
    // SetUp has already initialised the library and opened the system, and neither can be done
    // twice at once.
    EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    TL_HANDLE second = nullptr;
    EXPECT_EQ(p.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);

    INFO_DATATYPE type = 0;
    size_t size = 0;
    ASSERT_EQ(p.TLGetInfo(tl, TL_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(size, 6u);  // "Mixed" and its NUL
    // Shorter than the 6 bytes needed, so the call must fail and raise smallSize from 3 to 6.
    char small[3];
    size_t smallSize = sizeof small;
    EXPECT_EQ(p.TLGetInfo(tl, TL_INFO_TLTYPE, &type, small, &smallSize), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(smallSize, 6u);
    char text[16];
    size = sizeof text;
    ASSERT_EQ(p.TLGetInfo(tl, TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Mixed");
    EXPECT_EQ(p.TLGetInfo(tl, TL_INFO_TLTYPE, &type, text, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.TLGetInfo(tl, 4711, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);

    uint32_t minor = 0;
    size = sizeof minor;
    // Asks the library itself, without a system handle.
    ASSERT_EQ(p.GCGetInfo(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_UINT32);
    EXPECT_EQ(minor, 6u);
    const std::string path =
        QueryString([&](char* b, size_t* s) { return p.TLGetInfo(tl, TL_INFO_PATHNAME, &type, b, s); });
    EXPECT_NE(path.find("lumeyard-sim.cti"), std::string::npos) << path;

    // Closing the library makes every function refuse until it is initialised again.
    ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    uint32_t n = 0;
    EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    // The handle from before the close stays dead after a new GCInitLib. Only the code differs:
    // first the library is not initialised, now the handle is unknown. TearDown closes this second
    // initialisation.
    EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_INVALID_HANDLE);
}

// Pins down what World::Reset creates. Other tests rely on these names, so a change to the default
// world shows up here first.
TEST_F(SimGenTLWalk, DefaultWorldHasTwoInterfacesAndThreeCameras)
{
    uint32_t n = 0;
    ASSERT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
    ASSERT_EQ(n, 2u);
    INFO_DATATYPE type = 0;
    auto tlType = [&](const char* id) {
        return QueryString(
            [&](char* b, size_t* s) { return p.TLGetInterfaceInfo(tl, id, INTERFACE_INFO_TLTYPE, &type, b, s); });
    };
    EXPECT_EQ(tlType(kGev), "GEV");
    EXPECT_EQ(tlType(kU3v), "U3V");

    IF_HANDLE gev = OpenInterface(kGev);
    IF_HANDLE u3v = OpenInterface(kU3v);
    // The order is that of the AddDevice calls in World::Reset, taken per interface: the colour
    // camera comes before the other vendor's.
    EXPECT_EQ(DeviceIds(gev), (std::vector<std::string>{kColour, kOther}));
    EXPECT_EQ(DeviceIds(u3v), (std::vector<std::string>{kMono}));

    struct Expected {
        IF_HANDLE iface;
        const char* id;
        const char* vendor;
        const char* tlType;
        const char* userName;
    };
    for (const Expected& e :
         {Expected{gev, kColour, "Quovera", "GEV", "ColorCam"}, Expected{u3v, kMono, "Quovera", "U3V", "MonoCam"},
          Expected{gev, kOther, "Halvik Imaging", "GEV", "LabCam"}}) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(DeviceString(e.iface, e.id, DEVICE_INFO_VENDOR), e.vendor);
        EXPECT_EQ(DeviceString(e.iface, e.id, DEVICE_INFO_TLTYPE), e.tlType);
        // AddDevice uses the serial number as the device ID, so both must read the same.
        EXPECT_EQ(DeviceString(e.iface, e.id, DEVICE_INFO_SERIAL_NUMBER), e.id);
        EXPECT_EQ(DeviceString(e.iface, e.id, DEVICE_INFO_USER_DEFINED_NAME), e.userName);
        // With no handle open, the status is the device's foreignAccess, whose default means free
        // for reading and writing.
        EXPECT_EQ(AccessStatus(e.iface, e.id), DEVICE_ACCESS_STATUS_READWRITE);
    }
    size_t size = 0;
    // An unknown ID is refused even when the call only asks for the size.
    EXPECT_EQ(p.IFGetDeviceInfo(gev, "nope", DEVICE_INFO_ID, &type, nullptr, &size), GC_ERR_INVALID_ID);
}

// Opens the same camera once per access type and checks what follows from it: the reported status,
// whether the remote port can be written, and the control channel privilege register.
TEST_F(SimGenTLWalk, AccessTypesSetTheAccessStatusAndRefuseASecondOpen)
{
    IF_HANDLE gev = OpenInterface(kGev);
    struct Row {
        DEVICE_ACCESS_FLAGS flags;
        int32_t status;
        bool remoteWritable;
        uint32_t ccp;
    };
    // The privilege register distinguishes the two writable modes, which share one status: 2 for
    // control, 1 for exclusive and 0 when the camera is only read.
    for (const Row& row : {Row{DEVICE_ACCESS_READONLY, DEVICE_ACCESS_STATUS_OPEN_READONLY, false, 0},
                           Row{DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_STATUS_OPEN_READWRITE, true, 2},
                           Row{DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_STATUS_OPEN_READWRITE, true, 1}}) {
        SCOPED_TRACE(row.flags);
        DEV_HANDLE dev = nullptr;
        ASSERT_EQ(p.IFOpenDevice(gev, kColour, row.flags, &dev), GC_ERR_SUCCESS);
        EXPECT_EQ(AccessStatus(gev, kColour), row.status);
        DEV_HANDLE again = nullptr;
        // Even a read-only second open is refused, since the process can hold one handle per
        // device.
        EXPECT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_READONLY, &again), GC_ERR_RESOURCE_IN_USE);

        PORT_HANDLE remote = nullptr;
        ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
        bool8_t writable = false;
        size_t size = sizeof writable;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.GCGetPortInfo(remote, PORT_INFO_ACCESS_WRITE, &type, &writable, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(static_cast<bool>(writable), row.remoteWritable);
        EXPECT_EQ(ReadBE32(remote, 0x0A00), row.ccp);  // control channel privilege
        // The same write is tried in every mode, so the result must agree with the port's writable
        // flag read above.
        EXPECT_EQ(WriteBE32(remote, 0x0938, 5000), row.remoteWritable ? GC_ERR_SUCCESS : GC_ERR_ACCESS_DENIED);

        // The close belongs to the check: without it the next row's open would fail with
        // GC_ERR_RESOURCE_IN_USE.
        ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
        EXPECT_EQ(AccessStatus(gev, kColour), DEVICE_ACCESS_STATUS_READWRITE);
        EXPECT_EQ(p.DevGetPort(dev, &remote), GC_ERR_INVALID_HANDLE);
    }
    DEV_HANDLE dev = nullptr;
    // Asking for no access is a wrong argument, not an access conflict, so the code differs from
    // the refusals above.
    EXPECT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_NONE, &dev), GC_ERR_INVALID_PARAMETER);
}

// Another host's hold on the camera decides which opens are possible here: read-only leaves just
// reading, no access refuses everything, and busy refuses everything with a code of its own.
TEST_F(SimGenTLWalk, AnotherHostsAccessLimitsTheOpen)
{
    IF_HANDLE gev = OpenInterface(kGev);
    struct Row {
        int32_t foreign;
        GC_ERROR readOnly, control, exclusive;
    };
    for (const Row& row :
         {Row{DEVICE_ACCESS_STATUS_READONLY, GC_ERR_SUCCESS, GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
          Row{DEVICE_ACCESS_STATUS_NOACCESS, GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED, GC_ERR_ACCESS_DENIED},
          Row{DEVICE_ACCESS_STATUS_BUSY, GC_ERR_BUSY, GC_ERR_BUSY, GC_ERR_BUSY}}) {
        SCOPED_TRACE(row.foreign);
        ASSERT_EQ(p.SimCtl_SetForeignAccess(kColour, row.foreign), GC_ERR_SUCCESS);
        // Read without a new scan: the status comes from the device's present state, while the
        // list of devices is cached.
        EXPECT_EQ(AccessStatus(gev, kColour), row.foreign);
        for (auto [flags, expected] : {std::pair<int32_t, GC_ERROR>{DEVICE_ACCESS_READONLY, row.readOnly},
                                       {DEVICE_ACCESS_CONTROL, row.control},
                                       {DEVICE_ACCESS_EXCLUSIVE, row.exclusive}}) {
            DEV_HANDLE dev = nullptr;
            EXPECT_EQ(p.IFOpenDevice(gev, kColour, flags, &dev), expected) << flags;
            // A handle left open would make the next open fail with GC_ERR_RESOURCE_IN_USE and
            // hide the code under test.
            if (dev)
                p.DevClose(dev);
        }
    }
}

// Opens one module of each kind, then runs the same checks on all their ports: module type, port
// name, one local URL and a complete description that can be read.
TEST_F(SimGenTLWalk, EveryModuleServesItsDescriptionFile)
{
    IF_HANDLE gev = OpenInterface(kGev);
    IF_HANDLE u3v = OpenInterface(kU3v);
    DEV_HANDLE colour = nullptr, mono = nullptr;
    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &colour), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(u3v, kMono, DEVICE_ACCESS_CONTROL, &mono), GC_ERR_SUCCESS);
    PORT_HANDLE colourRemote = nullptr, monoRemote = nullptr;
    ASSERT_EQ(p.DevGetPort(colour, &colourRemote), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(mono, &monoRemote), GC_ERR_SUCCESS);
    uint32_t streams = 0;
    ASSERT_EQ(p.DevGetNumDataStreams(colour, &streams), GC_ERR_SUCCESS);
    ASSERT_EQ(streams, 1u);
    // The ID is asked for rather than assumed, so the open below also shows that a listed ID is
    // accepted.
    const std::string streamId = QueryString([&](char* b, size_t* s) { return p.DevGetDataStreamID(colour, 0, b, s); });
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(p.DevOpenDataStream(colour, streamId.c_str(), &ds), GC_ERR_SUCCESS);

    struct Module {
        PORT_HANDLE port;
        const char* module;
        const char* portName;
        const char* mustContain;
    };
    // Both interface types and both cameras appear because their descriptions differ. The last
    // field is a feature name to be found in that description; it also labels the trace, as the
    // module names repeat.
    for (const Module& m : {Module{tl, "TLSystem", "TLPort", "customReconnectEnable"},
                            Module{gev, "TLInterface", "InterfacePort", "GevDeviceForceIP"},
                            Module{u3v, "TLInterface", "InterfacePort", "DeviceSelector"},
                            Module{colour, "TLDevice", "DevicePort", "StreamID"},
                            Module{ds, "TLDataStream", "StreamPort", "StreamAnnouncedBufferCount"},
                            Module{colourRemote, "Device", "Device", "GainSelector"},
                            Module{monoRemote, "Device", "Device", "FileAccessControl"}}) {
        SCOPED_TRACE(m.mustContain);
        INFO_DATATYPE type = 0;
        EXPECT_EQ(
            QueryString([&](char* b, size_t* s) { return p.GCGetPortInfo(m.port, PORT_INFO_MODULE, &type, b, s); }),
            m.module);
        EXPECT_EQ(
            QueryString([&](char* b, size_t* s) { return p.GCGetPortInfo(m.port, PORT_INFO_PORTNAME, &type, b, s); }),
            m.portName);
        uint32_t urls = 0;
        ASSERT_EQ(p.GCGetNumPortURLs(m.port, &urls), GC_ERR_SUCCESS);
        ASSERT_EQ(urls, 1u);
        int32_t scheme = -1;
        size_t size = sizeof scheme;
        ASSERT_EQ(p.GCGetPortURLInfo(m.port, 0, URL_INFO_SCHEME, &type, &scheme, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(scheme, URL_SCHEME_LOCAL);
        const std::string xml = ReadDescription(m.port);
        ASSERT_FALSE(xml.empty());
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // text begins with the XML declaration.
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
        EXPECT_NE(xml.find("SchemaMinorVersion=\"1\""), std::string::npos);
        EXPECT_NE(xml.find("<Port Name=\"" + std::string(m.portName) + "\""), std::string::npos);
        EXPECT_NE(xml.find(m.mustContain), std::string::npos);
        EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);

        // The legacy URL names the same bytes: hex address and length after the file name.
        const std::string url = QueryString([&](char* b, size_t* s) { return p.GCGetPortURL(m.port, b, s); });
        // The length sits between the second semicolon and the question mark. A URL ending in
        // ;F0000000;1A2B?x would give 0x1A2B, or 6699 bytes.
        const size_t first = url.find(';'), second = url.find(';', first + 1), query = url.find('?');
        ASSERT_NE(second, std::string::npos) << url;
        EXPECT_EQ(std::stoull(url.substr(second + 1, query - second - 1), nullptr, 16), xml.size()) << url;
    }
    // A GigE camera also names its description in the first URL register.
    char bootstrapUrl[512] = {};
    size_t size = sizeof bootstrapUrl;
    ASSERT_EQ(p.GCReadPort(colourRemote, 0x0200, bootstrapUrl, &size), GC_ERR_SUCCESS);
    // The register is read as 512 bytes, and building the string from the array stops at the first
    // NUL, which drops the padding before the comparison.
    EXPECT_EQ(std::string(bootstrapUrl),
              QueryString([&](char* b, size_t* s) { return p.GCGetPortURL(colourRemote, b, s); }));
}

TEST_F(SimGenTLWalk, PortReadsOutsideTheRegistersFail)
{
    uint8_t bytes[8];
    size_t size = sizeof bytes;
    // Three kinds of bad input have three codes: an address with no register, a handle that is
    // none, and a null buffer at an address that is otherwise valid.
    EXPECT_EQ(p.GCReadPort(tl, 0x10, bytes, &size), GC_ERR_INVALID_ADDRESS);
    EXPECT_EQ(p.GCReadPort(nullptr, 0x10, bytes, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.GCReadPort(tl, 0xF0000000ull, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    GC_ERROR code = 0;
    size_t textSize = 0;
    // The last error must belong to the most recent failed call, the one with the null buffer.
    // Passing no text buffer here asks only for the code and the text size.
    ASSERT_EQ(p.GCGetLastError(&code, nullptr, &textSize), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
    // Past the end of the description file is no register either.
    uint64_t length = 0;
    size_t lengthSize = sizeof length;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(p.GCGetPortURLInfo(tl, 0, URL_INFO_FILE_SIZE, &type, &length, &lengthSize), GC_ERR_SUCCESS);
    size = 2;
    // The read begins on the file's last byte and needs one more. It must fail as a whole instead
    // of returning the one byte that exists.
    EXPECT_EQ(p.GCReadPort(tl, 0xF0000000ull + length - 1, bytes, &size), GC_ERR_INVALID_ADDRESS);
}

TEST_F(SimGenTLWalk, StackedReadReportsHowManyEntriesWereDone)
{
    uint64_t address = 0;
    size_t size = sizeof address;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(p.GCGetPortURLInfo(tl, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size), GC_ERR_SUCCESS);
    char head[5] = {}, bad[4] = {};
    // The bad address sits in the middle, so the count can show where the work stopped.
    PORT_REGISTER_STACK_ENTRY entries[3] = {{address, head, 5}, {0x10, bad, 4}, {address, head, 5}};
    size_t count = 3;
    EXPECT_EQ(p.GCReadPortStacked(tl, entries, &count), GC_ERR_INVALID_ADDRESS);
    // The count goes in as the number of entries and comes back as the number completed: 1 of 3,
    // since the second one failed.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::string(head, 5), "<?xml");
    // Set again because the call above overwrote it; with one entry the bad address is not part of
    // the request.
    count = 1;
    EXPECT_EQ(p.GCReadPortStacked(tl, entries, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
}

TEST_F(SimGenTLWalk, HotPlugShowsUpAtTheNextRescanOnly)
{
    IF_HANDLE u3v = OpenInterface(kU3v);
    // Zeroed fields read as not given in World::AddDevice, so a serial number and a model are
    // enough.
    SimDeviceConfig config{};
    config.serialNumber = "QVR24050099";
    config.modelName = "QVR-UM640M";
    char id[64];
    ASSERT_EQ(p.SimCtl_AddDevice(kU3v, &config, id, sizeof id), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceIds(u3v).size(), 1u);  // the cache keeps its list until a rescan

    bool8_t changed = false;
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    // The new camera is listed after the one already there.
    EXPECT_EQ(DeviceIds(u3v), (std::vector<std::string>{kMono, id}));
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, &changed, 100), GC_ERR_SUCCESS);
    // The flag compares with the previous scan, so a second scan without a change in between must
    // clear it.
    EXPECT_FALSE(changed);

    ASSERT_EQ(p.SimCtl_RemoveDevice(id), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    EXPECT_EQ(DeviceIds(u3v), (std::vector<std::string>{kMono}));

    // Interfaces come and go the same way.
    ASSERT_EQ(p.SimCtl_AddInterface("SimGEV1", "GEV", "Second NIC"), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    uint32_t n = 0;
    ASSERT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
    // The two default interfaces plus the new one; removing the USB interface below brings the
    // count back to 2.
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(p.SimCtl_RemoveInterface(kU3v), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    ASSERT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 2u);
    // The open handle of the lost interface stays valid and lists nothing any more.
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(DeviceIds(u3v).empty());
}

// Follows one remote port handle through a lost link. It fails while the camera is away and works
// again after the reconnect, without the device being opened a second time.
TEST_F(SimGenTLWalk, DisconnectedDeviceFailsAndComesBackWithItsHandle)
{
    IF_HANDLE u3v = OpenInterface(kU3v);
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(p.IFOpenDevice(u3v, kMono, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    const std::string xml = ReadDescription(remote);
    ASSERT_FALSE(xml.empty());

    ASSERT_EQ(p.SimCtl_DisconnectDevice(kMono), GC_ERR_SUCCESS);
    uint8_t byte = 0;
    size_t size = 1;
    // This is the address of the description, which was read just before, so the failure can only
    // come from the lost link and not from the address.
    EXPECT_EQ(p.GCReadPort(remote, 0x00100000, &byte, &size), GC_ERR_IO);
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, nullptr, 100), GC_ERR_SUCCESS);
    EXPECT_TRUE(DeviceIds(u3v).empty());

    ASSERT_EQ(p.SimCtl_ReconnectDevice(kMono), GC_ERR_SUCCESS);
    // The handle obtained before the disconnect is used on purpose: it must serve the same
    // description again.
    EXPECT_EQ(ReadDescription(remote), xml);
    ASSERT_EQ(p.IFUpdateDeviceList(u3v, nullptr, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceIds(u3v), (std::vector<std::string>{kMono}));
    // The device still counts as opened by this process, because losing the link did not close the
    // handle.
    EXPECT_EQ(AccessStatus(u3v, kMono), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
}

TEST_F(SimGenTLWalk, InjectedFailureHitsTheNamedCallOnceAndCallsAreCounted)
{
    IF_HANDLE gev = OpenInterface(kGev);
    // Cleared after OpenInterface, so the counts below cover only the calls this test makes from
    // here on.
    p.SimCtl_ResetCallCounts();
    ASSERT_EQ(p.SimCtl_FailNextCall("IFOpenDevice", GC_ERR_IO), GC_ERR_SUCCESS);
    DEV_HANDLE dev = nullptr;
    EXPECT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_IO);
    // A failed open must leave the caller's handle untouched.
    EXPECT_EQ(dev, nullptr);
    GC_ERROR code = 0;
    size_t size = 0;
    ASSERT_EQ(p.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_IO);
    // The error text names the function that failed.
    EXPECT_NE(p.LastErrorText().find("IFOpenDevice"), std::string::npos);
    EXPECT_EQ(AccessStatus(gev, kColour), DEVICE_ACCESS_STATUS_READWRITE);  // nothing was opened

    EXPECT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    // The injected failure counts as a call as well: one failed open plus one good one.
    EXPECT_EQ(p.SimCtl_GetCallCount("IFOpenDevice"), 2u);
    EXPECT_EQ(p.SimCtl_GetCallCount("DevClose"), 0u);

    // The last error is kept per thread.
    std::thread([&] {
        GC_ERROR other = 0;
        size_t otherSize = 0;
        p.GCGetLastError(&other, nullptr, &otherSize);
        // A new thread has made no failing call, so it sees success although this thread's last
        // error was GC_ERR_IO.
        EXPECT_EQ(other, GC_ERR_SUCCESS);
    }).join();
}

// Changes the camera's address settings through its registers, closes it, and reads them back
// through a fresh handle opened for reading only.
TEST_F(SimGenTLWalk, BootstrapRegistersPersistAcrossOpens)
{
    IF_HANDLE gev = OpenInterface(kGev);
    DEV_HANDLE dev = nullptr;
    // A writable mode is needed for the register writes that follow.
    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadBE32(remote, 0x0010), 0x7u);  // persistent, DHCP, link-local
    EXPECT_EQ(ReadBE32(remote, 0x0014), 0x6u);
    // The first GigE camera gets MAC suffix 1, and AddDevice turns that into host 20 + 1.
    EXPECT_EQ(ReadBE32(remote, 0x0024), 0xC0A80A15u);  // 192.168.10.21
    // Switches DHCP off and the persistent address on: 0x5 has bits 0 and 2 set, where 0x6 had
    // bits 1 and 2.
    ASSERT_EQ(WriteBE32(remote, 0x0014, 0x5), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteBE32(remote, 0x064C, 0xC0A80A63), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteBE32(remote, 0x065C, 0xFFFFFF00), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteBE32(remote, 0x066C, 0xC0A80AFE), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);

    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadBE32(remote, 0x0014), 0x5u);
    EXPECT_EQ(ReadBE32(remote, 0x064C), 0xC0A80A63u);
    EXPECT_EQ(ReadBE32(remote, 0x065C), 0xFFFFFF00u);
    EXPECT_EQ(ReadBE32(remote, 0x066C), 0xC0A80AFEu);
    // Read-only access allows all the reads above but refuses this write.
    EXPECT_EQ(WriteBE32(remote, 0x064C, 0), GC_ERR_ACCESS_DENIED);
    // The MAC address spans the two MAC registers.
    uint8_t mac[8];
    size_t size = sizeof mac;
    ASSERT_EQ(p.GCReadPort(remote, 0x0008, mac, &size), GC_ERR_SUCCESS);
    // The 48-bit address is right-aligned in 8 bytes, so the first two are zero. The default
    // 0x00163E000101 reads as 00 00 00 16 3E 00 01 01.
    EXPECT_EQ(mac[0], 0);
    EXPECT_EQ(mac[1], 0);
    EXPECT_EQ(mac[2], 0x00);
    EXPECT_EQ(mac[3], 0x16);
}

TEST_F(SimGenTLWalk, ScriptedCapabilityAndRegisterWriteFailure)
{
    // 0x6 clears bit 0, leaving a camera that offers DHCP and link-local but no persistent
    // address.
    ASSERT_EQ(p.SimCtl_SetDeviceIPCapability(kColour, 0x6), GC_ERR_SUCCESS);
    EXPECT_EQ(p.SimCtl_SetDeviceIPCapability(kMono, 0x6), GC_ERR_NOT_AVAILABLE);  // USB3
    // The failure is tied to one address and one write. It is scripted before the device is opened
    // and waits until that register is written.
    ASSERT_EQ(p.SimCtl_FailRegisterWrite(kColour, 0x0014, GC_ERR_IO), GC_ERR_SUCCESS);
    IF_HANDLE gev = OpenInterface(kGev);
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadBE32(remote, 0x0010), 0x6u);
    EXPECT_EQ(WriteBE32(remote, 0x064C, 0xC0A80A63), GC_ERR_SUCCESS);  // other addresses as usual
    EXPECT_EQ(WriteBE32(remote, 0x0014, 0x5), GC_ERR_IO);
    // The old value must still be there, so a failed write cannot have been carried out in secret.
    EXPECT_EQ(ReadBE32(remote, 0x0014), 0x6u);                  // the failed write changed nothing
    EXPECT_EQ(WriteBE32(remote, 0x0014, 0x5), GC_ERR_SUCCESS);  // only the next write fails
    EXPECT_EQ(ReadBE32(remote, 0x0014), 0x5u);
    EXPECT_EQ(ReadBE32(remote, 0x064C), 0xC0A80A63u);
}

// Checks that the number of streams a device lists, and which of them can be opened, follow from
// its variant flags: one by default, none, or two.
TEST_F(SimGenTLWalk, StreamEnumerationFollowsTheVariant)
{
    IF_HANDLE u3v = OpenInterface(kU3v);
    struct Row {
        uint32_t variants;
        uint32_t streams;
    };
    for (const Row& row : {Row{0u, 1u}, Row{SIM_VARIANT_NO_DATA_STREAM, 0u}, Row{SIM_VARIANT_TWO_DATA_STREAMS, 2u}}) {
        SCOPED_TRACE(row.variants);
        const bool withStream = row.streams > 0;
        // Set while the device is closed; the check after the open shows that an open device
        // refuses a new variant.
        ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, row.variants), GC_ERR_SUCCESS);
        DEV_HANDLE dev = nullptr;
        ASSERT_EQ(p.IFOpenDevice(u3v, kMono, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
        EXPECT_EQ(p.SimCtl_SetDeviceVariants(kMono, 0), GC_ERR_RESOURCE_IN_USE);
        // Starts at a value no row expects, so a call that leaves it unwritten is noticed.
        uint32_t n = 99;
        ASSERT_EQ(p.DevGetNumDataStreams(dev, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(n, row.streams);
        // Goes one past the largest stream count, so every row also tries an index that does not
        // exist.
        for (uint32_t index = 0; index < 3; ++index) {
            const bool listed = index < row.streams;
            size_t size = 0;
            EXPECT_EQ(p.DevGetDataStreamID(dev, index, nullptr, &size), listed ? GC_ERR_SUCCESS : GC_ERR_INVALID_INDEX);
            if (listed) {
                const std::string id =
                    QueryString([&](char* b, size_t* s) { return p.DevGetDataStreamID(dev, index, b, s); });
                EXPECT_EQ(id, "Stream" + std::to_string(index));
            }
        }
        if (row.streams == 2) {
            // Both streams open side by side.
            DS_HANDLE first = nullptr, second = nullptr;
            ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &first), GC_ERR_SUCCESS);
            ASSERT_EQ(p.DevOpenDataStream(dev, "Stream1", &second), GC_ERR_SUCCESS);
            EXPECT_NE(first, second);
            DS_HANDLE third = nullptr;
            // A name that is not listed is a wrong ID, while the loop above got
            // GC_ERR_INVALID_INDEX for a number out of range.
            EXPECT_EQ(p.DevOpenDataStream(dev, "Stream2", &third), GC_ERR_INVALID_ID);
        } else if (withStream) {
            DS_HANDLE ds = nullptr, again = nullptr;
            ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
            // One stream can be opened only once at a time, just like the device.
            EXPECT_EQ(p.DevOpenDataStream(dev, "Stream0", &again), GC_ERR_RESOURCE_IN_USE);
            size_t payload = 0;
            size_t size = sizeof payload;
            INFO_DATATYPE type = 0;
            ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(type, INFO_DATATYPE_SIZET);
            // The default mono camera sends its full 1920 x 1200 sensor at one byte per pixel, so
            // a payload is 2304000 bytes.
            EXPECT_EQ(payload, 1920u * 1200u);
            DEV_HANDLE parent = nullptr;
            ASSERT_EQ(p.DSGetParentDev(ds, &parent), GC_ERR_SUCCESS);
            EXPECT_EQ(parent, dev);
            // Nothing to fill yet.
            EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_INVALID_BUFFER);
        }
        // Closing the device closes its stream.
        ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
    }
}

// A consumer that exits with modules still open must not crash in the producer.
TEST_F(SimGenTLWalk, ExitWithModulesOpenIsClean)
{
    // The block runs in a child process, so the exit does not end the test run. A crash in the
    // producer's exit handlers would change the exit status and fail the check.
    EXPECT_EXIT(
        {
            IF_HANDLE gev = OpenInterface(kGev);
            DEV_HANDLE dev = nullptr;
            p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Likewise with a camera streaming into a started stream and a thread waiting on it.
TEST_F(SimGenTLWalk, ExitWhileStreamingIsClean)
{
    EXPECT_EXIT(StreamThenExit(), ::testing::ExitedWithCode(0), "");
}

// Works from the inside out: closing the interface must invalidate the device handle under it, and
// closing the system must invalidate the interface handle.
TEST_F(SimGenTLWalk, ClosingAParentInvalidatesItsChildren)
{
    IF_HANDLE gev = OpenInterface(kGev);
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    TL_HANDLE parent = nullptr;
    ASSERT_EQ(p.IFGetParentTL(gev, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, tl);
    ASSERT_EQ(p.IFClose(gev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    EXPECT_EQ(p.DevGetPort(dev, &remote), GC_ERR_INVALID_HANDLE);
    IF_HANDLE reopened = OpenInterface(kGev);
    // The camera reads as free again, which shows that closing the interface really released the
    // device and did not just drop the handle.
    EXPECT_EQ(AccessStatus(reopened, kColour), DEVICE_ACCESS_STATUS_READWRITE);
    ASSERT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
    uint32_t n = 0;
    EXPECT_EQ(p.IFGetNumDevices(reopened, &n), GC_ERR_INVALID_HANDLE);
    // The system is closed, so the fixture must not keep the stale handle; TearDown needs only the
    // library.
    tl = nullptr;
}

}  // namespace
