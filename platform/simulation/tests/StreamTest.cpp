// Streams and events of the simulated cameras, through GenTL only: buffers, queues,
// the frame generator and its test pattern, chunks, remote-device and reconnect events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "Features.h"
#include "Producer.h"
#include "testing/MemoryInUse.h"

namespace {

using namespace lysim_test;

constexpr uint64_t kWait = 3000;  // ms; only reached when something is broken

// Plain handles with no destructor to close them: a test that opens the same camera once per table
// row calls DevClose on dev at the end of each pass.
struct Camera {
    std::string id;
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE remote = nullptr;
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE newBuffer = nullptr;
    // Built after the remote port is known, hence the pointer rather than a direct member.
    std::unique_ptr<Features> features;
    // In announcing order, so buffers[i] carries the user pointer 0x100 + i. Buffers a test
    // announces itself are not listed here.
    std::vector<BUFFER_HANDLE> buffers;
};

// The documented test pattern: an 8-bit diagonal ramp moved by the frame id, widened
// to 12 bits by replicating its upper bits and cut to the format's depth.
uint32_t Expected(int64_t x, int64_t y, uint64_t frameId, int depth)
{
    // The mask makes the ramp repeat every 256 steps along x, y or the frame id. Pixel (3, 2) of
    // frame 1 gives 3 + 2 + 1 = 6, and so does any pixel whose sum is 262.
    const uint32_t p = static_cast<uint32_t>((static_cast<uint64_t>(x + y) + frameId) & 0xFF);
    // For p = 200 the 12-bit value is 3200 | 12 = 3212, which is 803 at 10 bits and 200 again at 8
    // bits. At depth 8 the result is p itself, because the replicated bits are shifted out.
    return ((p << 4) | (p >> 4)) >> (12 - depth);
}

// Unpacks sample `index` of a row as the layouts are documented, independently of
// the producer's packer.
uint32_t Sample(const std::string& format, const uint8_t* row, size_t index)
{
    // Formats are told apart by their suffix, so the Mono and BayerRG variants of a layout share
    // one branch. "Mono10p" does not end with "10", so the order of the tests below does not
    // matter.
    auto endsWith = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return format.size() >= n && format.compare(format.size() - n, n, tail) == 0;
    };
    // Samples are packed back to back, lowest bit first, and may cross byte borders. Sample 1 of a
    // 10-bit row covers bits 10 to 19: the upper six bits of byte 1 and the lower four of byte 2.
    if (endsWith("10p") || endsWith("12p")) {
        const int bits = endsWith("10p") ? 10 : 12;
        uint32_t v = 0;
        for (int b = 0; b < bits; ++b) {
            const size_t bit = index * bits + b;
            v |= ((row[bit / 8] >> (bit % 8)) & 1u) << b;
        }
        return v;
    }
    if (endsWith("g40QVR")) {
        // Four samples share five bytes: one byte each for their upper eight bits, then a byte
        // with the four low pairs. Sample 6 is in the group at byte 5 and is made of g[2] and bits
        // 4 and 5 of g[4].
        const uint8_t* g = row + index / 4 * 5;
        return (uint32_t{g[index % 4]} << 2) | ((g[4] >> (2 * (index % 4))) & 3u);
    }
    if (endsWith("g24QVR")) {
        // Two samples share three bytes, the third holding both low nibbles. Sample 3 is in the
        // group at byte 3 and is made of g[1] and the upper nibble of g[2].
        const uint8_t* g = row + index / 2 * 3;
        return (uint32_t{g[index % 2]} << 4) | ((g[2] >> (4 * (index % 2))) & 15u);
    }
    // Unpacked formats take two bytes per sample, the low byte first, with the value in the lower
    // bits.
    if (endsWith("10") || endsWith("12"))
        return row[2 * index] | (uint32_t{row[2 * index + 1]} << 8);
    // What is left has one byte per sample. For RGB8 and BGR8 the caller counts channels as
    // samples, so pixel x starts at index 3 * x.
    return row[index];
}

// Shared steps of the tests. The usual order is Open, then the features that change the image or
// payload size, then Announce, Start and Next: Announce sizes its buffers from the payload size of
// that moment.
class SimStream : public WorldTest {
protected:
    // Opens a camera at the smallest image, with its stream and new-buffer event.
    std::unique_ptr<Camera> Open(const char* id, bool unthrottled = true)
    {
        auto c = std::make_unique<Camera>();
        c->id = id;
        const std::string name = id;
        // The mono camera is reached through the u3v interface, any other id through gev. The
        // checks in this function are EXPECTs because gtest's ASSERT macros need a function
        // returning void, so a failed open does not stop here.
        EXPECT_EQ(p.IFOpenDevice(name == kMono ? u3v : gev, id, DEVICE_ACCESS_CONTROL, &c->dev), GC_ERR_SUCCESS);
        EXPECT_EQ(p.DevGetPort(c->dev, &c->remote), GC_ERR_SUCCESS);
        c->features = std::make_unique<Features>(c->remote);
        EXPECT_EQ(c->features->Set("Width", 64), GC_ERR_SUCCESS);
        EXPECT_EQ(c->features->Set("Height", 64), GC_ERR_SUCCESS);
        EXPECT_EQ(p.DevOpenDataStream(c->dev, "Stream0", &c->ds), GC_ERR_SUCCESS);
        EXPECT_EQ(p.GCRegisterEvent(c->ds, EVENT_NEW_BUFFER, &c->newBuffer), GC_ERR_SUCCESS);
        // Set by camera id rather than by handle. Tests that need many frames quickly keep the
        // default; the disconnect test passes false.
        EXPECT_EQ(p.SimCtl_SetUnthrottled(id, unthrottled ? 1 : 0), GC_ERR_SUCCESS);
        return c;
    }

    // Asks the stream anew at each call, so the answer follows the features set so far. For 64 x
    // 64 pixels it is 4096 bytes in Mono8 and 5120 in Mono10p.
    size_t PayloadSize(const Camera& c)
    {
        size_t size = 0, n = sizeof size;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(p.DSGetInfo(c.ds, STREAM_INFO_PAYLOAD_SIZE, &type, &size, &n), GC_ERR_SUCCESS);
        return size;
    }

    // With queue false the buffers are announced but idle, which the queue test uses as its
    // starting point. A failed ASSERT leaves this helper but not the calling test.
    void Announce(Camera& c, int count, bool queue = true)
    {
        const size_t size = PayloadSize(c);
        for (int i = 0; i < count; ++i) {
            // The user pointer is a recognisable number that is never dereferenced; the revoke
            // test expects 0x101 back for the second buffer.
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(p.DSAllocAndAnnounceBuffer(c.ds, size, reinterpret_cast<void*>(uintptr_t(0x100 + i)), &b),
                      GC_ERR_SUCCESS);
            if (queue) {
                ASSERT_EQ(p.DSQueueBuffer(c.ds, b), GC_ERR_SUCCESS);
            }
            c.buffers.push_back(b);
        }
    }

    // The stream starts before the camera, so it is already accepting when frame 1 is sent. Tests
    // rely on this when they expect the first delivered buffer to have frame id 1.
    void Start(Camera& c, uint64_t count = GENTL_INFINITE)
    {
        ASSERT_EQ(p.DSStartAcquisition(c.ds, ACQ_START_FLAGS_DEFAULT, count), GC_ERR_SUCCESS);
        ASSERT_EQ(c.features->Execute("AcquisitionStart"), GC_ERR_SUCCESS);
    }

    // Returns the wait's status unchecked, since many tests expect a timeout, an abort or an I/O
    // error. The event data starts zeroed, so out becomes null when the wait writes nothing.
    GC_ERROR Next(Camera& c, BUFFER_HANDLE* out, uint64_t timeout = kWait)
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        const GC_ERROR status = p.EventGetData(c.newBuffer, &data, &size, timeout);
        *out = data.BufferHandle;
        return status;
    }

    // Takes what is still delivered (at most all buffers) and returns how the wait after it ends.
    GC_ERROR Drain(Camera& c)
    {
        GC_ERROR status = GC_ERR_SUCCESS;
        BUFFER_HANDLE b = nullptr;
        // One wait more than there are buffers: none is queued again here, so with four buffers at
        // most four waits can succeed and the fifth has to report the end. If it succeeds as well,
        // the caller sees GC_ERR_SUCCESS and its check fails.
        for (size_t i = 0; i <= c.buffers.size() && status == GC_ERR_SUCCESS; ++i)
            status = Next(c, &b);
        return status;
    }

    // Checks the reported data type as well as the status, and prints the command number on a
    // mismatch. T has to match the size of the info, such as bool8_t for BOOL8, because value is
    // also the buffer handed over.
    template <class T>
    T Info(const Camera& c, BUFFER_HANDLE b, BUFFER_INFO_CMD cmd, INFO_DATATYPE expectedType)
    {
        T value{};
        size_t size = sizeof value;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(p.DSGetBufferInfo(c.ds, b, cmd, &type, &value, &size), GC_ERR_SUCCESS) << cmd;
        EXPECT_EQ(type, expectedType) << cmd;
        return value;
    }
    // Like Info, for the whole stream, but without checking the type. Tests also poll it in loops
    // to watch the counters while frames run.
    template <class T>
    T StreamInfo(const Camera& c, STREAM_INFO_CMD cmd)
    {
        T value{};
        size_t size = sizeof value;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(p.DSGetInfo(c.ds, cmd, &type, &value, &size), GC_ERR_SUCCESS) << cmd;
        return value;
    }
    // Tests find row y at this address plus y times the bytes per row, as the rows follow each
    // other without padding.
    const uint8_t* Base(const Camera& c, BUFFER_HANDLE b)
    {
        return static_cast<const uint8_t*>(Info<void*>(c, b, BUFFER_INFO_BASE, INFO_DATATYPE_PTR));
    }

    // Two calls: a null array asks for the number of chunks, then an array of that length is
    // filled. A buffer without chunks gives an empty vector and skips the second call.
    std::vector<SINGLE_CHUNK_DATA> Chunks(const Camera& c, BUFFER_HANDLE b)
    {
        size_t n = 0;
        EXPECT_EQ(p.DSGetBufferChunkData(c.ds, b, nullptr, &n), GC_ERR_SUCCESS);
        std::vector<SINGLE_CHUNK_DATA> chunks(n);
        if (n > 0) {
            EXPECT_EQ(p.DSGetBufferChunkData(c.ds, b, chunks.data(), &n), GC_ERR_SUCCESS);
        }
        return chunks;
    }
};

// Builds the value from its least significant byte up, taking bytes from the far end when they are
// big-endian. The bytes 12 34 give 0x1234 big-endian and 0x3412 little-endian. The length may be
// at most 8.
uint64_t ReadInt(const uint8_t* at, size_t length, bool bigEndian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i)
        v |= uint64_t{at[bigEndian ? length - 1 - i : i]} << (8 * i);
    return v;
}

// Runs each format through a whole session, from opening the camera to closing it, and compares
// infos and pixels with the two independent helpers above.
TEST_F(SimStream, EveryPixelFormatCarriesTheTestPattern)
{
    struct Row {
        const char* camera;
        const char* format;
        int depth;
        // Includes the packing: 64 samples take 64 * 10 / 8 = 80 bytes at 10 bits packed, 96 at 12
        // bits packed, 128 in two-byte containers and 192 with three channels.
        size_t bytesPerRow;  // of a 64-pixel row
        int channels;
    };
    const Row rows[] = {
        {kMono, "Mono8", 8, 64, 1},
        {kMono, "Mono10", 10, 128, 1},
        {kMono, "Mono12", 12, 128, 1},
        {kMono, "Mono10p", 10, 80, 1},
        {kMono, "Mono12p", 12, 96, 1},
        {kMono, "Mono10g40QVR", 10, 80, 1},
        {kMono, "Mono12g24QVR", 12, 96, 1},
        {kColour, "Mono8", 8, 64, 1},
        {kColour, "BayerRG8", 8, 64, 1},
        {kColour, "BayerRG10", 10, 128, 1},
        {kColour, "BayerRG12", 12, 128, 1},
        {kColour, "BayerRG10p", 10, 80, 1},
        {kColour, "BayerRG12p", 12, 96, 1},
        {kColour, "BayerRG10g40QVR", 10, 80, 1},
        {kColour, "BayerRG12g24QVR", 12, 96, 1},
        {kColour, "RGB8", 8, 192, 3},
        {kColour, "BGR8", 8, 192, 3},
    };
    // The x values cover all four positions in a group of the 10-bit packed layout (0, 1, 2 and 3
    // modulo 4) and both of the 12-bit one. (63, 63) is the last pixel, so a wrong row length
    // shows there.
    const std::pair<int64_t, int64_t> pixels[] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}, {17, 40}, {63, 63}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.camera) + " " + row.format);
        auto c = Open(row.camera);
        ASSERT_EQ(c->features->Set("PixelFormat", row.format), GC_ERR_SUCCESS);
        EXPECT_EQ(PayloadSize(*c), row.bytesPerRow * 64);
        // As many buffers as frames examined: the first three frames each find a free buffer
        // however late the test fetches them, so the ids 1, 2 and 3 come without a gap.
        Announce(*c, 3);
        Start(*c);
        uint64_t lastStamp = 0;
        for (uint64_t frame = 1; frame <= 3; ++frame) {
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
            EXPECT_EQ(Info<uint64_t>(*c, b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), frame);
            const uint64_t stamp = Info<uint64_t>(*c, b, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64);
            // Timestamps must grow strictly, and as lastStamp begins at 0 the first one must not
            // be zero.
            EXPECT_GT(stamp, lastStamp);
            // Both timestamp infos must agree, so the device's tick is one nanosecond.
            EXPECT_EQ(Info<uint64_t>(*c, b, BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64), stamp);
            lastStamp = stamp;
            EXPECT_EQ(Info<uint64_t>(*c, b, BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64),
                      static_cast<uint64_t>(c->features->EntryValue("PixelFormat", row.format)));
            EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET), 64u);
            EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET), 64u);
            EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET), row.bytesPerRow * 64);
            EXPECT_TRUE(Info<bool8_t>(*c, b, BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8));
            EXPECT_FALSE(Info<bool8_t>(*c, b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8));
            EXPECT_FALSE(Info<bool8_t>(*c, b, BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8));
            EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET), size_t{PAYLOAD_TYPE_IMAGE});
            const uint8_t* data = Base(*c, b);
            for (const auto& [x, y] : pixels) {
                const uint8_t* line = data + static_cast<size_t>(y) * row.bytesPerRow;
                // No colour cast is set in this test, so each channel of a pixel has the same
                // value. Channel 2 of pixel (17, 40) is sample 53 of its line and reads 17 + 40 +
                // 1 = 58 in frame 1.
                for (int ch = 0; ch < row.channels; ++ch)
                    EXPECT_EQ(Sample(row.format, line, static_cast<size_t>(x * row.channels + ch)),
                              Expected(x, y, frame, row.depth))
                        << x << "," << y << " channel " << ch;
            }
            ASSERT_EQ(p.DSQueueBuffer(c->ds, b), GC_ERR_SUCCESS);
        }
        EXPECT_EQ(p.DSStopAcquisition(c->ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Later rows open the same camera again with control access, so this handle has to be gone
        // first.
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// Images taller than the pattern's period of 256 lines, upright and flipped.
TEST_F(SimStream, TallImagesKeepThePatternOnEveryLine)
{
    struct Row {
        const char* camera;
        const char* format;
        int depth;
        size_t bytesPerRow;
        int64_t height;
        bool reverseY;
    };
    const Row rows[] = {{kMono, "Mono8", 8, 64, 600, false},
                        {kMono, "Mono10p", 10, 80, 1200, true},
                        {kColour, "BayerRG12g24QVR", 12, 96, 700, true},
                        {kColour, "RGB8", 8, 192, 514, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + " height " + std::to_string(row.height));
        auto c = Open(row.camera);
        ASSERT_EQ(c->features->Set("PixelFormat", row.format), GC_ERR_SUCCESS);
        // Replaces the height of 64 set by Open. It has to come before Announce, or the buffers
        // would be sized for the small image.
        ASSERT_EQ(c->features->Set("Height", row.height), GC_ERR_SUCCESS);
        // Written in either case, so that a row does not depend on what the row before left in the
        // camera.
        ASSERT_EQ(c->features->Set("ReverseY", row.reverseY ? 1 : 0), GC_ERR_SUCCESS);
        Announce(*c, 2);
        Start(*c);
        for (uint64_t frame = 1; frame <= 2; ++frame) {
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
            const uint8_t* data = Base(*c, b);
            for (int64_t y :
                 {int64_t{0}, int64_t{255}, int64_t{256}, int64_t{257}, int64_t{511}, int64_t{512}, row.height - 1}) {
                const int64_t sensorY = row.reverseY ? row.height - 1 - y : y;
                for (int64_t x : {0, 1, 6, 63}) {
                    // 192 bytes per row marks RGB8 in this table; of its three channels the first
                    // is compared.
                    const size_t index = static_cast<size_t>(x) * (row.bytesPerRow == 192 ? 3 : 1);
                    EXPECT_EQ(Sample(row.format, data + static_cast<size_t>(y) * row.bytesPerRow, index),
                              Expected(x, sensorY, frame, row.depth))
                        << x << "," << y;
                }
            }
            ASSERT_EQ(p.DSQueueBuffer(c->ds, b), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// Region, mirroring and the scene model: exposure and gain scale the brightness, the
// scene's colour cast shows in the channels in the format's order.
TEST_F(SimStream, SceneAndRegionShapeTheImage)
{
    // Expected values follow from the 12-bit pattern, scaled by exposure / 10000, by 10^(gain /
    // 20) and by the channel's cast, then cut to 8 bits. Twice the exposure gives 96 * 2 = 192, or
    // 12; a cast of 0.5 gives 48, or 3. At 10 s the factor is 1000 and the value saturates at
    // 4095, or 255.
    struct Row {
        const char* format;
        double exposure, gain;  // us, dB
        // Factors for red, green and blue in this order, whatever the format. BGR8 therefore
        // expects the same numbers as RGB8 in reverse.
        double cast[3];
        bool reverseX;
        int64_t offsetX;
        // Expected channel values at pixel (3, 2) of frame 1, in buffer order.
        std::vector<uint32_t> expected;
    };
    // Pixel (3, 2) of frame 1 sees pattern value 6 (12 bits: 96), or 8 + 6 = 14 (224)
    // with offset 8, or 60 + 2 + 1 = 63 (1011) mirrored on 64 columns.
    const Row rows[] = {
        {"Mono8", 10000, 0, {1, 1, 1}, false, 0, {6}},
        {"Mono8", 20000, 0, {1, 1, 1}, false, 0, {12}},
        {"Mono8", 10000, 20 * std::log10(4.0), {1, 1, 1}, false, 0, {24}},
        {"Mono8", 10000, 0, {1, 1, 1}, false, 8, {14}},
        {"Mono8", 10000, 0, {1, 1, 1}, true, 0, {63}},
        {"RGB8", 10000, 0, {2, 1, 0.5}, false, 0, {12, 6, 3}},
        {"BGR8", 10000, 0, {2, 1, 0.5}, false, 0, {3, 6, 12}},
        {"Mono8", 10000000, 0, {1, 1, 1}, false, 0, {255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + " exposure " + std::to_string(row.exposure) + " gain " +
                     std::to_string(row.gain) + " offset " + std::to_string(row.offsetX));
        // The colour camera serves the Mono8 rows too, as it offers all three formats of the
        // table.
        auto c = Open(kColour);
        Features& f = *c->features;
        ASSERT_EQ(f.Set("PixelFormat", row.format), GC_ERR_SUCCESS);
        ASSERT_EQ(f.SetFloat("ExposureTime", row.exposure), GC_ERR_SUCCESS);
        // The selector decides which gain the next write reaches, so it has to be set first.
        ASSERT_EQ(f.Set("GainSelector", "All"), GC_ERR_SUCCESS);
        ASSERT_EQ(f.SetFloat("Gain", row.gain), GC_ERR_SUCCESS);
        ASSERT_EQ(f.Set("OffsetX", row.offsetX), GC_ERR_SUCCESS);
        ASSERT_EQ(f.Set("ReverseX", row.reverseX ? 1 : 0), GC_ERR_SUCCESS);
        // Set before the start so that it already applies to frame 1, and set for each row so that
        // no cast is carried over.
        ASSERT_EQ(p.SimCtl_SetScene(kColour, 1.0, row.cast[0], row.cast[1], row.cast[2]), GC_ERR_SUCCESS);
        // A single buffer is enough: frame 1 takes it and keeps it, since later frames find the
        // input queue empty.
        Announce(*c, 1);
        Start(*c);
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
        const size_t channels = row.expected.size();
        // Two lines of 64 pixels and three pixels further: byte 131 with one channel, byte 393
        // with three.
        const uint8_t* pixel = Base(*c, b) + 2 * 64 * channels + 3 * channels;
        for (size_t ch = 0; ch < channels; ++ch)
            EXPECT_EQ(pixel[ch], row.expected[ch]) << "channel " << ch;
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// On a Bayer sensor each site takes its colour's cast and colour gains.
TEST_F(SimStream, BayerSitesFollowTheirColoursGainAndCast)
{
    // The factors act on the 12-bit values before the cut to 8 bits. Doubled red is 1558 * 2 =
    // 3116, or 194; halved blue is 1590 / 2 = 795, or 49. In the last row a blue gain of 2 meets a
    // blue cast of 0.25, which again makes one half.
    struct Row {
        const char* selector;
        double gain;
        double cast[3];
        uint8_t expected[4];  // R (0,0), G (1,0), G (0,1), B (1,1)
    };
    // With OffsetX 96, frame 1 shows pattern values 97, 98, 98 and 99 (12 bits: 1558, 1574, 1574, 1590).
    const Row rows[] = {{"All", 0, {1, 1, 1}, {97, 98, 98, 99}},
                        {"All", 0, {2, 1, 0.5}, {194, 98, 98, 49}},
                        {"DigitalRed", 20 * std::log10(2.0), {1, 1, 1}, {194, 98, 98, 99}},
                        {"AnalogBlue", 20 * std::log10(0.5 * 4), {1, 1, 0.25}, {97, 98, 98, 49}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.selector) + " " + std::to_string(row.gain));
        auto c = Open(kColour);
        // An even offset keeps the colour layout, so the image still begins at a red site. It also
        // lifts the pattern to values near 100, where doubling does not saturate and halving stays
        // well above zero.
        ASSERT_EQ(c->features->Set("OffsetX", 96), GC_ERR_SUCCESS);
        // Gains persist with the camera: clear those of the rows before.
        for (const char* selector : {"All", "DigitalRed", "AnalogBlue"}) {
            ASSERT_EQ(c->features->Set("GainSelector", selector), GC_ERR_SUCCESS);
            ASSERT_EQ(c->features->SetFloat("Gain", 0.0), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(c->features->Set("GainSelector", row.selector), GC_ERR_SUCCESS);
        ASSERT_EQ(c->features->SetFloat("Gain", row.gain), GC_ERR_SUCCESS);
        ASSERT_EQ(p.SimCtl_SetScene(kColour, 1.0, row.cast[0], row.cast[1], row.cast[2]), GC_ERR_SUCCESS);
        Announce(*c, 1);
        Start(*c);
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
        const uint8_t* data = Base(*c, b);
        // The upper left 2 x 2 block, with one byte per pixel and 64 bytes per line. PixelFormat
        // is not set in this test, so these offsets rely on the camera starting in an 8-bit Bayer
        // format.
        const uint8_t sites[4] = {data[0], data[1], data[64], data[65]};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sites[i], row.expected[i]) << "site " << i;
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// Frames can be limited at either end. When the camera stops by itself the stream keeps grabbing
// and a further wait times out; when the stream reaches its own count it stops grabbing and the
// wait is aborted.
TEST_F(SimStream, AcquisitionModesAndStreamCountsLimitTheFrames)
{
    struct Row {
        const char* mode;
        // The Continuous row sets 1 and still expects two frames, so the count must not matter in
        // that mode.
        int64_t frameCount;
        uint64_t toAcquire;  // of the stream
        uint64_t frames;
        GC_ERROR after;  // the wait after the last frame
        bool grabbing;   // the stream afterwards
    };
    for (const Row& row : {Row{"SingleFrame", 1, GENTL_INFINITE, 1, GC_ERR_TIMEOUT, true},
                           Row{"MultiFrame", 3, GENTL_INFINITE, 3, GC_ERR_TIMEOUT, true},
                           Row{"Continuous", 1, 2, 2, GC_ERR_ABORT, false}}) {
        SCOPED_TRACE(row.mode);
        auto c = Open(kMono);
        ASSERT_EQ(c->features->Set("AcquisitionMode", row.mode), GC_ERR_SUCCESS);
        ASSERT_EQ(c->features->Set("AcquisitionFrameCount", row.frameCount), GC_ERR_SUCCESS);
        // More buffers than the frames of any row, so a missing buffer cannot be what ends the
        // delivery.
        Announce(*c, 5);
        Start(*c, row.toAcquire);
        for (uint64_t i = 1; i <= row.frames; ++i) {
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
            EXPECT_EQ(Info<uint64_t>(*c, b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), i);
        }
        BUFFER_HANDLE b = nullptr;
        EXPECT_EQ(Next(*c, &b, 150), row.after);
        EXPECT_EQ(StreamInfo<bool8_t>(*c, STREAM_INFO_IS_GRABBING) != 0, row.grabbing);
        EXPECT_EQ(StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_DELIVERED), row.frames);
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// With the default handling mode, frames that find no free buffer are dropped and counted, while
// the ones already filled stay in place.
TEST_F(SimStream, AnEmptyInputQueueCountsUnderrunsAndLeavesFrameIdGaps)
{
    auto c = Open(kMono);
    Announce(*c, 2);
    Start(*c);
    // Nothing is fetched meanwhile, so the two buffers fill up and the next frame is lost. The
    // loop gives up after about two seconds, and the assertion after it then reports the failure.
    for (int i = 0; i < 2000 && StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_UNDERRUN) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_UNDERRUN), 0u);
    EXPECT_EQ(StreamInfo<size_t>(*c, STREAM_INFO_NUM_AWAIT_DELIVERY), 2u);
    EXPECT_EQ(StreamInfo<size_t>(*c, STREAM_INFO_NUM_QUEUED), 0u);
    BUFFER_HANDLE first = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(Next(*c, &first), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(*c, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<uint64_t>(*c, first, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), 1u);
    EXPECT_EQ(Info<uint64_t>(*c, second, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), 2u);
    // The second buffer stays with the test, so the next frame can only land in this one. That is
    // what makes third equal to first below.
    ASSERT_EQ(p.DSQueueBuffer(c->ds, first), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(*c, &third), GC_ERR_SUCCESS);
    EXPECT_EQ(third, first);
    // The lost frames kept their ids.
    EXPECT_GT(Info<uint64_t>(*c, third, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), 3u);
}

TEST_F(SimStream, BufferHandlingModesDecideWhatWaitsForDelivery)
{
    struct Row {
        const char* mode;
        // Filled buffers awaiting delivery once the run has ended, out of three announced.
        size_t waiting;
        bool underruns;
        bool oldestKept;  // the first delivered frame is frame 1
    };
    for (const Row& row : {Row{"OldestFirst", 3, true, true}, Row{"OldestFirstOverwrite", 3, false, false},
                           Row{"NewestOnly", 1, false, false}}) {
        SCOPED_TRACE(row.mode);
        auto c = Open(kMono);
        // The stream has features of its own, reached through the data stream handle instead of
        // the remote port. The mode is chosen before the start.
        Features stream(c->ds);
        ASSERT_EQ(stream.Set("StreamBufferHandlingMode", row.mode), GC_ERR_SUCCESS);
        Announce(*c, 3);
        Start(*c);
        // Two ends for two kinds of mode. OldestFirst starts no new buffer once its three are
        // full, so its underruns reach 20; the overwriting modes keep starting buffers. After 20
        // starts with three buffers, frame 1 is bound to have been overwritten.
        for (int i = 0; i < 2000 && StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_STARTED) < 20 &&
                        StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_UNDERRUN) < 20;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The camera stops before the counters are read, so they no longer move between the
        // checks.
        ASSERT_EQ(c->features->Execute("AcquisitionStop"), GC_ERR_SUCCESS);
        ASSERT_EQ(p.DSStopAcquisition(c->ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(StreamInfo<size_t>(*c, STREAM_INFO_NUM_AWAIT_DELIVERY), row.waiting);
        EXPECT_EQ(StreamInfo<uint64_t>(*c, STREAM_INFO_NUM_UNDERRUN) > 0, row.underruns);
        uint64_t previous = 0;
        // Buffers filled before the stop can still be fetched after it. They come in the order
        // they were taken, so the ids rise in the overwriting modes too.
        for (size_t i = 0; i < row.waiting; ++i) {
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
            const uint64_t id = Info<uint64_t>(*c, b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
            if (i == 0) {
                EXPECT_EQ(id == 1, row.oldestKept) << id;
            }
            EXPECT_GT(id, previous);
            previous = id;
        }
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// The script makes the first frame incomplete and leaves the second whole. An incomplete frame
// reports half of its lines and carries no chunks, although chunk mode is on.
TEST_F(SimStream, ScriptedIncompleteFramesAndTransferStatus)
{
    auto c = Open(kColour);
    ASSERT_EQ(c->features->Set("ChunkModeActive", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(p.SimCtl_SetIncompleteFrames(kColour, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(p.SimCtl_SetTransferStatus(kColour, 0, 26), GC_ERR_SUCCESS);
    Announce(*c, 2);
    Start(*c);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
    EXPECT_TRUE(Info<bool8_t>(*c, b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8));
    EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET), 32u);
    // 32 of 64 lines at one byte per pixel: the filled size counts what arrived, not the size of
    // the buffer.
    EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET), 32u * 64u);
    EXPECT_FALSE(Info<bool8_t>(*c, b, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8));
    EXPECT_TRUE(Chunks(*c, b).empty());
    // Infos 1000 and 1001 answer with the two numbers scripted above, in that order.
    EXPECT_EQ(Info<uint16_t>(*c, b, 1000, INFO_DATATYPE_UINT16), 0u);
    EXPECT_EQ(Info<uint16_t>(*c, b, 1001, INFO_DATATYPE_UINT16), 26u);
    size_t size = 0;
    INFO_DATATYPE type = 0;
    // A null buffer asks for type and size alone: two bytes, as the type is UINT16 until the
    // format is changed below. The loop there starts from this type.
    EXPECT_EQ(p.DSGetBufferInfo(c->ds, b, 1001, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 2u);
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
    EXPECT_FALSE(Info<bool8_t>(*c, b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8));
    EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET), 64u);

    // The status infos can answer in another type and size, as a faulty producer might.
    ASSERT_EQ(p.SimCtl_SetTransferStatusFormat(kColour, INFO_DATATYPE_UINT64, 1), GC_ERR_SUCCESS);
    // Frames written before the change still answer the old way; one of the next does not.
    for (int i = 0; i < 20 && type != INFO_DATATYPE_UINT64; ++i) {
        // The first buffer is never queued again, so this one goes round alone and each pass
        // brings a frame that was filled after the previous one was examined.
        ASSERT_EQ(p.DSQueueBuffer(c->ds, b), GC_ERR_SUCCESS);
        ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
        size = 0;
        ASSERT_EQ(p.DSGetBufferInfo(c->ds, b, 1001, &type, nullptr, &size), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(type, INFO_DATATYPE_UINT64);
    EXPECT_EQ(size, 1u);
}

// Triggers count one frame each while the camera acquires with the software source. In other
// states they are accepted but without effect.
TEST_F(SimStream, SoftwareTriggersSendOneFrameEach)
{
    auto c = Open(kMono);
    Features& f = *c->features;
    ASSERT_EQ(f.Set("TriggerSelector", "FrameStart"), GC_ERR_SUCCESS);
    ASSERT_EQ(f.Set("TriggerMode", "On"), GC_ERR_SUCCESS);
    ASSERT_EQ(f.Set("TriggerSource", "Software"), GC_ERR_SUCCESS);
    ASSERT_EQ(f.Execute("TriggerSoftware"), GC_ERR_SUCCESS);  // before the start: ignored
    Announce(*c, 4);
    Start(*c);
    BUFFER_HANDLE b = nullptr;
    // The trigger given before the start must not be remembered. The same follows from the ids
    // below, which begin at 1.
    EXPECT_EQ(Next(*c, &b, 30), GC_ERR_TIMEOUT);
    ASSERT_EQ(f.Execute("TriggerSoftware"), GC_ERR_SUCCESS);
    // Two triggers in direct succession: neither may be lost or merged with the other.
    ASSERT_EQ(f.Execute("TriggerSoftware"), GC_ERR_SUCCESS);
    for (uint64_t id = 1; id <= 2; ++id) {
        ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
        EXPECT_EQ(Info<uint64_t>(*c, b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), id);
    }
    EXPECT_EQ(Next(*c, &b, 30), GC_ERR_TIMEOUT);
    // A hardware line never fires.
    ASSERT_EQ(f.Set("TriggerSource", "Line0"), GC_ERR_SUCCESS);
    ASSERT_EQ(f.Execute("TriggerSoftware"), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(*c, &b, 30), GC_ERR_TIMEOUT);
    // Every execution counts, also those the camera ignored.
    uint64_t count = 0;
    ASSERT_EQ(p.SimCtl_GetCommandCount(kMono, "TriggerSoftware", &count), GC_ERR_SUCCESS);
    // One before the start, two that sent frames and one while the source was Line0.
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(p.SimCtl_GetCommandCount(kMono, "DeviceReset", &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(p.SimCtl_GetCommandCount(kMono, "TriggerSoftware", nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.SimCtl_GetCommandCount("NoSuchCamera", "TriggerSoftware", &count), GC_ERR_INVALID_ID);
}

// Run on both cameras because their chunk trailers differ in byte order: big-endian for the colour
// camera, little-endian for the mono one.
TEST_F(SimStream, ChunkFramesCarryTheLineInfoInTheDocumentedLayout)
{
    for (const char* camera : {kColour, kMono}) {
        SCOPED_TRACE(camera);
        const bool big = std::string(camera) == kColour;
        auto c = Open(camera);
        Features& f = *c->features;
        ASSERT_EQ(f.Set("ChunkModeActive", 1), GC_ERR_SUCCESS);
        // ChunkEnable acts on the chunk that ChunkSelector names, so each chunk takes this pair of
        // writes, in this order.
        for (const char* chunk : {"Width", "FrameID", "LineInfo"}) {
            ASSERT_EQ(f.Set("ChunkSelector", chunk), GC_ERR_SUCCESS);
            ASSERT_EQ(f.Set("ChunkEnable", 1), GC_ERR_SUCCESS);
        }
        // The first number is the line the info starts at, the second the number of lines; both
        // are read back from the chunk below.
        ASSERT_EQ(p.SimCtl_SetLineInfo(camera, 8, 16), GC_ERR_SUCCESS);
        const size_t payload = PayloadSize(*c);
        // Each chunk adds eight bytes of trailer to its data, the image included: 4096 + 8, 4 + 8
        // for Width, 8 + 8 for FrameID and 8 + 8 for LineInfo, 4148 in all. Chunk settings have to
        // be made before this size is used for the buffers.
        EXPECT_EQ(payload, 64u * 64u + 8 + (4 + 8) + (8 + 8) + (8 + 8));
        Announce(*c, 1);
        Start(*c);
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
        EXPECT_TRUE(Info<bool8_t>(*c, b, BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8));
        EXPECT_TRUE(Info<bool8_t>(*c, b, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8));
        EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET), payload);
        EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET), 0u);
        const auto chunks = Chunks(*c, b);
        ASSERT_EQ(chunks.size(), 4u);
        const uint64_t ids[] = {0x00000001, 0x00000101, 0x00000105, 0x73020405};
        const uint8_t* data = Base(*c, b);
        // The data start at bytes 0, 4104, 4116 and 4132. Width, for example, has its value at
        // 4104 to 4107, its id at 4108 and its length at 4112, and FrameID follows at 4116.
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(chunks[i].ChunkID, ids[i]);
            // Each chunk's data is followed by its id and length, in the device's byte order.
            const uint8_t* trailer = data + chunks[i].ChunkOffset + chunks[i].ChunkLength;
            EXPECT_EQ(ReadInt(trailer, 4, big), ids[i]);
            EXPECT_EQ(ReadInt(trailer + 4, 4, big), chunks[i].ChunkLength);
        }
        EXPECT_EQ(chunks[0].ChunkOffset, 0);
        EXPECT_EQ(chunks[0].ChunkLength, 64u * 64u);
        EXPECT_EQ(ReadInt(data + chunks[1].ChunkOffset, 4, big), 64u);
        EXPECT_EQ(ReadInt(data + chunks[2].ChunkOffset, 8, big), 1u);
        uint16_t count = 0, first = 0;
        // The two fields of the line info are copied in the host's byte order for both cameras,
        // unlike Width and FrameID, which follow the device.
        std::memcpy(&count, data + chunks[3].ChunkOffset + 2, 2);
        std::memcpy(&first, data + chunks[3].ChunkOffset + 6, 2);
        EXPECT_EQ(count, 16u);
        EXPECT_EQ(first, 8u);
        // The last chunk's data and trailer must end exactly at the payload size: 4132 + 8 + 8 =
        // 4148.
        EXPECT_EQ(static_cast<size_t>(chunks[3].ChunkOffset) + 8 + 8, payload);
        // An array too small for the list reports the count.
        SINGLE_CHUNK_DATA one[1];
        // Counts array elements, not bytes: the room on input, the number of chunks on output.
        size_t n = 1;
        EXPECT_EQ(p.DSGetBufferChunkData(c->ds, b, one, &n), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(n, 4u);
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// In this variant the buffer claims no image, yet the pixels are there as chunk 0. Width, height
// and pixel format have to be read from the chunks that follow it.
TEST_F(SimStream, ChunkOnlyVariantSendsThePixelsAsTheFirstChunk)
{
    // Scripted before the camera is opened, so the device comes up in this form.
    ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, SIM_VARIANT_CHUNK_ONLY), GC_ERR_SUCCESS);
    auto c = Open(kMono);
    ASSERT_EQ(c->features->Set("PixelFormat", "Mono10p"), GC_ERR_SUCCESS);
    Announce(*c, 1);
    Start(*c);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
    EXPECT_FALSE(Info<bool8_t>(*c, b, BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8));
    EXPECT_EQ(Info<size_t>(*c, b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET), size_t{PAYLOAD_TYPE_CHUNK_DATA});
    const auto chunks = Chunks(*c, b);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].ChunkID, 0x00000001u);
    EXPECT_EQ(chunks[0].ChunkLength, 80u * 64u);
    const uint8_t* data = Base(*c, b);
    EXPECT_EQ(Sample("Mono10p", data + 80 * 5, 7), Expected(7, 5, 1, 10));
    const uint64_t values[] = {64, 64, static_cast<uint64_t>(c->features->EntryValue("PixelFormat", "Mono10p"))};
    // Ids 0x101 to 0x103 belong to width, height and pixel format, so chunk i is compared with
    // values[i - 1]. The test enabled none of them: they come with the variant.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(chunks[i].ChunkID, 0x00000100u + i);
        EXPECT_EQ(ReadInt(data + chunks[i].ChunkOffset, 4, false), values[i - 1]);
    }
    // The chunk nodes read from these ports.
    for (const char* port :
         {"<ChunkID>00000101</ChunkID>", "<ChunkID>00000102</ChunkID>", "<ChunkID>00000103</ChunkID>"})
        EXPECT_NE(c->features->Xml().find(port), std::string::npos) << port;
}

// The same checks on a 16-byte big-endian header and a 12-byte little-endian one. Both have the
// event id at byte 2 and an eight-byte timestamp as the last part of the header.
TEST_F(SimStream, RemoteDeviceEventsInBothTransportLayouts)
{
    struct Row {
        const char* camera;
        size_t header;
    };
    for (const Row& row : {Row{kColour, 16}, Row{kMono, 12}}) {
        SCOPED_TRACE(row.camera);
        // Hides the interface handle of the same name that Open uses. Inside this test it means
        // the GigE layout.
        const bool gev = row.header == 16;
        auto c = Open(row.camera);
        const uint8_t payload[] = {0x0A, 0x0B, 0x0C, 0x0D};
        // Without a registered event there is nobody to deliver to, and the call says so instead
        // of queueing.
        EXPECT_EQ(p.SimCtl_FireEvent(row.camera, EVENT_REMOTE_DEVICE, 0x9006, payload, 4), GC_ERR_NOT_AVAILABLE);
        EVENT_HANDLE ev = nullptr;
        ASSERT_EQ(p.GCRegisterEvent(c->dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
        EVENT_HANDLE again = nullptr;
        EXPECT_EQ(p.GCRegisterEvent(c->dev, EVENT_REMOTE_DEVICE, &again), GC_ERR_RESOURCE_IN_USE);
        size_t maxSize = 0, n = sizeof maxSize;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.EventGetInfo(ev, EVENT_SIZE_MAX, &type, &maxSize, &n), GC_ERR_SUCCESS);
        ASSERT_EQ(p.SimCtl_FireEvent(row.camera, EVENT_REMOTE_DEVICE, 0x9006, payload, 4), GC_ERR_SUCCESS);

        // Sized by what the event itself reports as its maximum, so the later and longer
        // ExposureEnd event fits as well.
        std::vector<uint8_t> data(maxSize);
        size_t size = 3;  // too small: the event stays queued
        // The failed call still reports the size needed, 20 or 16 bytes, and the next call with a
        // larger array gets the same event.
        EXPECT_EQ(p.EventGetData(ev, data.data(), &size, kWait), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, row.header + 4);
        size = data.size();
        ASSERT_EQ(p.EventGetData(ev, data.data(), &size, kWait), GC_ERR_SUCCESS);
        ASSERT_EQ(size, row.header + 4);
        EXPECT_EQ(ReadInt(&data[2], 2, gev), 0x9006u);
        EXPECT_NE(ReadInt(&data[gev ? 8 : 4], 8, gev), 0u);
        EXPECT_EQ(0, std::memcmp(&data[row.header], payload, 4));

        char id[16] = {};
        n = sizeof id;
        ASSERT_EQ(p.EventGetDataInfo(ev, data.data(), size, EVENT_DATA_ID, &type, id, &n), GC_ERR_SUCCESS);
        // The id as text is plain hexadecimal digits without a prefix.
        EXPECT_STREQ(id, "9006");
        uint8_t value[8] = {};
        n = sizeof value;
        ASSERT_EQ(p.EventGetDataInfo(ev, data.data(), size, EVENT_DATA_VALUE, &type, value, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
        // On return n is the length of the data behind the header, not the eight bytes offered.
        EXPECT_EQ(n, 4u);

        // The camera's own ExposureEnd event carries the frame id, in the GigE header too.
        ASSERT_EQ(c->features->Set("EventSelector", "ExposureEnd"), GC_ERR_SUCCESS);
        ASSERT_EQ(c->features->Set("EventNotification", "On"), GC_ERR_SUCCESS);
        // A single frame gives a single ExposureEnd event. Further frames would add events to the
        // queue and upset the count of two checked below.
        ASSERT_EQ(c->features->Set("AcquisitionMode", "SingleFrame"), GC_ERR_SUCCESS);
        Announce(*c, 1);
        Start(*c);
        size = data.size();
        ASSERT_EQ(p.EventGetData(ev, data.data(), &size, kWait), GC_ERR_SUCCESS);
        ASSERT_EQ(size, row.header + 8);
        EXPECT_EQ(ReadInt(&data[2], 2, gev), 0x9002u);
        EXPECT_EQ(ReadInt(&data[row.header], 8, gev), 1u);
        if (gev) {
            // Bytes 6 and 7 of the larger header repeat the frame id in 16 bits; the smaller
            // header has no such field.
            EXPECT_EQ(ReadInt(&data[6], 2, true), 1u);
        }
        // Queued events are counted and can be flushed.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(p.SimCtl_FireEvent(row.camera, EVENT_REMOTE_DEVICE, 0x9010, nullptr, 0), GC_ERR_SUCCESS);
        size_t queued = 0;
        n = sizeof queued;
        ASSERT_EQ(p.EventGetInfo(ev, EVENT_NUM_IN_QUEUE, &type, &queued, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(queued, 2u);
        ASSERT_EQ(p.EventFlush(ev), GC_ERR_SUCCESS);
        size = data.size();
        EXPECT_EQ(p.EventGetData(ev, data.data(), &size, 10), GC_ERR_TIMEOUT);
        EXPECT_EQ(p.GCUnregisterEvent(c->dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
        // Unregistering ends the life of the event handle, so even a wait of zero is refused
        // rather than timed out.
        EXPECT_EQ(p.EventGetData(ev, data.data(), &size, 0), GC_ERR_INVALID_HANDLE);
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// Payloads as a faulty device sends them: shorter than the header, or with any header.
TEST_F(SimStream, RemoteEventPayloadsGoOutAsGiven)
{
    for (const char* camera : {kColour, kMono}) {
        SCOPED_TRACE(camera);
        // Compares pointers, which is enough here because camera takes its value from kColour
        // itself.
        const bool gev = camera == kColour;
        auto c = Open(camera);
        const uint8_t payload[] = {0x00, 0x00, 0x12, 0x34, 0x05, 0x06};
        EXPECT_EQ(p.SimCtl_FireRemoteEventPayload(camera, payload, sizeof payload), GC_ERR_NOT_AVAILABLE);
        EVENT_HANDLE ev = nullptr;
        ASSERT_EQ(p.GCRegisterEvent(c->dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
        // One byte above the limit of 272, which is also the size of the array that receives the
        // accepted payload below.
        std::vector<uint8_t> tooLong(273);
        EXPECT_EQ(p.SimCtl_FireRemoteEventPayload(camera, tooLong.data(), tooLong.size()), GC_ERR_INVALID_PARAMETER);

        ASSERT_EQ(p.SimCtl_FireRemoteEventPayload(camera, payload, sizeof payload), GC_ERR_SUCCESS);
        std::vector<uint8_t> data(272);
        size_t size = data.size();
        ASSERT_EQ(p.EventGetData(ev, data.data(), &size, kWait), GC_ERR_SUCCESS);
        ASSERT_EQ(size, sizeof payload);
        EXPECT_EQ(0, std::memcmp(data.data(), payload, sizeof payload));
        // The id is in the first four bytes; the data needs the whole header.
        uint64_t id = 0;
        size_t n = sizeof id;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.EventGetDataInfo(ev, data.data(), size, EVENT_DATA_NUMID, &type, &id, &n), GC_ERR_SUCCESS);
        // Bytes 2 and 3 are 12 34, read in the camera's own byte order. The bytes before and after
        // them do not enter the id.
        EXPECT_EQ(id, gev ? 0x1234u : 0x3412u);
        uint8_t value[8] = {};
        n = sizeof value;
        // Six bytes are less than either header, so there is no point at which the data could
        // begin.
        EXPECT_EQ(p.EventGetDataInfo(ev, data.data(), size, EVENT_DATA_VALUE, &type, value, &n),
                  GC_ERR_INVALID_PARAMETER);
        n = sizeof id;
        // With three bytes the id itself is cut off, so it cannot be read either.
        EXPECT_EQ(p.EventGetDataInfo(ev, data.data(), 3, EVENT_DATA_NUMID, &type, &id, &n), GC_ERR_INVALID_PARAMETER);
        ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    }
}

// The refusal is specific to remote-device events: the handle stays usable for the other event the
// device offers.
TEST_F(SimStream, DevicesOfTheVariantRefuseRemoteEvents)
{
    ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, SIM_VARIANT_NO_REMOTE_EVENTS), GC_ERR_SUCCESS);
    auto c = Open(kMono);
    EVENT_HANDLE ev = nullptr;
    EXPECT_EQ(p.GCRegisterEvent(c->dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_NOT_AVAILABLE);
    // The reconnect event is still there.
    EXPECT_EQ(p.GCRegisterEvent(c->dev, 1000, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
}

// Follows one handle through loss, return and reset. The stream stays started throughout the loss
// and return, while the camera has to be started again.
TEST_F(SimStream, DisconnectAndReconnectSendReconnectEventsAndStopTheFrames)
{
    auto c = Open(kMono, false);
    ASSERT_EQ(c->features->SetFloat("ExposureTime", 1000), GC_ERR_SUCCESS);
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(p.GCRegisterEvent(c->dev, 1000, &ev), GC_ERR_SUCCESS);
    Announce(*c, 4);
    Start(*c);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);

    // Returns the state, 0 for lost and 1 for back, and stores the eight-byte timestamp that
    // precedes it. A failed wait or a size other than 10 gives -1, which matches neither expected
    // state.
    auto reconnectState = [&](uint64_t* stamp) -> int {
        uint8_t raw[64] = {};
        size_t size = sizeof raw;
        if (p.EventGetData(ev, raw, &size, kWait) != GC_ERR_SUCCESS || size != 10)
            return -1;
        std::memcpy(stamp, raw, 8);
        uint16_t state = 0;
        std::memcpy(&state, raw + 8, 2);
        return state;
    };
    ASSERT_EQ(p.SimCtl_DisconnectDevice(kMono), GC_ERR_SUCCESS);
    uint64_t stamp = 0;
    EXPECT_EQ(reconnectState(&stamp), 0);
    EXPECT_NE(stamp, 0u);
    uint8_t byte = 0;
    size_t size = 1;
    // Register access fails while the device is away, although the port handle itself is still the
    // one obtained at the start.
    EXPECT_EQ(p.GCReadPort(c->remote, 0x00100000, &byte, &size), GC_ERR_IO);
    // What was filled before the loss is still delivered; then waits fail.
    EXPECT_EQ(Drain(*c), GC_ERR_IO);
    // The loss does not stop the acquisition engine on the host side, which is why no second
    // DSStartAcquisition follows below.
    EXPECT_TRUE(StreamInfo<bool8_t>(*c, STREAM_INFO_IS_GRABBING));

    ASSERT_EQ(p.SimCtl_ReconnectDevice(kMono), GC_ERR_SUCCESS);
    uint64_t later = 0;
    EXPECT_EQ(reconnectState(&later), 1);
    // Timestamps keep rising across the loss, so the two events can be ordered by them.
    EXPECT_GT(later, stamp);
    // The camera stopped with the loss and streams again once started.
    EXPECT_EQ(Next(*c, &b, 50), GC_ERR_TIMEOUT);
    // The buffers that were drained were never queued again. Without this flush the restarted
    // camera would find no buffer to fill.
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(c->features->Execute("AcquisitionStart"), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);

    // Scripted reconnect payloads go out as given.
    const uint8_t shortRaw[] = {1, 2, 3};
    ASSERT_EQ(p.SimCtl_FireEvent(kMono, 1000, 0, shortRaw, sizeof shortRaw), GC_ERR_SUCCESS);
    uint8_t raw[16] = {};
    size = sizeof raw;
    ASSERT_EQ(p.EventGetData(ev, raw, &size, kWait), GC_ERR_SUCCESS);
    // Three bytes instead of the usual ten: the length is passed on and not padded.
    EXPECT_EQ(size, 3u);

    // A device reset leaves this handle's stream without its device.
    ASSERT_EQ(c->features->Execute("DeviceReset"), GC_ERR_SUCCESS);
    EXPECT_EQ(Drain(*c), GC_ERR_IO);
}

// Every way a wait can end without data: none of them may hang.
TEST_F(SimStream, KillsStopsAndClosesEndWaits)
{
    auto c = Open(kMono);
    Announce(*c, 2);
    // Only the stream is started, not the camera, so no frame can end a wait in this test by
    // accident.
    ASSERT_EQ(p.DSStartAcquisition(c->ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    BUFFER_HANDLE b = nullptr;
    // The camera does not acquire: nothing comes.
    EXPECT_EQ(Next(*c, &b, 20), GC_ERR_TIMEOUT);

    // A kill before the wait stays pending and ends the next wait, once.
    ASSERT_EQ(p.EventKill(c->newBuffer), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(*c, &b, GENTL_INFINITE), GC_ERR_ABORT);
    EXPECT_EQ(Next(*c, &b, 20), GC_ERR_TIMEOUT);

    auto waitInThread = [&](EVENT_HANDLE ev) {
        // The launch policy matters: a deferred task would not begin to wait before get() is
        // called. The handle is captured by value because the parameter is gone by the time the
        // thread runs.
        return std::async(std::launch::async, [&, ev] {
            uint8_t data[512];
            size_t size = sizeof data;
            return p.EventGetData(ev, data, &size, GENTL_INFINITE);
        });
    };
    // Gives the thread time to enter its wait. If it comes late for a kill the result is the same,
    // as a pending kill ends the next wait too.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };

    // A kill during a wait.
    auto killed = waitInThread(c->newBuffer);
    settle();
    ASSERT_EQ(p.EventKill(c->newBuffer), GC_ERR_SUCCESS);
    // Bounded, so that a wait that does not end is reported here instead of blocking in get().
    ASSERT_EQ(killed.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_EQ(killed.get(), GC_ERR_ABORT);

    // A stop during a wait, and a wait that starts after the stop.
    auto stopped = waitInThread(c->newBuffer);
    settle();
    ASSERT_EQ(p.DSStopAcquisition(c->ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
    ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), GC_ERR_ABORT);
    // After the stop an endless wait returns at once: with nothing left to deliver and no
    // acquisition running, it could never be satisfied.
    EXPECT_EQ(Next(*c, &b, GENTL_INFINITE), GC_ERR_ABORT);

    // Device events: a pending kill, then a close during the wait.
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(p.GCRegisterEvent(c->dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.EventKill(ev), GC_ERR_SUCCESS);
    uint8_t data[512];
    size_t size = sizeof data;
    EXPECT_EQ(p.EventGetData(ev, data, &size, GENTL_INFINITE), GC_ERR_ABORT);
    size = sizeof data;
    EXPECT_EQ(p.EventGetData(ev, data, &size, 10), GC_ERR_TIMEOUT);
    // Acquisition has to run again, or the stream's wait would be aborted by the earlier stop and
    // show nothing about the close.
    ASSERT_EQ(p.DSStartAcquisition(c->ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    auto deviceWait = waitInThread(ev);
    auto streamWait = waitInThread(c->newBuffer);
    settle();
    ASSERT_EQ(p.DevClose(c->dev), GC_ERR_SUCCESS);
    ASSERT_EQ(deviceWait.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    ASSERT_EQ(streamWait.wait_for(std::chrono::milliseconds(kWait)), std::future_status::ready);
    EXPECT_EQ(deviceWait.get(), GC_ERR_ABORT);
    EXPECT_EQ(streamWait.get(), GC_ERR_ABORT);
    // The close took the event with it, so the old handle is refused.
    EXPECT_EQ(p.EventKill(ev), GC_ERR_INVALID_HANDLE);
}

// Moves three buffers through the states idle, queued and awaiting delivery by flushes alone,
// without acquiring. Revoking, consumer memory and the size protocol follow on the same stream.
TEST_F(SimStream, QueuesFlushesAndRevokesFollowTheBufferStates)
{
    auto c = Open(kMono);
    Announce(*c, 3, false);
    // The pair is buffers queued for filling and buffers awaiting delivery. What is missing from
    // the three announced is idle.
    auto counts = [&] {
        return std::make_pair(StreamInfo<size_t>(*c, STREAM_INFO_NUM_QUEUED),
                              StreamInfo<size_t>(*c, STREAM_INFO_NUM_AWAIT_DELIVERY));
    };
    using Counts = std::pair<size_t, size_t>;
    EXPECT_EQ(StreamInfo<size_t>(*c, STREAM_INFO_NUM_ANNOUNCED), 3u);
    ASSERT_EQ(p.DSQueueBuffer(c->ds, c->buffers[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(p.DSQueueBuffer(c->ds, c->buffers[0]), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(counts(), Counts(1, 0));
    // Takes just the two idle buffers; the one queued already stays where it is.
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(3, 0));
    // A queued buffer cannot be revoked. The revoke further down succeeds because the discard has
    // made the buffers idle.
    EXPECT_EQ(p.DSRevokeBuffer(c->ds, c->buffers[1], nullptr, nullptr), GC_ERR_BUSY);
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(0, 3));
    // Discarding empties the queue but keeps the buffers announced, so the next flush can pick
    // them up again.
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(0, 0));
    // Flushing the new-buffer event discards what waits for delivery, too.
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    size_t inQueue = 0, n = sizeof inQueue;
    INFO_DATATYPE infoType = 0;
    ASSERT_EQ(p.EventGetInfo(c->newBuffer, EVENT_NUM_IN_QUEUE, &infoType, &inQueue, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(inQueue, 3u);
    ASSERT_EQ(p.EventFlush(c->newBuffer), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(0, 0));
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(3, 0));
    ASSERT_EQ(p.DSFlushQueue(c->ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    EXPECT_EQ(counts(), Counts(0, 0));
    EXPECT_EQ(p.DSFlushQueue(c->ds, 77), GC_ERR_INVALID_PARAMETER);

    // Preset to a value that is not null, so the null expected after the call shows that the
    // producer wrote it.
    void* memory = reinterpret_cast<void*>(1);
    void* user = nullptr;
    ASSERT_EQ(p.DSRevokeBuffer(c->ds, c->buffers[1], &memory, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(memory, nullptr);  // the producer's own memory
    EXPECT_EQ(user, reinterpret_cast<void*>(0x101));
    EXPECT_EQ(p.DSRevokeBuffer(c->ds, c->buffers[1], nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    BUFFER_HANDLE second = nullptr;
    // Indices close up after a revoke: the third buffer moves to index 1, and index 2 no longer
    // exists.
    ASSERT_EQ(p.DSGetBufferID(c->ds, 1, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(second, c->buffers[2]);
    EXPECT_EQ(p.DSGetBufferID(c->ds, 2, &second), GC_ERR_INVALID_INDEX);

    // Consumer memory is announced and handed back as it was.
    std::vector<uint8_t> own(PayloadSize(*c));
    BUFFER_HANDLE mine = nullptr;
    ASSERT_EQ(p.DSAnnounceBuffer(c->ds, own.data(), own.size(), nullptr, &mine), GC_ERR_SUCCESS);
    EXPECT_EQ(p.DSAnnounceBuffer(c->ds, own.data(), own.size(), nullptr, &mine), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(p.DSQueueBuffer(c->ds, mine), GC_ERR_SUCCESS);
    EXPECT_EQ(p.DSStartAcquisition(c->ds, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
    // The earlier buffers are idle after the discard, so frame 1 can only go into the consumer's
    // buffer.
    Start(*c);
    EXPECT_EQ(p.DSStartAcquisition(c->ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(Next(*c, &b), GC_ERR_SUCCESS);
    EXPECT_EQ(b, mine);
    EXPECT_EQ(Base(*c, b), own.data());
    // The pixels are written straight into the consumer's memory: byte 131 is pixel (3, 2) and
    // reads 6.
    EXPECT_EQ(own[64 * 2 + 3], Expected(3, 2, 1, 8));
    ASSERT_EQ(p.DSStopAcquisition(c->ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSRevokeBuffer(c->ds, mine, &memory, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(memory, own.data());

    // The size protocol of buffer infos, and stale handles.
    size_t size = 0;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(p.DSGetBufferInfo(c->ds, c->buffers[0], BUFFER_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    // Three characters and the terminating zero.
    EXPECT_EQ(size, 4u);  // "U3V"
    char text[2];
    size = sizeof text;
    EXPECT_EQ(p.DSGetBufferInfo(c->ds, c->buffers[0], BUFFER_INFO_TLTYPE, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(p.DSGetBufferInfo(c->ds, c->buffers[0], 4242, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    // The buffer was revoked above, so its handle is refused before the size of text matters.
    EXPECT_EQ(p.DSGetBufferInfo(c->ds, mine, BUFFER_INFO_SIZE, &type, text, &size), GC_ERR_INVALID_HANDLE);
}

// A consumer that changes the payload size revokes its buffers and announces new ones at
// every start: the producer's memory of a revoked buffer goes with it, not with the stream.
TEST_F(SimStream, RevokedBuffersGiveTheirMemoryBack)
{
    auto c = Open(kMono);
    constexpr int kBuffers = 10;
    constexpr size_t kLarger = 1 << 20;
    size_t first = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        // Alternates between 1 MiB and 512 KiB, so that memory cannot simply be kept and reused at
        // one fixed size.
        const size_t size = cycle % 2 == 0 ? kLarger : kLarger / 2;
        std::vector<BUFFER_HANDLE> buffers(kBuffers);
        for (BUFFER_HANDLE& b : buffers) {
            ASSERT_EQ(p.DSAllocAndAnnounceBuffer(c->ds, size, nullptr, &b), GC_ERR_SUCCESS);
        }
        for (BUFFER_HANDLE b : buffers) {
            ASSERT_EQ(p.DSRevokeBuffer(c->ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
        }
        // The baseline is taken after one full cycle, so what the producer allocates once and
        // keeps does not count as growth.
        if (cycle == 0) {
            first = testsupport::heapInUse();
        }
    }
    const size_t last = testsupport::heapInUse();
    // If revoked buffers kept their memory, the 19 later cycles would add 140 MiB. The allowance
    // of 3 MiB is far below that, yet leaves room for small unrelated allocations.
    EXPECT_LT(last, first + 3 * kLarger) << "in use after the first cycle " << first << " bytes, after the last "
                                         << last;
}

}  // namespace
