// Streams, buffers, chunks and events end to end over the simulated cameras, through the
// library's C interface as the binding drives it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "SimulatedWorld.h"
#include "nodes/NodeTestCamera.h"

namespace kestrel_test {
namespace {

constexpr uint64_t kWait = 5000;                  // ms; a frame comes long before
// Open compares a serial with this one to pick the transport: a match goes through SimU3V0, any
// other serial through SimGEV0. A further USB3 camera would need that test changed.
constexpr const char* kMonoCam = "QVR24050002";   // USB3 Vision
constexpr const char* kColorCam = "QVR24050001";  // GigE Vision

// Entry points of the simulation that this fixture needs. Each pointer is null until SetUp
// resolves it by name, and the tests call through them without a check of their own.
struct MoreSimControl {
    PSimCtl_SetIncompleteFrames SetIncompleteFrames = nullptr;
    PSimCtl_SetUnthrottled SetUnthrottled = nullptr;
    PSimCtl_FireEvent FireEvent = nullptr;
    PSimCtl_DisconnectDevice DisconnectDevice = nullptr;
    PSimCtl_ReconnectDevice ReconnectDevice = nullptr;
    PSimCtl_SetDeviceVariants SetDeviceVariants = nullptr;
    PSimCtl_SetTransferStatus SetTransferStatus = nullptr;
};

// Fixture for one camera at a time. A typical test calls Open, changes nodes, then Announce,
// Start, Next for each frame, and Stop. Open fills device, stream and map, and the later helpers
// work on those members, so none of them can run before it.
class Streaming : public SimulatedWorld, public kestrel_nodes_test::NodeAccess {
protected:
    void SetUp() override
    {
        // The base set-up runs before sim and system are used. The interfaces are updated last, as
        // Open then asks for one by name. A failed ASSERT in SetUp keeps the test body from
        // running.
        SimulatedWorld::SetUp();
        sim.Resolve(more.SetIncompleteFrames, "SimCtl_SetIncompleteFrames");
        sim.Resolve(more.SetUnthrottled, "SimCtl_SetUnthrottled");
        sim.Resolve(more.FireEvent, "SimCtl_FireEvent");
        sim.Resolve(more.DisconnectDevice, "SimCtl_DisconnectDevice");
        sim.Resolve(more.ReconnectDevice, "SimCtl_ReconnectDevice");
        sim.Resolve(more.SetDeviceVariants, "SimCtl_SetDeviceVariants");
        sim.Resolve(more.SetTransferStatus, "SimCtl_SetTransferStatus");
        OpenSystem();
        ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    }

    // Opens the camera with control access, its remote node map and its first stream.
    void Open(const char* serial)
    {
        // Wrapping the serial in std::string compares the text; two plain char pointers would
        // compare addresses.
        const bool gige = std::string(serial) != kMonoCam;
        // Each transport records its devices in its own list, so a test can use a USB3 and a GigE
        // camera side by side.
        auto& devices = gige ? gigeDevices : u3vDevices;
        KESTREL_INTERFACE iface = OpenInterface(gige ? "SimGEV0" : "SimU3V0", devices);
        // The update has to come between opening the interface and FoundDevice, which looks the
        // serial up in the list handed to OpenInterface.
        ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(FoundDevice(devices, serial), KESTREL_DEVICE_ACCESS_TYPE_CONTROL,
                                                      &device),
                  KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        // The node map comes from the remote device, that is the camera's own features. The stream
        // has a separate node map, reached through its own module.
        KESTREL_REMOTE_DEVICE remote = nullptr;
        ASSERT_EQ(KESTREL_Device_GetRemoteDevice(device, &remote), KESTREL_RETURN_CODE_SUCCESS);
        KESTREL_MODULE module = nullptr;
        ASSERT_EQ(KESTREL_RemoteDevice_ToModule(remote, &module), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_Module_GetNodeMap(module, 0, &map), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
        KESTREL_DATA_STREAM_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(KESTREL_Device_GetDataStream(device, 0, &descriptor), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_DataStreamDescriptor_OpenDataStream(descriptor, &stream), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        this->serial = serial;
    }

    // Allocates buffers for the camera's present settings and queues them at once. PayloadSize is
    // read here, so whatever changes the frame size, such as PixelFormat, must be set before the
    // call. Handles are appended to the member list, which this method does not empty.
    void Announce(size_t count)
    {
        const auto payload = static_cast<uint64_t>(IntValue("PayloadSize"));
        for (size_t index = 0; index < count; ++index) {
            KESTREL_BUFFER buffer = nullptr;
            ASSERT_EQ(KESTREL_DataStream_AllocAndAnnounceBuffer(stream, payload, nullptr, &buffer),
                      KESTREL_RETURN_CODE_SUCCESS)
                << ReadLastError().text;
            ASSERT_EQ(KESTREL_DataStream_QueueBuffer(stream, buffer), KESTREL_RETURN_CODE_SUCCESS);
            buffers.push_back(buffer);
        }
    }

    // Starts the receiving side before the camera, so that the first frame already finds a
    // grabbing stream. Buffers should be queued by then, or early frames are counted as underruns.
    void Start()
    {
        ASSERT_EQ(KESTREL_DataStream_StartAcquisition(stream, 0, UINT64_MAX), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        ASSERT_EQ(KESTREL_CommandNode_Execute(Command("AcquisitionStart")), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
    }

    // Undoes Start in reverse: the camera stops sending, then the stream stops receiving. EXPECT
    // is used so that the stream is stopped even when the camera command fails.
    void Stop()
    {
        EXPECT_EQ(KESTREL_CommandNode_Execute(Command("AcquisitionStop")), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(KESTREL_DataStream_StopAcquisition(stream, 0), KESTREL_RETURN_CODE_SUCCESS);
    }

    // Waits up to kWait for a filled buffer. It returns a value, so it cannot use ASSERT, which
    // needs a void function; a failed wait is recorded and null comes back, hence the null check
    // in the callers. The buffer is out of the queue until the test queues it again.
    KESTREL_BUFFER Next()
    {
        KESTREL_BUFFER buffer = nullptr;
        EXPECT_EQ(KESTREL_DataStream_WaitForFinishedBuffer(stream, kWait, &buffer), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        return buffer;
    }

    // Takes the library getter itself as an argument, so one helper covers width, height, frame
    // id, offset and other 64-bit values.
    static uint64_t Number(KESTREL_RETURN_CODE (*get)(KESTREL_BUFFER, uint64_t*), KESTREL_BUFFER buffer)
    {
        uint64_t value = 0;
        EXPECT_EQ(get(buffer, &value), KESTREL_RETURN_CODE_SUCCESS);
        return value;
    }
    static int8_t Flag(KESTREL_RETURN_CODE (*get)(KESTREL_BUFFER, KESTREL_FLAG*), KESTREL_BUFFER buffer)
    {
        // Starts at -1, which is neither flag value, so a getter that reports success without
        // writing its result fails a comparison with 0 or 1.
        KESTREL_FLAG value = -1;
        EXPECT_EQ(get(buffer, &value), KESTREL_RETURN_CODE_SUCCESS);
        return value;
    }
    // Gives the start of the whole buffer. For pixels the caller adds GetImageOffset, as the image
    // need not begin at the first byte.
    static const uint8_t* Bytes(KESTREL_BUFFER buffer)
    {
        void* base = nullptr;
        EXPECT_EQ(KESTREL_Buffer_GetBasePtr(buffer, &base), KESTREL_RETURN_CODE_SUCCESS);
        return static_cast<const uint8_t*>(base);
    }
    static uint64_t Timestamp(KESTREL_BUFFER buffer)
    {
        int32_t type = 0;
        size_t size = 0;
        // The first call passes no destination and asks for the size alone. That size then goes
        // into the second call as the capacity of value, so it is checked against 8 bytes in
        // between.
        EXPECT_EQ(KESTREL_Buffer_GetInfo(buffer, 3 /* BUFFER_INFO_TIMESTAMP */, &type, nullptr, &size), 0);
        uint64_t value = 0;
        EXPECT_EQ(size, sizeof value);
        EXPECT_EQ(KESTREL_Buffer_GetInfo(buffer, 3, &type, &value, &size), 0);
        return value;
    }

    // The camera's event of one type, enabled on the device.
    KESTREL_EVENT_CONTROLLER Enable(int32_t type)
    {
        // Events are enabled through a cast of the device to its event interface. On failure the
        // controller stays null, which the callers check.
        KESTREL_EVENT_SUPPORTING_MODULE module = nullptr;
        EXPECT_EQ(KESTREL_Device_ToEventSupportingModule(device, &module), KESTREL_RETURN_CODE_SUCCESS);
        KESTREL_EVENT_CONTROLLER controller = nullptr;
        EXPECT_EQ(KESTREL_EventSupportingModule_EnableEvents(module, type, &controller), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        return controller;
    }

    // Asks for the size with a null destination, then fills a vector of that size. GetData and
    // GetRawData share this signature, so both go through here.
    static std::vector<uint8_t> Data(KESTREL_RETURN_CODE (*get)(KESTREL_EVENT, void*, size_t*), KESTREL_EVENT event)
    {
        size_t size = 0;
        EXPECT_EQ(get(event, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(get(event, bytes.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
        return bytes;
    }

    MoreSimControl more;
    Recorder<KESTREL_DEVICE_DESCRIPTOR> u3vDevices;
    // Open overwrites device and stream without releasing what they held. A test that opens
    // several cameras in turn destructs the device before the next Open.
    KESTREL_DEVICE device = nullptr;
    KESTREL_DATA_STREAM stream = nullptr;
    // Handles from Announce in the order they were announced. Once they are revoked they are dead,
    // so a test that announces again clears the list first.
    std::vector<KESTREL_BUFFER> buffers;
    std::string serial;
};

// The 8-bit pattern value and its 12-bit widening at output pixel (x, y) of frame f.
uint32_t Pattern(uint64_t x, uint64_t y, uint64_t frame)
{
    // The value wraps at 256. Pixel (301, 17) of frame 1 gives 319 % 256 = 63, and the same pixel
    // is one higher in the next frame, so a stale image shows up.
    return static_cast<uint32_t>((x + y + frame) % 256);
}
uint32_t Widened(uint32_t p)
{
    // Repeats the upper four bits of p below it, so the 8-bit range covers the full 12-bit range:
    // 0 stays 0, 255 becomes 4080 + 15 = 4095, and 63 becomes 1008 + 3 = 1011.
    return 16 * p + p / 16;
}

uint32_t Mono16Sample(const uint8_t* data, uint64_t index)
{
    // The index counts pixels, not bytes, and the low byte comes first: F3 03 reads as 0x03F3 =
    // 1011.
    return data[2 * index] | (data[2 * index + 1] << 8);
}
uint32_t Packed10Sample(const uint8_t* data, uint64_t index)
{
    // Samples lie back to back, ten bits each, lowest bits first. Index 3 starts at bit 30, which
    // is byte 3 with a shift of 6. The shift is 0, 2, 4 or 6, so a sample ends at bit 16 at the
    // latest and two bytes are enough.
    const uint64_t bit = index * 10;
    const uint32_t word = data[bit / 8] | (data[bit / 8 + 1] << 8);
    return (word >> (bit % 8)) & 0x3FF;
}

// Runs a whole acquisition per pixel format on one open stream: set the format, announce, grab,
// check, stop, revoke. This also shows that a stream can be used again with buffers of another
// size.
TEST_F(Streaming, FramesOfSeveralFormatsCarryThePatternFrameIdsAndTimestamps)
{
    // Each case pairs a reader for the raw samples with the value that the pattern should have at
    // that depth. Mono10p keeps the upper ten of the twelve bits, so pattern value 63 goes to 1011
    // and then to 1011 >> 2 = 252.
    const struct {
        const char* format;
        uint64_t code;
        uint32_t (*sample)(const uint8_t*, uint64_t);
        uint32_t (*expected)(uint32_t p);
    } cases[] = {
        {"Mono8", 0x01080001, [](const uint8_t* d, uint64_t i) -> uint32_t { return d[i]; },
         [](uint32_t p) { return p; }},
        {"Mono12", 0x01100005, Mono16Sample, [](uint32_t p) { return Widened(p); }},
        {"Mono10p", 0x010A0046, Packed10Sample, [](uint32_t p) { return Widened(p) >> 2; }},
    };
    Open(kMonoCam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Must come before Announce, which sizes the buffers from the PayloadSize of the chosen
        // format.
        ASSERT_EQ(SelectEntry("PixelFormat", c.format), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
        // Three buffers for four frames: the loop can only finish if a buffer that was queued
        // again is filled a second time.
        Announce(3);
        Start();
        // Starting from 0 also makes the first comparison a check that the first time stamp is not
        // zero.
        uint64_t lastTimestamp = 0;
        // Ids begin at 1 again with each start, so the same range holds for the second and third
        // format.
        for (uint64_t expectedId = 1; expectedId <= 4; ++expectedId) {
            KESTREL_BUFFER buffer = Next();
            ASSERT_NE(buffer, nullptr);
            // A finished buffer must come back under the very handle that Announce received, not
            // under a new one.
            EXPECT_NE(std::find(buffers.begin(), buffers.end(), buffer), buffers.end());
            const uint64_t frame = Number(KESTREL_Buffer_GetFrameID, buffer);
            EXPECT_EQ(frame, expectedId);
            // The getter yields 64 bits; the format code is compared with the lower 32 of them.
            EXPECT_EQ(Number(KESTREL_Buffer_GetPixelFormat, buffer) & 0xFFFFFFFFu, c.code);
            EXPECT_EQ(Flag(KESTREL_Buffer_HasImage, buffer), 1);
            EXPECT_EQ(Flag(KESTREL_Buffer_IsIncomplete, buffer), 0);
            EXPECT_EQ(Flag(KESTREL_Buffer_IsQueued, buffer), 0);
            const uint64_t width = Number(KESTREL_Buffer_GetWidth, buffer);
            const uint64_t height = Number(KESTREL_Buffer_GetHeight, buffer);
            // Fatal, unlike the checks around it, as both numbers are used below to index into the
            // image memory.
            ASSERT_EQ(width, static_cast<uint64_t>(IntValue("Width")));
            ASSERT_EQ(height, static_cast<uint64_t>(IntValue("Height")));
            const uint8_t* image = Bytes(buffer) + Number(KESTREL_Buffer_GetImageOffset, buffer);
            // The corners catch a wrong offset or size, and (301, 17) lies past the point where
            // the pattern wraps. The index y * width + x takes rows to follow one another without
            // padding, also in the packed format.
            for (const auto& [x, y] :
                 {std::pair<uint64_t, uint64_t>{0, 0}, {7, 3}, {width - 1, height - 1}, {301, 17}}) {
                EXPECT_EQ(c.sample(image, y * width + x), c.expected(Pattern(x, y, frame))) << x << "," << y;
            }
            const uint64_t timestamp = Timestamp(buffer);
            EXPECT_GT(timestamp, lastTimestamp);
            lastTimestamp = timestamp;
            ASSERT_EQ(KESTREL_DataStream_QueueBuffer(stream, buffer), KESTREL_RETURN_CODE_SUCCESS);
            EXPECT_EQ(Flag(KESTREL_Buffer_IsQueued, buffer), 1);
        }
        Stop();
        // Stop, flush and revoke keep this order: the stream is idle and its queues are cleared
        // before the buffers go. They were sized for this format, so they are not kept for the
        // next one.
        ASSERT_EQ(KESTREL_DataStream_Flush(stream, 4), KESTREL_RETURN_CODE_SUCCESS);
        for (KESTREL_BUFFER buffer : buffers) {
            ASSERT_EQ(KESTREL_DataStream_RevokeBuffer(stream, buffer), KESTREL_RETURN_CODE_SUCCESS)
                << ReadLastError().text;
            uint64_t size = 0;
            // A revoked buffer's handle must be answered with an error code, not followed into
            // freed memory.
            EXPECT_EQ(KESTREL_Buffer_GetSize(buffer, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
        }
        // The handles are dead now. Left in the list, they would be revoked a second time in the
        // next case.
        buffers.clear();
    }
    EXPECT_EQ(KESTREL_DataStream_Destruct(stream), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_FLAG grabbing = 0;
    // The same rule for streams: after the destruct the old handle is refused.
    EXPECT_EQ(KESTREL_DataStream_IsGrabbing(stream, &grabbing), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

// Here the camera ends the acquisition by itself, so Next is called just as often as the mode
// promises and AcquisitionStop is not executed.
TEST_F(Streaming, AcquisitionModesEndAfterTheirFrames)
{
    Open(kMonoCam);
    const struct {
        const char* mode;
        int64_t frames;
    } cases[] = {{"SingleFrame", 1}, {"MultiFrame", 3}};
    // Announced once for both modes. Five buffers are more than the three frames of the longer
    // case, so a frame too many would find a buffer and be noticed.
    Announce(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(SelectEntry("AcquisitionMode", c.mode), KESTREL_RETURN_CODE_SUCCESS);
        // SingleFrame fixes the count by itself; the count node matters for MultiFrame alone.
        if (c.frames > 1) {
            ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("AcquisitionFrameCount"), c.frames),
                      KESTREL_RETURN_CODE_SUCCESS);
        }
        Start();
        for (int64_t frame = 0; frame < c.frames; ++frame) {
            KESTREL_BUFFER buffer = Next();
            ASSERT_NE(buffer, nullptr);
            ASSERT_EQ(KESTREL_DataStream_QueueBuffer(stream, buffer), KESTREL_RETURN_CODE_SUCCESS);
        }
        KESTREL_BUFFER none = nullptr;
        // The stream is still grabbing, so an empty wait runs into its timeout. An extra frame
        // would turn this into a success.
        EXPECT_EQ(KESTREL_DataStream_WaitForFinishedBuffer(stream, 300, &none), KESTREL_RETURN_CODE_TIMEOUT);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(KESTREL_DataStream_StopAcquisition(stream, 0), KESTREL_RETURN_CODE_SUCCESS);
        // The buffers stay announced for the second mode, so this is a different flush from the
        // one used ahead of a revoke.
        EXPECT_EQ(KESTREL_DataStream_Flush(stream, 2), KESTREL_RETURN_CODE_SUCCESS);
    }
}

TEST_F(Streaming, UnderrunsAndIncompleteFramesAreReported)
{
    Open(kMonoCam);
    // Marks one frame as incomplete: the first is checked to have the flag, and the one after the
    // underruns to be without it.
    ASSERT_EQ(more.SetIncompleteFrames(kMonoCam, 1), 0);
    ASSERT_EQ(more.SetUnthrottled(kMonoCam, 1), 0);
    // With a single buffer, holding on to the first frame leaves the stream nothing to fill, which
    // is what brings about the underrun.
    Announce(1);
    Start();
    KESTREL_BUFFER first = Next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Flag(KESTREL_Buffer_IsIncomplete, first), 1);
    // Nothing queued while the camera goes on: its frames find no buffer.
    uint64_t underruns = 0;
    // Polls instead of sleeping a fixed time: it ends with the first underrun counted and gives up
    // after 200 rounds of 10 ms, about two seconds.
    for (int attempt = 0; attempt < 200 && underruns == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(KESTREL_DataStream_GetNumUnderrun(stream, &underruns), KESTREL_RETURN_CODE_SUCCESS);
    }
    EXPECT_GT(underruns, 0u);
    ASSERT_EQ(KESTREL_DataStream_QueueBuffer(stream, first), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_BUFFER second = Next();
    // The same handle must come back, as there is no other buffer. Its incomplete flag has to be
    // set afresh for the new frame and not kept from the first.
    ASSERT_EQ(second, first);
    EXPECT_EQ(Flag(KESTREL_Buffer_IsIncomplete, second), 0);
    // Frame 1 was delivered and at least frame 2 was lost, so the next id is 3 or more.
    EXPECT_GT(Number(KESTREL_Buffer_GetFrameID, second), 2u);  // the lost frames keep their ids
    Stop();
}

TEST_F(Streaming, LeaderAndTrailerStatusComeInTwoCallsWithTheirType)
{
    Open(kMonoCam);
    // All four bytes differ, so swapped bytes and a mix-up of leader and trailer both show. Set
    // before Start, so that the first frame already carries the values.
    ASSERT_EQ(more.SetTransferStatus(kMonoCam, 0x0102, 0x0304), 0);
    Announce(1);
    Start();
    KESTREL_BUFFER buffer = Next();
    ASSERT_NE(buffer, nullptr);
    for (const auto& [command, expected] : {std::pair<int32_t, uint16_t>{KESTREL_BUFFER_INFO_LEADER_STATUS, 0x0102},
                                            {KESTREL_BUFFER_INFO_TRAILER_STATUS, 0x0304}}) {
        SCOPED_TRACE(command);
        // -1 serves as a mark that nothing was written; the type must be reported by the size
        // query already.
        int32_t type = -1;
        size_t size = 0;
        ASSERT_EQ(KESTREL_Buffer_GetInfo(buffer, command, &type, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        EXPECT_EQ(type, 4);  // unsigned 16-bit
        ASSERT_EQ(size, 2u);
        uint16_t small = 0;
        // The size goes in as the capacity and comes out as the length. Claiming one byte for a
        // two-byte value must fail, and the library must not answer with the needed size here.
        size = 1;
        EXPECT_EQ(KESTREL_Buffer_GetInfo(buffer, command, &type, &small, &size), KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, 1u);  // nothing written on failure
        EXPECT_EQ(small, 0u);
        uint16_t value = 0;
        size = sizeof value;
        ASSERT_EQ(KESTREL_Buffer_GetInfo(buffer, command, &type, &value, &size), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(value, expected);
    }
    int32_t type = -1;
    size_t size = 0;
    EXPECT_NE(KESTREL_Buffer_GetInfo(buffer, 4711, &type, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
    // An unknown command must leave the caller's type variable alone.
    EXPECT_EQ(type, -1);
    Stop();
}

TEST_F(Streaming, ChunksAreListedWithTheirIdsAndData)
{
    Open(kColorCam);
    KESTREL_BOOLEAN_NODE active = nullptr;
    ASSERT_EQ(KESTREL_Node_ToBooleanNode(Node("ChunkModeActive"), &active), 0);
    // Chunk mode goes on first. ChunkEnable then applies to the chunk picked with ChunkSelector,
    // so the selector must be set before it.
    ASSERT_EQ(KESTREL_BooleanNode_SetValue(active, 1), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    ASSERT_EQ(SelectEntry("ChunkSelector", "FrameID"), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_BOOLEAN_NODE enable = nullptr;
    ASSERT_EQ(KESTREL_Node_ToBooleanNode(Node("ChunkEnable"), &enable), 0);
    ASSERT_EQ(KESTREL_BooleanNode_SetValue(enable, 1), KESTREL_RETURN_CODE_SUCCESS);
    Announce(2);
    Start();
    KESTREL_BUFFER buffer = Next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Flag(KESTREL_Buffer_HasChunks, buffer), 1);
    // Reads the chunk layout of this frame; the count and the chunk handles below are asked for
    // after it.
    ASSERT_EQ(KESTREL_Buffer_UpdateChunks(buffer), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_Buffer_GetNumChunks(buffer, &count), KESTREL_RETURN_CODE_SUCCESS);
    // The image counts as a chunk of its own at index 0, and the enabled FrameID follows at index
    // 1.
    ASSERT_EQ(count, 2u);
    KESTREL_BUFFER_CHUNK image = nullptr;
    KESTREL_BUFFER_CHUNK frameId = nullptr;
    ASSERT_EQ(KESTREL_Buffer_GetChunk(buffer, 0, &image), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Buffer_GetChunk(buffer, 1, &frameId), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_BUFFER_CHUNK again = nullptr;
    ASSERT_EQ(KESTREL_Buffer_GetChunk(buffer, 1, &again), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_NE(again, frameId);  // a new handle per call, the caller's to release
    EXPECT_EQ(KESTREL_BufferChunk_Destruct(again), KESTREL_RETURN_CODE_SUCCESS);
    KESTREL_BUFFER_CHUNK beyond = nullptr;
    // With two chunks, index 2 is the first one past the end. The output must stay null.
    EXPECT_EQ(KESTREL_Buffer_GetChunk(buffer, 2, &beyond), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(beyond, nullptr);

    uint64_t id = 0;
    uint64_t size = 0;
    void* base = nullptr;
    ASSERT_EQ(KESTREL_BufferChunk_GetID(image, &id), 0);
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(KESTREL_BufferChunk_GetBasePtr(image, &base), 0);
    // The image chunk lies at the very start of the buffer.
    EXPECT_EQ(base, Bytes(buffer));
    ASSERT_EQ(KESTREL_BufferChunk_GetID(frameId, &id), 0);
    EXPECT_EQ(id, 0x105u);
    ASSERT_EQ(KESTREL_BufferChunk_GetSize(frameId, &size), 0);
    ASSERT_EQ(size, 8u);
    ASSERT_EQ(KESTREL_BufferChunk_GetBasePtr(frameId, &base), 0);
    uint64_t value = 0;
    const auto* bytes = static_cast<const uint8_t*>(base);
    for (int index = 0; index < 8; ++index) {
        // The first byte ends up highest: seven zero bytes and then 01 give 1. The result must
        // match the frame id that the buffer reports itself.
        value = (value << 8) | bytes[index];  // GigE Vision: big-endian
    }
    EXPECT_EQ(value, Number(KESTREL_Buffer_GetFrameID, buffer));
    Stop();
    // Chunk handles go with their buffer.
    ASSERT_EQ(KESTREL_DataStream_Flush(stream, 4), KESTREL_RETURN_CODE_SUCCESS);
    // frameId is kept undestructed up to here, so that the next check can show that the revoke
    // makes its handle invalid.
    ASSERT_EQ(KESTREL_DataStream_RevokeBuffer(stream, buffer), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_BufferChunk_GetSize(frameId, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

TEST_F(Streaming, AChunkOnlyFrameHasNoImageButItsSizeChunks)
{
    // Set before Open, so that the camera is opened with the variant already in place.
    ASSERT_EQ(more.SetDeviceVariants(kMonoCam, SIM_VARIANT_CHUNK_ONLY), 0);
    Open(kMonoCam);
    // Access gives 1 while the node is unavailable and 3 below, once an attached buffer makes it
    // readable.
    EXPECT_EQ(Access("ChunkWidth"), 1);  // no buffer attached yet
    Announce(1);
    Start();
    KESTREL_BUFFER buffer = Next();
    ASSERT_NE(buffer, nullptr);
    int32_t payload = 0;
    ASSERT_EQ(KESTREL_Buffer_GetPayloadType(buffer, &payload), 0);
    EXPECT_EQ(payload, 4);
    EXPECT_EQ(Flag(KESTREL_Buffer_HasImage, buffer), 0);
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_Buffer_GetNumChunks(buffer, &count), 0);
    ASSERT_EQ(count, 4u);
    // Collected in list order, so the comparison after the loop checks the order of the chunks as
    // well as their ids.
    std::vector<uint64_t> ids;
    uint32_t width = 0;
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_BUFFER_CHUNK chunk = nullptr;
        ASSERT_EQ(KESTREL_Buffer_GetChunk(buffer, index, &chunk), 0);
        uint64_t id = 0;
        ASSERT_EQ(KESTREL_BufferChunk_GetID(chunk, &id), 0);
        ids.push_back(id);
        if (id == 0x101) {
            void* base = nullptr;
            ASSERT_EQ(KESTREL_BufferChunk_GetBasePtr(chunk, &base), 0);
            // Copied with memcpy, as the chunk's address need not be aligned for a 32-bit read.
            // The bytes are taken as they stand, which needs a little-endian host.
            std::memcpy(&width, base, sizeof width);  // USB3 Vision: little-endian
        }
        // Each GetChunk hands out a new handle, so each round releases its own.
        KESTREL_BufferChunk_Destruct(chunk);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 0x101, 0x102, 0x103}));
    EXPECT_EQ(width, static_cast<uint32_t>(IntValue("Width")));

    // The chunk nodes read the attached buffer's chunks; the others stay unavailable.
    ASSERT_EQ(KESTREL_NodeMap_UpdateChunkNodes(map, buffer), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    EXPECT_EQ(Access("ChunkWidth"), 3);

    EXPECT_EQ(IntValue("ChunkWidth"), IntValue("Width"));
    EXPECT_EQ(IntValue("ChunkHeight"), IntValue("Height"));
    EXPECT_EQ(CurrentEntry("ChunkPixelFormat"), CurrentEntry("PixelFormat"));
    // This frame has no chunk with the frame id, 0x105 in the colour camera's test, so the node
    // stays unavailable although a buffer is attached, and reading it must fail.
    EXPECT_EQ(Access("ChunkFrameID"), 1);
    int64_t value = 0;
    EXPECT_NE(KESTREL_IntegerNode_GetValue(Integer("ChunkFrameID"), 0, &value), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_NodeMap_UpdateChunkNodes(map, nullptr), KESTREL_RETURN_CODE_INVALID_HANDLE);
    Stop();
}

TEST_F(Streaming, RemoteDeviceEventsCarryTheTransportLayout)
{
    // The header in front of the event data differs by transport: 16 bytes for GigE Vision and 12
    // for USB3 Vision. In both, the 8-byte time stamp fills the end of it, at bytes 8 to 15 or 4
    // to 11.
    const struct {
        const char* serial;
        size_t header;
        bool bigEndian;
    } cases[] = {{kColorCam, 16, true}, {kMonoCam, 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        Open(c.serial);
        KESTREL_EVENT_CONTROLLER controller = Enable(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
        ASSERT_NE(controller, nullptr);
        const uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF};
        // Four bytes of data after the header make 20 bytes in all for the colour camera and 16
        // for the other.
        ASSERT_EQ(more.FireEvent(c.serial, KESTREL_EVENT_TYPE_REMOTE_DEVICE, 0x9006, data, sizeof data), 0);
        KESTREL_EVENT event = nullptr;
        ASSERT_EQ(KESTREL_EventController_WaitForEvent(controller, kWait, &event), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        int32_t type = 0;
        ASSERT_EQ(KESTREL_Event_GetType(event, &type), 0);
        EXPECT_EQ(type, KESTREL_EVENT_TYPE_REMOTE_DEVICE);
        uint64_t id = 0;
        ASSERT_EQ(KESTREL_Event_GetID(event, &id), 0);
        EXPECT_EQ(id, 0x9006u);
        const auto payload = Data(KESTREL_Event_GetData, event);
        ASSERT_EQ(payload.size(), c.header + sizeof data);
        EXPECT_EQ(std::memcmp(payload.data() + c.header, data, sizeof data), 0);
        // The time stamp the callers decode: offset 8 big-endian or offset 4 little-endian.
        uint64_t timestamp = 0;
        for (int index = 0; index < 8; ++index) {
            // Big-endian shifts the earlier bytes up; little-endian puts byte n at bit 8 * n. The
            // cast to uint64_t is needed because shifting an int by 32 bits or more is undefined.
            timestamp = c.bigEndian ? (timestamp << 8) | payload[8 + index]
                                    : timestamp | (uint64_t{payload[4 + index]} << (8 * index));
        }
        EXPECT_NE(timestamp, 0u);
        EXPECT_EQ(KESTREL_Event_Destruct(event), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(KESTREL_Event_GetType(event, &type), KESTREL_RETURN_CODE_INVALID_HANDLE);

        // An ExposureEnd event makes its frame id node readable, in the device's byte order.
        EXPECT_EQ(Access("EventExposureEndFrameID"), 1);
        uint8_t frame[8] = {};
        // Puts 42 into the lowest byte of a 64-bit number: the last byte in big-endian order, the
        // first in little-endian. Read in the wrong order it would come out as 42 shifted up by 56
        // bits.
        frame[c.bigEndian ? 7 : 0] = 42;
        ASSERT_EQ(more.FireEvent(c.serial, KESTREL_EVENT_TYPE_REMOTE_DEVICE, 0x9002, frame, sizeof frame), 0);
        ASSERT_EQ(KESTREL_EventController_WaitForEvent(controller, kWait, &event), KESTREL_RETURN_CODE_SUCCESS);
        // The node gets its value from this event, so it is read before the event is released.
        ASSERT_EQ(KESTREL_NodeMap_UpdateEventNodes(map, event), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
        EXPECT_EQ(IntValue("EventExposureEndFrameID"), 42);
        KESTREL_Event_Destruct(event);
        EXPECT_EQ(KESTREL_EventController_Destruct(controller), KESTREL_RETURN_CODE_SUCCESS);
        // Enabled again after the destruct: the registration went with it.
        controller = Enable(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
        EXPECT_NE(controller, nullptr);
        // Releases the device while its controller and stream are still open. Both handles must
        // turn invalid with it, and the next case can then open another camera into the same
        // members.
        ASSERT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(KESTREL_EventController_KillWait(controller), KESTREL_RETURN_CODE_INVALID_HANDLE);
        EXPECT_EQ(KESTREL_DataStream_KillWait(stream), KESTREL_RETURN_CODE_INVALID_HANDLE);
    }
}

TEST_F(Streaming, DisconnectAndReconnectSendTheirEvents)
{
    Open(kColorCam);
    KESTREL_EVENT_CONTROLLER controller = Enable(KESTREL_EVENT_TYPE_CUSTOM_ID);
    ASSERT_NE(controller, nullptr);
    // The loop value is also the state the event has to report: 0 after the disconnect, 1 after
    // the reconnect. The order matters, as the second step brings back what the first took away.
    for (uint16_t state : {0, 1}) {
        ASSERT_EQ(state == 0 ? more.DisconnectDevice(kColorCam) : more.ReconnectDevice(kColorCam), 0);
        KESTREL_EVENT event = nullptr;
        ASSERT_EQ(KESTREL_EventController_WaitForEvent(controller, kWait, &event), KESTREL_RETURN_CODE_SUCCESS)
            << ReadLastError().text;
        int32_t type = 0;
        ASSERT_EQ(KESTREL_Event_GetType(event, &type), 0);
        EXPECT_EQ(type, KESTREL_EVENT_TYPE_CUSTOM_ID);
        const auto raw = Data(KESTREL_Event_GetRawData, event);
        // Eight bytes of time stamp and then two bytes of state, both read in the host's byte
        // order.
        ASSERT_EQ(raw.size(), 10u);
        uint64_t timestamp = 0;
        // 7 is neither state, so a value that was not copied over cannot pass.
        uint16_t reported = 7;
        std::memcpy(&timestamp, raw.data(), 8);
        std::memcpy(&reported, raw.data() + 8, 2);
        EXPECT_NE(timestamp, 0u);
        EXPECT_EQ(reported, state);
        KESTREL_Event_Destruct(event);
    }
}

TEST_F(Streaming, KillsAndStopsEndWaitsWithoutHanging)
{
    Open(kMonoCam);
    // Queued although no frame will come: the camera is not started in this test, so the waits end
    // by a kill, a stop, a release or a timeout.
    Announce(2);
    KESTREL_EVENT_CONTROLLER controller = Enable(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
    KESTREL_BUFFER buffer = nullptr;
    KESTREL_EVENT event = nullptr;

    // A kill before the wait ends the next wait, and only that one. The stream grabs (the
    // camera does not send), so that a wait has something to wait for.
    ASSERT_EQ(KESTREL_DataStream_StartAcquisition(stream, 0, UINT64_MAX), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_DataStream_KillWait(stream), KESTREL_RETURN_CODE_SUCCESS);
    // An endless wait on purpose: it returns only if the earlier kill was remembered. The short
    // wait after it must time out, which shows that the kill was used up.
    EXPECT_EQ(KESTREL_DataStream_WaitForFinishedBuffer(stream, UINT64_MAX, &buffer), KESTREL_RETURN_CODE_ABORTED);
    EXPECT_EQ(KESTREL_DataStream_WaitForFinishedBuffer(stream, 50, &buffer), KESTREL_RETURN_CODE_TIMEOUT);
    ASSERT_EQ(KESTREL_EventController_KillWait(controller), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_EventController_WaitForEvent(controller, UINT64_MAX, &event), KESTREL_RETURN_CODE_ABORTED);
    EXPECT_EQ(KESTREL_EventController_WaitForEvent(controller, 50, &event), KESTREL_RETURN_CODE_TIMEOUT);
    // Neither an aborted nor a timed-out wait may write to the output handle.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(event, nullptr);

    // A kill left over from before a start is not meant for the new acquisition.
    ASSERT_EQ(KESTREL_DataStream_StopAcquisition(stream, 0), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_DataStream_KillWait(stream), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_DataStream_StartAcquisition(stream, 0, UINT64_MAX), KESTREL_RETURN_CODE_SUCCESS);
    // A timeout and not an abort: the start has dropped the kill that was pending.
    EXPECT_EQ(KESTREL_DataStream_WaitForFinishedBuffer(stream, 50, &buffer), KESTREL_RETURN_CODE_TIMEOUT);

    // A stop during an endless wait of a started stream ends it; so does a kill of an
    // event wait from another thread.
    auto streamWait = std::async(std::launch::async, [&] {
        // Each waiting thread has its own output variable, so it shares none with the test's
        // thread.
        KESTREL_BUFFER out = nullptr;
        return KESTREL_DataStream_WaitForFinishedBuffer(stream, UINT64_MAX, &out);
    });
    auto eventWait = std::async(std::launch::async, [&] {
        KESTREL_EVENT out = nullptr;
        return KESTREL_EventController_WaitForEvent(controller, UINT64_MAX, &out);
    });
    // Gives both threads time to enter their waits, so that the stop and the kill meet waits in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(KESTREL_DataStream_StopAcquisition(stream, 0), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_EventController_KillWait(controller), KESTREL_RETURN_CODE_SUCCESS);
    // The bounded wait comes before get(), which has no time limit of its own.
    ASSERT_EQ(streamWait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(eventWait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(streamWait.get(), KESTREL_RETURN_CODE_ABORTED);
    EXPECT_EQ(eventWait.get(), KESTREL_RETURN_CODE_ABORTED);

    // Releasing the stream while a thread waits on it ends that wait too.
    ASSERT_EQ(KESTREL_DataStream_StartAcquisition(stream, 0, UINT64_MAX), KESTREL_RETURN_CODE_SUCCESS);
    auto lastWait = std::async(std::launch::async, [&] {
        KESTREL_BUFFER out = nullptr;
        return KESTREL_DataStream_WaitForFinishedBuffer(stream, UINT64_MAX, &out);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The stream is still grabbing here, so the destruct has to end the acquisition as well as the
    // wait.
    ASSERT_EQ(KESTREL_DataStream_Destruct(stream), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(lastWait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The handle was valid when the wait began, so the answer is ABORTED; INVALID_HANDLE is for
    // calls made after the release.
    EXPECT_EQ(lastWait.get(), KESTREL_RETURN_CODE_ABORTED);
}

TEST_F(Streaming, ForeignAndStaleHandlesTheStreamNodeMapAndEventSources)
{
    Open(kMonoCam);
    Announce(1);
    // Keeps the handles of the first camera, so that they can be tried on another stream and again
    // after their device is gone.
    KESTREL_DATA_STREAM first = stream;
    KESTREL_BUFFER foreign = buffers[0];
    KESTREL_DATA_STREAM_DESCRIPTOR descriptor = nullptr;
    // A second camera's stream.
    KESTREL_INTERFACE iface = OpenInterface("SimGEV0", gigeDevices);
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    // Opened by hand and not with Open, which would overwrite device and stream while the first
    // camera is still needed.
    KESTREL_DEVICE other = nullptr;
    ASSERT_EQ(KESTREL_DeviceDescriptor_OpenDevice(FoundDevice(gigeDevices, kColorCam),
                                                  KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &other),
              KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Device_GetDataStream(other, 0, &descriptor), 0);
    KESTREL_DATA_STREAM second = nullptr;
    ASSERT_EQ(KESTREL_DataStreamDescriptor_OpenDataStream(descriptor, &second), 0);
    // The buffer is alive but belongs to another stream, so it is a wrong argument. After the
    // device is released, the same handle gives INVALID_HANDLE instead.
    EXPECT_EQ(KESTREL_DataStream_QueueBuffer(second, foreign), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_DataStream_RevokeBuffer(second, foreign), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    KESTREL_BUFFER none = nullptr;
    // A buffer of size 0 is refused, and no handle is given out.
    EXPECT_EQ(KESTREL_DataStream_AllocAndAnnounceBuffer(second, 0, nullptr, &none),
              KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    // The device's release takes its stream and buffers with it.
    ASSERT_EQ(KESTREL_Device_Destruct(device), KESTREL_RETURN_CODE_SUCCESS);
    uint64_t size = 0;
    EXPECT_EQ(KESTREL_Buffer_GetSize(foreign, &size), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_DataStream_QueueBuffer(first, foreign), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // Casts give the same module handle every time.
    KESTREL_MODULE module = nullptr;
    KESTREL_MODULE again = nullptr;
    ASSERT_EQ(KESTREL_DataStream_ToModule(second, &module), 0);
    ASSERT_EQ(KESTREL_DataStream_ToModule(second, &again), 0);
    // Unlike GetChunk, where each call makes a new handle that the caller releases.
    EXPECT_EQ(module, again);
    // The stream's own node map, from its module's description.
    KESTREL_NODE_MAP streamMap = nullptr;
    ASSERT_EQ(KESTREL_Module_GetNodeMap(module, 0, &streamMap), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
    const std::string mode = "StreamBufferHandlingMode";
    KESTREL_NODE node = nullptr;
    // The length passed includes the terminating null: 24 characters make 25.
    EXPECT_EQ(KESTREL_NodeMap_FindNode(streamMap, mode.c_str(), mode.size() + 1, &node), KESTREL_RETURN_CODE_SUCCESS);
    // A reconnect event carries no event id.
    KESTREL_EVENT_SUPPORTING_MODULE events = nullptr;
    ASSERT_EQ(KESTREL_Device_ToEventSupportingModule(other, &events), 0);
    KESTREL_EVENT_CONTROLLER controller = nullptr;
    ASSERT_EQ(KESTREL_EventSupportingModule_EnableEvents(events, KESTREL_EVENT_TYPE_CUSTOM_ID, &controller), 0);
    KESTREL_EVENT_CONTROLLER twice = nullptr;
    // A second enable of the same event type is refused while the first controller lives.
    // Destructing that controller frees the type again, as the remote device event test shows.
    EXPECT_NE(KESTREL_EventSupportingModule_EnableEvents(events, KESTREL_EVENT_TYPE_CUSTOM_ID, &twice), 0);
    EXPECT_EQ(twice, nullptr);
    // The disconnect alone is enough to send an event of this type.
    ASSERT_EQ(more.DisconnectDevice(kColorCam), 0);
    KESTREL_EVENT event = nullptr;
    ASSERT_EQ(KESTREL_EventController_WaitForEvent(controller, kWait, &event), 0);
    // The mark 7 shows that the failed query leaves the caller's variable alone.
    uint64_t id = 7;
    EXPECT_EQ(KESTREL_Event_GetID(event, &id), KESTREL_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(id, 7u);
    // Events are enabled on devices only.
    ASSERT_EQ(KESTREL_DataStream_ToEventSupportingModule(second, &events), 0);
    EXPECT_EQ(KESTREL_EventSupportingModule_EnableEvents(events, KESTREL_EVENT_TYPE_REMOTE_DEVICE, &twice),
              KESTREL_RETURN_CODE_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace kestrel_test
