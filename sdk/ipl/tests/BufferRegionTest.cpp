#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "BufferRegion.h"
#include "kestrel/core/Exceptions.h"

namespace {

using namespace kestrel::ipl::detail;

std::vector<uint8_t> LineInfoChunk(uint16_t lineCount, uint16_t firstLine)
{
    std::vector<uint8_t> bytes(8, 0xEE);
    std::memcpy(bytes.data() + 2, &lineCount, 2);
    std::memcpy(bytes.data() + 6, &firstLine, 2);
    return bytes;
}

TEST(BufferRegion, LineInfoIsReadFromItsOwnBytesOnly)
{
    const auto chunk = LineInfoChunk(300, 12);
    const LineInfo info = ReadLineInfo(chunk.data(), chunk.size());
    EXPECT_EQ(info.lineCount, 300u);
    EXPECT_EQ(info.firstLine, 12u);
    // A camera that sends less than the two values: nothing past the chunk is read.
    for (uint64_t size : {0u, 1u, 6u, 7u}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(ReadLineInfo(chunk.data(), size), kestrel::core::InvalidCastException);
    }
    EXPECT_THROW(ReadLineInfo(nullptr, 8), kestrel::core::InvalidCastException);
}

constexpr uint32_t kMono8 = 0x01080001u;

TEST(BufferRegion, WholeImageAndLineRangesInsideTheBuffer)
{
    // 10 lines of 100 bytes after a 16-byte offset.
    const ImageRegion whole = RegionOfImage(1016, 16, kMono8, 100, 10, nullptr);
    EXPECT_EQ(whole.offset, 16u);
    EXPECT_EQ(whole.size, 1000u);
    EXPECT_EQ(whole.height, 10u);

    const LineInfo lines{4, 6};
    const ImageRegion part = RegionOfImage(1000, 0, kMono8, 100, 10, &lines);
    EXPECT_EQ(part.offset, 600u);
    EXPECT_EQ(part.size, 400u);
    EXPECT_EQ(part.height, 4u);

    const LineInfo all{10, 0};
    EXPECT_EQ(RegionOfImage(1000, 0, kMono8, 100, 10, &all).size, 1000u);
}

// A line starts after the rows before it, whatever else the buffer holds behind the image
// (a larger buffer, chunks): bytes per row from the layouts, 8, 16, 24 bits per pixel, bit
// streams of 10 and 12 bits, and groups of 4 pixels in 5 bytes and 2 pixels in 3 bytes.
TEST(BufferRegion, LinesStartAfterTheRowsBeforeThem)
{
    const struct {
        const char* what;
        uint32_t code;
        uint64_t bufferSize, width, height, firstLine, offset;
    } rows[] = {
        {"Mono8 in a buffer twice the image", kMono8, 2 * 64 * 64, 64, 64, 10, 10 * 64},
        {"Mono8 line 100 in a buffer twice the image", kMono8, 2 * 640 * 200, 640, 200, 100, 100 * 640},
        {"Mono8 with chunks behind the image", kMono8, 64 * 64 + 200, 64, 64, 63, 63 * 64},
        {"Mono12", 0x01100005u, 4 * 10 * 8, 10, 8, 3, 3 * 20},
        {"RGB8", 0x02180014u, 3 * 10 * 8 + 40, 10, 8, 5, 5 * 30},
        {"Mono10p, 7.5 bytes a row", 0x010A0046u, 100, 6, 8, 2, 15},
        {"Mono12p, 4.5 bytes a row", 0x010C0047u, 100, 3, 8, 4, 18},
        {"Mono10g40, groups across rows", 0x4000000Fu, 100, 6, 8, 2, 15},
        {"Mono12g24, groups across rows", 0x4000001Fu, 100, 3, 8, 2, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const LineInfo lines{1, row.firstLine};
        const ImageRegion region = RegionOfImage(row.bufferSize, 0, row.code, row.width, row.height, &lines);
        EXPECT_EQ(region.offset, row.offset);
        EXPECT_EQ(region.size, row.bufferSize - row.offset);
        EXPECT_EQ(region.height, 1u);
    }
    // A line whose first pixel shares its byte or group with the line before.
    const struct {
        uint32_t code;
        uint64_t width, firstLine;
    } inside[] = {{0x010A0046u, 6, 1}, {0x010C0047u, 3, 1}, {0x4000000Fu, 6, 1}, {0x4000001Fu, 3, 3}};
    for (const auto& row : inside) {
        SCOPED_TRACE(row.code);
        const LineInfo lines{1, row.firstLine};
        EXPECT_THROW(RegionOfImage(100, 0, row.code, row.width, 8, &lines), kestrel::core::InvalidCastException);
    }
}

// The camera's values would place the image outside the buffer or divide by zero.
TEST(BufferRegion, ValuesOutsideTheBufferAreRefused)
{
    const LineInfo pastEnd{5, 6};
    const LineInfo firstPastEnd{1, 10};
    const LineInfo noLines{0, 0};
    const LineInfo wrapping{0xFFFF, 0xFFFF};
    const struct {
        const char* what;
        uint64_t size, imageOffset, height;
        const LineInfo* lines;
    } rows[] = {
        {"first line plus count beyond the height", 1000, 0, 10, &pastEnd},
        {"first line beyond the height", 1000, 0, 10, &firstPastEnd},
        {"no lines", 1000, 0, 10, &noLines},
        {"16-bit values far beyond", 1000, 0, 10, &wrapping},
        {"image offset beyond the buffer", 1000, 1001, 10, nullptr},
        {"image offset beyond the buffer with lines", 1000, 1001, 10, &noLines},
        {"height 0 without lines", 1000, 0, 0, nullptr},
        {"height 0 with lines", 1000, 0, 0, &pastEnd},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(RegionOfImage(row.size, row.imageOffset, kMono8, 100, row.height, row.lines),
                     kestrel::core::InvalidCastException);
    }
    // Line offset and image offset together beyond the buffer.
    const LineInfo lastLine{1, 9};
    EXPECT_THROW(RegionOfImage(1000, 950, kMono8, 100, 10, &lastLine), kestrel::core::InvalidCastException);
    EXPECT_EQ(RegionOfImage(1000, 100, kMono8, 100, 10, &lastLine).offset, 100u + 900u);
    // A width whose rows before the line would not fit in 64 bits.
    const uint64_t huge = std::numeric_limits<uint64_t>::max() / 2;
    EXPECT_THROW(RegionOfImage(1000, 0, kMono8, huge, 10, &lastLine), kestrel::core::InvalidCastException);
}

TEST(BufferRegion, PixelCountsThatOverflowOrAreEmptyAreRefused)
{
    EXPECT_EQ(PixelCount(2448, 2048), 2448u * 2048u);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(PixelCount(max, 1), max);
    EXPECT_THROW(PixelCount(uint64_t{1} << 32, uint64_t{1} << 32), kestrel::core::InvalidCastException);
    EXPECT_THROW(PixelCount(max, 2), kestrel::core::InvalidCastException);
    EXPECT_THROW(PixelCount(0, 10), kestrel::core::InvalidCastException);
    EXPECT_THROW(PixelCount(10, 0), kestrel::core::InvalidCastException);

    EXPECT_EQ(ChunkDimension(640, "ChunkWidth"), 640u);
    EXPECT_THROW(ChunkDimension(0, "ChunkWidth"), kestrel::core::InvalidCastException);
    EXPECT_THROW(ChunkDimension(-1, "ChunkHeight"), kestrel::core::InvalidCastException);
}

}  // namespace
