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

TEST(BufferRegion, WholeImageAndLineRangesInsideTheBuffer)
{
    // 10 lines of 100 bytes after a 16-byte offset, 1016 bytes in all: stride 101.
    const ImageRegion whole = RegionOfImage(1016, 16, 10, nullptr);
    EXPECT_EQ(whole.offset, 16u);
    EXPECT_EQ(whole.size, 1000u);
    EXPECT_EQ(whole.height, 10u);

    const LineInfo lines{4, 6};
    const ImageRegion part = RegionOfImage(1000, 0, 10, &lines);
    EXPECT_EQ(part.offset, 600u);
    EXPECT_EQ(part.size, 400u);
    EXPECT_EQ(part.height, 4u);

    const LineInfo all{10, 0};
    EXPECT_EQ(RegionOfImage(1000, 0, 10, &all).size, 1000u);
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
        EXPECT_THROW(RegionOfImage(row.size, row.imageOffset, row.height, row.lines),
                     kestrel::core::InvalidCastException);
    }
    // Line offset and image offset together beyond the buffer.
    const LineInfo lastLine{1, 9};
    EXPECT_THROW(RegionOfImage(1000, 950, 10, &lastLine), kestrel::core::InvalidCastException);
    EXPECT_EQ(RegionOfImage(1000, 100, 10, &lastLine).offset, 100u + 900u);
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
