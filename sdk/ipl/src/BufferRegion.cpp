/*
 * Works out which bytes of a camera buffer hold the image, and throws InvalidCastException for
 * values that do not fit together. RegionOfImage starts from the image offset and, when line info
 * is given, narrows the region to the named lines with LineStart, which in turn relies on
 * PixelCount. Image memory is not touched here; only ReadLineInfo reads bytes, those of the chunk.
 */
#include "BufferRegion.h"

#include <cstring>
#include <limits>
#include <string>

#include "kestrel/core/Exceptions.h"
#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

namespace detail {

namespace {

[[noreturn]] void Refuse(const std::string& text)
{
    throw kestrel::core::InvalidCastException(text);
}

}  // namespace

LineInfo ReadLineInfo(const void* data, uint64_t size)
{
    if (data == nullptr || size < 8) {
        Refuse("The buffer's line-info chunk holds " + std::to_string(data == nullptr ? 0 : size) +
               " bytes, fewer than 8.");
    }
    // The chunk pointer need not be aligned for uint16_t, hence memcpy; the second field ends at
    // byte 8, which the size check covers.
    uint16_t count = 0;
    uint16_t first = 0;
    std::memcpy(&count, static_cast<const uint8_t*>(data) + 2, sizeof count);
    std::memcpy(&first, static_cast<const uint8_t*>(data) + 6, sizeof first);
    return {count, first};
}

ImageRegion RegionOfImage(uint64_t bufferSize, uint64_t imageOffset, uint32_t code, uint64_t width, uint64_t height,
                          const LineInfo* lineInfo)
{
    if (height == 0) {
        Refuse("The buffer's image has a height of 0.");
    }
    if (imageOffset > bufferSize) {
        Refuse("The buffer's image offset (" + std::to_string(imageOffset) + ") lies beyond its size (" +
               std::to_string(bufferSize) + ").");
    }
    // The offset check above keeps this subtraction from wrapping.
    ImageRegion region{imageOffset, bufferSize - imageOffset, height};
    if (lineInfo == nullptr) {
        return region;
    }
    if (lineInfo->lineCount == 0 || lineInfo->firstLine + lineInfo->lineCount > height) {
        Refuse("The buffer's line-info chunk names " + std::to_string(lineInfo->lineCount) + " lines from line " +
               std::to_string(lineInfo->firstLine) + ", outside its " + std::to_string(height) + " lines.");
    }
    const uint64_t lineOffset = LineStart(code, width, lineInfo->firstLine);
    if (lineOffset > region.size) {
        Refuse("The buffer's line offset (" + std::to_string(lineOffset) + ") lies beyond its size (" +
               std::to_string(bufferSize) + ").");
    }
    region.offset += lineOffset;
    region.size -= lineOffset;
    region.height = lineInfo->lineCount;
    return region;
}

uint64_t LineStart(uint32_t code, uint64_t width, uint64_t line)
{
    if (line == 0) {
        return 0;
    }
    const uint64_t pixels = PixelCount(width, line);
    const PixelFormat format(code);
    const uint64_t bytes = format.StorageSize(pixels);
    // Packed rows follow each other without padding: a line whose first pixel shares a byte or
    // a packing group with the line before has no address of its own. Such a pixel is the one
    // whose size does not simply add to what lies before it.
    const bool lastPixel = pixels == std::numeric_limits<uint64_t>::max();
    if (lastPixel || bytes + format.StorageSize(1) != format.StorageSize(pixels + 1)) {
        Refuse("The buffer's line " + std::to_string(line) + " does not start on a byte of its rows of " +
               std::to_string(width) + " pixels.");
    }
    return bytes;
}

uint64_t PixelCount(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) {
        Refuse("The buffer's image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is empty.");
    }
    // Dividing finds the overflow before the product is formed; height is not 0 here.
    if (width > std::numeric_limits<uint64_t>::max() / height) {
        Refuse("The buffer's image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large.");
    }
    return width * height;
}

uint64_t ChunkDimension(int64_t value, const char* nodeName)
{
    // Negatives must go before the cast, which would turn -1 into the largest uint64_t.
    if (value <= 0) {
        Refuse(std::string("The buffer's ") + nodeName + " (" + std::to_string(value) + ") is not positive.");
    }
    return static_cast<uint64_t>(value);
}

}  // namespace detail

}  // namespace kestrel::ipl
