#pragma once
// What one simulated frame looks like in a buffer: the test pattern under the scene
// model, in every pixel layout the cameras offer, and the chunk trailers after it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lysim {

enum class Packing { U8, U16, P10, P12, G40, G24, RGB8, BGR8 };

struct PixelFormatInfo {
    const char* name;
    const char* displayName;
    int64_t code;
    int bits;   // bits per pixel in the buffer
    int depth;  // bits per sample
    Packing packing;
};

// Chunk ids of the payload; the line-info chunk is the maker's.
constexpr uint32_t kChunkIdImage = 0x00000001;
constexpr uint32_t kChunkIdWidth = 0x00000101;
constexpr uint32_t kChunkIdHeight = 0x00000102;
constexpr uint32_t kChunkIdPixelFormat = 0x00000103;
constexpr uint32_t kChunkIdTimestamp = 0x00000104;
constexpr uint32_t kChunkIdFrameId = 0x00000105;
constexpr uint32_t kChunkIdLineInfo = 0x73020405;

// Everything a frame depends on, copied from the camera under the world lock so that
// the frame can be written without it.
struct FrameSettings {
    int64_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    bool reverseX = false, reverseY = false;
    PixelFormatInfo format{};
    int sensor = 0;                         // SimSensor
    double gain[3] = {1.0, 1.0, 1.0};       // linear factor per colour (red, green, blue); mono uses green
    bool bigEndian = false;                 // byte order of chunk values and trailers
    bool chunkMode = false;                 // the payload is chunk data: the image is its first chunk
    bool chunkOnly = false;                 // ... and no image is announced: payload type 4
    std::vector<uint32_t> chunks;           // further chunks in payload order
    uint16_t lineFirst = 0, lineCount = 0;  // line-info chunk values; count 0: the whole image
};

struct ChunkEntry {
    uint64_t id;
    size_t offset;
    size_t length;
};

struct FrameLayout {
    size_t imageBytes = 0;
    size_t payloadBytes = 0;
};

struct FrameResult {
    size_t filled = 0;
    size_t deliveredHeight = 0;
    bool imagePresent = false;
    bool hasChunks = false;
    std::vector<ChunkEntry> chunks;
};

size_t ChunkDataLength(uint32_t id);
FrameLayout LayoutOf(const FrameSettings& s);

// The 8-bit pattern value at a sensor position: a diagonal ramp that moves one pixel
// per frame.
inline uint32_t PatternValue(int64_t sensorX, int64_t sensorY, uint64_t frameId)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(sensorX + sensorY) + frameId) & 0xFF);
}

// Writes the frame into dst. An incomplete frame carries only its first `incompleteLines`
// lines (half of them when negative) and no chunks; capacity below the payload truncates the
// data.
FrameResult WriteFrame(const FrameSettings& s, uint64_t frameId, uint64_t timestampNs, bool incomplete,
                       int32_t incompleteLines, uint8_t* dst, size_t capacity);

}  // namespace lysim
