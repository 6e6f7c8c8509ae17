/*
 * Grabs frames from a simulated camera, turns the buffers into images with ImageFromBuffer and
 * compares the pixels with the test pattern the simulation draws. A test opens a camera, sets
 * pixel format and chunks, then calls GrabOne, whose buffer goes through ImageFromBuffer and,
 * where the format is not plain Mono8, through an ImageConverter to 8 bits. PatternMismatches
 * recomputes the expected value from column, line and frame id, so a wrong row offset shows up as
 * a count above 0. Settings stay on the open camera between grabs, so their order within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "StreamingCamera.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageFromBuffer.h"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;
namespace ipl = kestrel::ipl;

constexpr const char* kMonoCamera = "QVR24050002";
constexpr const char* kColourCamera = "QVR24050001";
constexpr uint32_t kMono8 = 0x01080001u;
constexpr uint32_t kRGB8 = 0x02180014u;

class ImageFromBufferTest : public StreamingCameraTest {
protected:
    // One frame in the camera's current settings, on fresh buffers of `payloads` times its
    // payload size.
    std::shared_ptr<Buffer> GrabOne(uint64_t payloads = 1)
    {
        // Buffers of an earlier grab may have the wrong size for the current settings, so they are
        // discarded and revoked before new ones are announced.
        stream->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
        stream->RevokeAllBuffers();
        // PayloadSize is read at the time of the call, so pixel format and chunks must be set
        // before GrabOne.
        const auto size = static_cast<uint64_t>(Integer("PayloadSize")) * payloads;
        for (int i = 0; i < 2; ++i) {
            stream->QueueBuffer(stream->AllocAndAnnounceBuffer(size, nullptr));
        }
        // The stream is stopped before the buffer is handed back, so the next GrabOne may revoke
        // and allocate again.
        Start();
        auto buffer = NextBuffer();
        Stop();
        return buffer;
    }

    void SetLineInfo(uint16_t firstLine, uint16_t lineCount)
    {
        // Needs an open device for DeviceId(). The ASSERT leaves this helper alone; the calling
        // test runs on after a failure.
        ASSERT_EQ(SimulatedProducer::Get().Function<PSimCtl_SetLineInfo>("SimCtl_SetLineInfo")(DeviceId().c_str(),
                                                                                               firstLine, lineCount),
                  0);
    }

    void EnableChunk(const char* entry)
    {
        // ChunkEnable acts on the entry ChunkSelector points at, so the selector is written first.
        // Entries enabled earlier stay enabled.
        SetBoolean("ChunkModeActive", true);
        SetEnumeration("ChunkSelector", entry);
        SetBoolean("ChunkEnable", true);
    }
};

// Counts the pixels of an 8-bit image that differ from the pattern by more than
// `tolerance`; `border` pixels along each edge are left out.
size_t PatternMismatches(const ipl::Image& image, uint64_t channels, uint64_t firstLine, uint64_t frameId,
                         uint64_t border, int tolerance)
{
    // Counts channel values, not whole pixels: an RGB pixel wrong in all three channels adds 3.
    size_t mismatches = 0;
    // The border is added to y rather than taken from the unsigned height, which would wrap for an
    // image smaller than the border. With height 64 and border 2, rows 2 to 61 are compared.
    for (uint64_t y = border; y + border < image.Height(); ++y) {
        const uint8_t* row = image.PixelPointer(0, y);
        for (uint64_t x = border; x + border < image.Width(); ++x) {
            for (uint64_t c = 0; c < channels; ++c) {
                // Row 0 of the image is line firstLine of the frame, so the pattern is asked for y
                // + firstLine. All channels are held against the same value.
                const int expected = Pattern(x, y + firstLine, frameId);
                if (std::abs(row[x * channels + c] - expected) > tolerance) {
                    ++mismatches;
                }
            }
        }
    }
    return mismatches;
}

TEST_F(ImageFromBufferTest, EveryPixelFormatOfBothCamerasShowsTheTestPattern)
{
    const ipl::ImageConverter converter;
    for (const char* serial : {kMonoCamera, kColourCamera}) {
        Open(serial);
        // The pattern is computed from image coordinates, which match the frame's own while both
        // offsets are 0.
        ASSERT_EQ(Integer("OffsetX"), 0);
        ASSERT_EQ(Integer("OffsetY"), 0);
        const auto formats = nodeMap->LookupNode<nodes::EnumerationNode>("PixelFormat")->Entries();
        // Keeps the loop below from passing on an empty or shortened list of formats.
        ASSERT_GE(formats.size(), 7u);
        for (const auto& entry : formats) {
            const std::string name = entry->SymbolicValue();
            SCOPED_TRACE(std::string(serial) + " " + name);
            SetEnumeration("PixelFormat", name);
            const auto buffer = GrabOne();
            const ipl::Image image = ipl::ImageFromBuffer(buffer);
            EXPECT_EQ(image.PixelFormat(), static_cast<uint32_t>(entry->Value()));
            EXPECT_EQ(image.Width(), 64u);
            EXPECT_EQ(image.Height(), 64u);

            const bool mono = name.rfind("Mono", 0) == 0;
            const bool bayer = name.rfind("Bayer", 0) == 0;
            // Mono formats are compared in one channel and the others in three. Bayer images leave
            // out 2 pixels along the edges, so 60 x 60 of 64 x 64 are checked, within 1; the other
            // formats must match exactly.
            const ipl::Image converted = converter.Convert(image, mono ? kMono8 : kRGB8);
            // Demosaicing reproduces a ramp exactly away from the edges, up to rounding.
            EXPECT_EQ(PatternMismatches(converted, mono ? 1 : 3, 0, buffer->FrameID(), bayer ? 2 : 0, bayer ? 1 : 0),
                      0u);
        }
        // Let go from the stream up to the device before the next camera is opened. The buffers
        // and images are already gone, as they live inside the inner loop.
        stream.reset();
        nodeMap.reset();
        device.reset();
    }
}

TEST_F(ImageFromBufferTest, TheLineInfoChunkChoosesTheLines)
{
    Open(kMonoCamera);
    // Chunks without line information: the whole image.
    EnableChunk("Width");
    {
        const auto buffer = GrabOne();
        ASSERT_TRUE(buffer->HasChunks());
        const ipl::Image image = ipl::ImageFromBuffer(buffer);
        EXPECT_EQ(image.Height(), 64u);
        EXPECT_EQ(PatternMismatches(image, 1, 0, buffer->FrameID(), 0, 0), 0u);
    }
    // Width stays enabled from above, so the buffer now carries both chunks.
    EnableChunk("LineInfo");
    SetLineInfo(10, 20);
    const auto buffer = GrabOne();
    const ipl::Image image = ipl::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Width(), 64u);
    EXPECT_EQ(image.Height(), 20u);
    EXPECT_EQ(PatternMismatches(image, 1, 10, buffer->FrameID(), 0, 0), 0u);
}

// Where the lines start does not depend on what else the buffer holds: a buffer larger
// than the payload, or every chunk behind the image. The rows are the simulation's pattern
// at the lines named.
TEST_F(ImageFromBufferTest, TheNamedLinesStartAfterTheRowsBeforeThem)
{
    Open(kMonoCamera);
    const struct {
        const char* what;
        const char* format;
        uint64_t payloads;
        bool allChunks;
    } rows[] = {
        {"Mono8, buffer of twice the payload", "Mono8", 2, false},
        {"Mono8, every chunk", "Mono8", 1, true},
        {"Mono12, buffer of three payloads and every chunk", "Mono12", 3, true},
        {"Mono10p, buffer of twice the payload", "Mono10p", 2, false},
    };
    const ipl::ImageConverter converter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetEnumeration("PixelFormat", row.format);
        SetBoolean("ChunkModeActive", true);
        // The camera stays open across the rows, so the entries are switched off as well as on;
        // otherwise the last row would still carry the chunks the third one enabled.
        for (const auto& entry : nodeMap->LookupNode<nodes::EnumerationNode>("ChunkSelector")->Entries()) {
            const std::string name = entry->SymbolicValue();
            if (name != "Image") {
                SetEnumeration("ChunkSelector", name);
                SetBoolean("ChunkEnable", row.allChunks || name == "LineInfo");
            }
        }
        SetLineInfo(40, 20);
        const auto buffer = GrabOne(row.payloads);
        const ipl::Image image = ipl::ImageFromBuffer(buffer);
        EXPECT_EQ(image.Height(), 20u);
        EXPECT_EQ(PatternMismatches(converter.Convert(image, kMono8), 1, 40, buffer->FrameID(), 0, 0), 0u);
    }
}

// The camera's line values would reach past the buffer; nothing of it is read.
TEST_F(ImageFromBufferTest, LineInfoBeyondTheImageIsRefused)
{
    Open(kMonoCamera);
    EnableChunk("LineInfo");
    const struct {
        uint16_t first, count;
    } rows[] = {{60, 10}, {64, 1}, {0xFFFF, 0xFFFF}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + "+" + std::to_string(row.count));
        SetLineInfo(row.first, row.count);
        const auto buffer = GrabOne();
        EXPECT_THROW(ipl::ImageFromBuffer(buffer), InvalidCastException);
    }
}

TEST_F(ImageFromBufferTest, AChunkOnlyFrameIsDescribedByItsChunkNodes)
{
    Update();
    // The variant is set before Open, so the device is already in chunk-only mode when it is
    // opened.
    SimulatedProducer::Get().SetDeviceVariants(kMonoCamera, SIM_VARIANT_CHUNK_ONLY);
    Open(kMonoCamera);
    SetEnumeration("PixelFormat", "Mono12");
    const auto buffer = GrabOne();
    // With no image part in the buffer, format and size have to come from the chunks.
    EXPECT_FALSE(buffer->HasImage());
    EXPECT_EQ(buffer->PayloadType(), KESTREL_PAYLOAD_TYPE_CHUNK_DATA);
    const ipl::Image image = ipl::ImageFromBuffer(buffer);
    EXPECT_EQ(image.PixelFormat(), 0x01100005u);
    EXPECT_EQ(image.Width(), 64u);
    EXPECT_EQ(image.Height(), 64u);
    const ipl::ImageConverter converter;
    EXPECT_EQ(PatternMismatches(converter.Convert(image, kMono8), 1, 0, buffer->FrameID(), 0, 0), 0u);
}

TEST_F(ImageFromBufferTest, AnEmptyBufferIsRefused)
{
    // Needs no camera. A null buffer gives a different exception type from unusable line
    // information.
    EXPECT_THROW(ipl::ImageFromBuffer(nullptr), InvalidArgumentException);
}

}  // namespace
}  // namespace kestrel_core_test
