#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kestrel_ipl/kestrel_ipl.h"

namespace kestrel::ipl {

// One image of the image library. Move-only; Clone makes an independent copy.
class Image {
public:
    // An empty image: pixel format 0, 0 x 0 pixels.
    Image();
    Image(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height);
    // Takes ownership of a handle the library returned.
    explicit Image(KESTREL_IPL_IMAGE handle) noexcept;
    ~Image();

    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    std::uint32_t PixelFormat() const;
    std::uint64_t Width() const;
    std::uint64_t Height() const;
    std::uint8_t* Data() const;
    std::uint8_t* PixelPointer(std::uint64_t x, std::uint64_t y) const;
    Image Clone() const;

    KESTREL_IPL_IMAGE Handle() const noexcept { return handle_; }

private:
    KESTREL_IPL_IMAGE handle_ = nullptr;
};

// A pixel-format code with its properties.
class PixelFormat {
public:
    explicit PixelFormat(std::uint32_t code) noexcept : code_(code) {}

    std::uint32_t Code() const noexcept { return code_; }
    std::uint64_t StorageSize(std::uint64_t pixelCount) const;
    std::uint64_t ChannelCount() const;
    std::uint64_t BitsPerChannel() const;
    std::uint32_t MaxValue() const;

private:
    std::uint32_t code_;
};

// The name of a pixel-format code; "INVALID PIXEL FORMAT VALUE" for codes without one.
std::string PixelFormatName(std::uint32_t code);

}  // namespace kestrel::ipl
