// Where the image of a camera buffer lies, from the values the camera reported. The
// camera's values are checked before anything is read: they may be wrong.
#pragma once

#include <cstdint>

namespace kestrel::ipl::detail {

struct LineInfo {
    uint64_t lineCount = 0;
    uint64_t firstLine = 0;
};

// The line-info chunk: a uint16 line count at byte 2 and a uint16 first line at byte 6,
// host byte order.
LineInfo ReadLineInfo(const void* data, uint64_t size);

struct ImageRegion {
    uint64_t offset = 0;  // from the buffer's base
    uint64_t size = 0;
    uint64_t height = 0;
};

// lineInfo may be null: the whole image. The lines it names start where the rows before
// them end, by width and pixel format: the buffer may hold more than the image.
ImageRegion RegionOfImage(uint64_t bufferSize, uint64_t imageOffset, uint32_t code, uint64_t width, uint64_t height,
                          const LineInfo* lineInfo);

// Bytes of the rows before `line`; refused where that line starts inside a byte or a
// packing group.
uint64_t LineStart(uint32_t code, uint64_t width, uint64_t line);

// width times height, refused when it overflows or either is 0.
uint64_t PixelCount(uint64_t width, uint64_t height);

// A dimension read from a chunk node must be positive.
uint64_t ChunkDimension(int64_t value, const char* nodeName);

}  // namespace kestrel::ipl::detail
