/*
 * Holds a library pixel-line handle for one row or column, made at construction and released by
 * the destructor; the accessors query that handle.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

// The values go to the library as numbers, so renumbering them would change the request.
enum class PixelLineOrientation : std::uint32_t { Horizontal = 0, Vertical = 1 };

// One row (horizontal) or column (vertical) of an image, every channel.
class PixelLine {
public:
    PixelLine(const Image& image, PixelLineOrientation orientation, std::uint64_t index);
    virtual ~PixelLine();
    PixelLine(const PixelLine&) = delete;
    PixelLine& operator=(const PixelLine&) = delete;

    std::uint64_t Coordinate() const;
    std::uint32_t PixelFormat() const;
    PixelLineOrientation Orientation() const;
    std::vector<std::vector<std::uint32_t>> Values() const;

private:
    KESTREL_IPL_PIXEL_LINE handle_ = nullptr;
};

}  // namespace kestrel::ipl
