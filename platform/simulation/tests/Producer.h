/*
 * Gives tests a table of function pointers into the simulated producer, plus helpers built on it.
 * One macro list drives both the pointer members and their lookup, so the two can't drift apart.
 * Test code reaches the table through a single shared instance, created on first use. The fixture
 * opens the default world before each test and closes the library afterwards, so the handles it
 * holds are valid only within that test. The string and description helpers return an empty string
 * when a producer call fails, so callers must treat empty as failure.
 */
#pragma once
// Resolves the GenTL and test-control functions the tests call from lumeyard-sim.cti, loaded
// as a consumer loads it.
#include <gentl/gentl.h>
#include <gtest/gtest.h>
#include <simulation/SimProducer.h>
#include <simulation/sim_control.h>

#include <stdexcept>
#include <string>
#include <vector>

// Every function the tests call, for the member list and for dlsym.
#define LY_FUNCTIONS(X)               \
    X(GCInitLib)                      \
    X(GCCloseLib)                     \
    X(GCGetInfo)                      \
    X(GCGetLastError)                 \
    X(GCReadPort)                     \
    X(GCWritePort)                    \
    X(GCGetPortURL)                   \
    X(GCGetPortInfo)                  \
    X(GCGetNumPortURLs)               \
    X(GCGetPortURLInfo)               \
    X(GCReadPortStacked)              \
    X(TLOpen)                         \
    X(TLClose)                        \
    X(TLGetInfo)                      \
    X(TLGetNumInterfaces)             \
    X(TLGetInterfaceID)               \
    X(TLGetInterfaceInfo)             \
    X(TLOpenInterface)                \
    X(TLUpdateInterfaceList)          \
    X(IFClose)                        \
    X(IFGetInfo)                      \
    X(IFGetNumDevices)                \
    X(IFGetDeviceID)                  \
    X(IFUpdateDeviceList)             \
    X(IFGetDeviceInfo)                \
    X(IFOpenDevice)                   \
    X(IFGetParentTL)                  \
    X(DevGetPort)                     \
    X(DevGetNumDataStreams)           \
    X(DevGetDataStreamID)             \
    X(DevOpenDataStream)              \
    X(DevGetInfo)                     \
    X(DevClose)                       \
    X(DevGetParentIF)                 \
    X(DSGetInfo)                      \
    X(DSClose)                        \
    X(DSGetParentDev)                 \
    X(DSStartAcquisition)             \
    X(DSStopAcquisition)              \
    X(DSAnnounceBuffer)               \
    X(DSAllocAndAnnounceBuffer)       \
    X(DSRevokeBuffer)                 \
    X(DSQueueBuffer)                  \
    X(DSFlushQueue)                   \
    X(DSGetBufferID)                  \
    X(DSGetBufferInfo)                \
    X(DSGetBufferChunkData)           \
    X(GCRegisterEvent)                \
    X(GCUnregisterEvent)              \
    X(EventGetData)                   \
    X(EventGetDataInfo)               \
    X(EventGetInfo)                   \
    X(EventFlush)                     \
    X(EventKill)                      \
    X(SimCtl_Reset)                   \
    X(SimCtl_AddInterface)            \
    X(SimCtl_RemoveInterface)         \
    X(SimCtl_AddDevice)               \
    X(SimCtl_RemoveDevice)            \
    X(SimCtl_DisconnectDevice)        \
    X(SimCtl_ReconnectDevice)         \
    X(SimCtl_SetDeviceIPConfig)       \
    X(SimCtl_SetDeviceIPCapability)   \
    X(SimCtl_FailRegisterWrite)       \
    X(SimCtl_SetForeignAccess)        \
    X(SimCtl_SetDeviceVariants)       \
    X(SimCtl_SetExtensionGroups)      \
    X(SimCtl_SetCommandDelay)         \
    X(SimCtl_SetFirmwareVersion)      \
    X(SimCtl_SetSystemTLType)         \
    X(SimCtl_GetCommandCount)         \
    X(SimCtl_HoldRemotePort)          \
    X(SimCtl_SetReappearDelay)        \
    X(SimCtl_SetFileAccessLength)     \
    X(SimCtl_FailFileTransfer)        \
    X(SimCtl_FailNextCall)            \
    X(SimCtl_GetCallCount)            \
    X(SimCtl_ResetCallCounts)         \
    X(SimCtl_SetIncompleteFrames)     \
    X(SimCtl_SetUnthrottled)          \
    X(SimCtl_SetTransferStatus)       \
    X(SimCtl_SetTransferStatusFormat) \
    X(SimCtl_SetLineInfo)             \
    X(SimCtl_SetScene)                \
    X(SimCtl_FireEvent)               \
    X(SimCtl_FireRemoteEventPayload)

namespace lysim_test {

// The default world of the producer.
constexpr const char* kGev = "SimGEV0";
// Like kGev, this is passed to TLOpenInterface as an interface ID, so it must match what the
// producer reports after SimCtl_Reset, or OpenDefaultWorld fails.
constexpr const char* kU3v = "SimU3V0";
constexpr const char* kColour = "QVR24050001";
constexpr const char* kMono = "QVR24050002";
constexpr const char* kOther = "HLV0731";

// The members carry the names of the C functions, so a test writes p.TLOpen(...) as if calling the
// API directly.
struct Producer {
// For the entry TLOpen this expands to "PTLOpen TLOpen = nullptr;". A name added to the list
// therefore needs a matching P-prefixed function pointer type in the included headers.
#define LY_FN(name) P##name name = nullptr;
    LY_FUNCTIONS(LY_FN)
#undef LY_FN

    static Producer& Instance()
    {
        // A function-local static runs the lookups once, on the first call, and its initialisation
        // is thread-safe.
        static Producer producer;
        return producer;
    }

    // Asks for the size with a null buffer first, then fetches the text. The error code that comes
    // with it is dropped.
    std::string LastErrorText() const
    {
        GC_ERROR code = 0;
        size_t size = 0;
        if (GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS)
            return {};
        std::string text(size, '\0');
        GCGetLastError(&code, &text[0], &size);
        // The reported size counts the terminating null, so a five-character message arrives as
        // size 6 and is cut to 5. The zero check keeps size - 1 from wrapping round to a huge
        // length.
        text.resize(size > 0 ? size - 1 : 0);
        return text;
    }

private:
    Producer()
    {
        const auto& producer = simulation::testing::SimProducer::Get();
// The same list is expanded again, with #name supplying the symbol to look up: TLOpen becomes
// TLOpen = producer.Function<PTLOpen>("TLOpen").
#define LY_FN(name) name = producer.Function<P##name>(#name);
        LY_FUNCTIONS(LY_FN)
#undef LY_FN
    }
};

// A fresh default world with the library initialised and the system and both
// interfaces open and scanned, as most tests begin.
struct OpenedWorld {
    TL_HANDLE tl = nullptr;
    IF_HANDLE gev = nullptr, u3v = nullptr;
};

// Fills w with the opened handles. They are not closed here; the fixture ends their use with
// GCCloseLib.
inline ::testing::AssertionResult OpenDefaultWorld(OpenedWorld* w)
{
    Producer& p = Producer::Instance();
    // Braced initialisers are evaluated left to right, which this table depends on: TLOpen writes
    // w->tl before the next row reads it, and both interfaces are open before their device lists
    // are updated. All the calls have run by the time the loop starts, so the loop only picks the
    // first failure to report.
    const std::pair<const char*, GC_ERROR> steps[] = {
        {"SimCtl_Reset", p.SimCtl_Reset()},
        {"GCInitLib", p.GCInitLib()},
        {"TLOpen", p.TLOpen(&w->tl)},
        {"TLUpdateInterfaceList", p.TLUpdateInterfaceList(w->tl, nullptr, 100)},
        {"TLOpenInterface GEV", p.TLOpenInterface(w->tl, kGev, &w->gev)},
        {"TLOpenInterface U3V", p.TLOpenInterface(w->tl, kU3v, &w->u3v)},
        {"IFUpdateDeviceList GEV", p.IFUpdateDeviceList(w->gev, nullptr, 100)},
        {"IFUpdateDeviceList U3V", p.IFUpdateDeviceList(w->u3v, nullptr, 100)},
    };
    for (const auto& [step, status] : steps)
        if (status != GC_ERR_SUCCESS)
            return ::testing::AssertionFailure() << step << " failed with " << status;
    return ::testing::AssertionSuccess();
}

// Fixture of the tests that start from the opened default world.
class WorldTest : public ::testing::Test {
protected:
    Producer& p = Producer::Instance();
    TL_HANDLE tl = nullptr;
    IF_HANDLE gev = nullptr, u3v = nullptr;

    void SetUp() override
    {
        OpenedWorld world;
        // ASSERT_TRUE returns from SetUp on failure, leaving the fixture's handles null.
        // GoogleTest then skips the test body but still calls TearDown.
        ASSERT_TRUE(OpenDefaultWorld(&world));
        tl = world.tl;
        gev = world.gev;
        u3v = world.u3v;
    }
    void TearDown() override { p.GCCloseLib(); }
};

// Strings through the standard two-call protocol.
template <class F>
std::string QueryString(F&& call)
{
    // The callable takes a buffer and a size pointer and returns a GC_ERROR. It is called twice,
    // so it must be repeatable and leave its captures intact.
    size_t size = 0;
    if (call(nullptr, &size) != GC_ERR_SUCCESS || size == 0)
        return {};
    // size now holds the required length including the null, and goes back in as the buffer's
    // capacity.
    std::string text(size, '\0');
    if (call(&text[0], &size) != GC_ERR_SUCCESS)
        return {};
    // Drops the terminating null: "SimGEV0" needs 8 bytes and ends up as a string of 7.
    text.resize(size - 1);
    return text;
}

// The description file behind URL index 0 of a port.
inline std::string ReadDescription(PORT_HANDLE port)
{
    Producer& p = Producer::Instance();
    INFO_DATATYPE type = 0;
    uint64_t address = 0, length = 0;
    // size is both input and output: it states the room in the destination and may be overwritten
    // by the call, which is why it is set again before each later use.
    size_t size = sizeof address;
    if (p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size) != GC_ERR_SUCCESS)
        return {};
    size = sizeof length;
    if (p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size) != GC_ERR_SUCCESS)
        return {};
    // The content is returned at its full length with no null trimmed, because this size is a
    // count of file bytes and not of a C string.
    std::string xml(length, '\0');
    size = length;
    if (p.GCReadPort(port, address, &xml[0], &size) != GC_ERR_SUCCESS)
        return {};
    return xml;
}

}  // namespace lysim_test
