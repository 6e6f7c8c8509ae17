/*
 * Wraps the library's image handle and pixel-format queries in C++ classes. An Image owns one
 * handle: the constructors and Clone obtain it, a move passes it on, and the destructor gives it
 * back. Queries pass the address of a local to the library, and CallAndCheckReturnCode turns a
 * failing return code into an exception, so a returned value comes from a successful call.
 * PixelFormat holds only a code and needs no handle.
 */
#include "kestrel/ipl/Image.h"

#include "kestrel/ipl/Exception.h"

namespace kestrel::ipl {

// Even an empty image gets a library object, so the queries have a handle to work on.
Image::Image() : Image(0, 0, 0) {}

Image::Image(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height)
{
    // If this throws, the destructor does not run for the object, as its construction never
    // completed.
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_Construct(pixelFormat, width, height, &handle_); });
}

// Only stores the handle and makes no library call; the caller must not destruct it as well.
Image::Image(KESTREL_IPL_IMAGE handle) noexcept : handle_(handle) {}

Image::~Image()
{
    KESTREL_IPL_Image_Destruct(handle_);
}

Image::Image(Image&& other) noexcept : handle_(other.handle_)
{
    // Without this, both objects would destruct the same handle.
    other.handle_ = nullptr;
}

Image& Image::operator=(Image&& other) noexcept
{
    // A self-move would otherwise destruct the handle and then set it to null, losing the image.
    // The old handle is released before the new one overwrites it.
    if (this != &other) {
        KESTREL_IPL_Image_Destruct(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

std::uint32_t Image::PixelFormat() const
{
    std::uint32_t code = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_GetPixelFormat(handle_, &code); });
    return code;
}

std::uint64_t Image::Width() const
{
    std::uint64_t width = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_GetWidth(handle_, &width); });
    return width;
}

std::uint64_t Image::Height() const
{
    std::uint64_t height = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_GetHeight(handle_, &height); });
    return height;
}

// Const covers the handle alone: the returned pointer allows writing to the pixels.
std::uint8_t* Image::Data() const
{
    std::uint8_t* data = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_GetData(handle_, &data); });
    return data;
}

std::uint8_t* Image::PixelPointer(std::uint64_t x, std::uint64_t y) const
{
    std::uint8_t* pixel = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_GetPixelPointer(handle_, x, y, &pixel); });
    return pixel;
}

Image Image::Clone() const
{
    KESTREL_IPL_IMAGE clone = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Image_Clone(handle_, &clone); });
    // The new handle goes straight into an Image, which from then on destructs it.
    return Image(clone);
}

// The size is for the whole run of pixels, which for packed formats need not be the count times
// the size of one pixel.
std::uint64_t PixelFormat::StorageSize(std::uint64_t pixelCount) const
{
    std::uint64_t bytes = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelFormat_GetStorageSize(code_, pixelCount, &bytes); });
    return bytes;
}

std::uint64_t PixelFormat::ChannelCount() const
{
    std::uint64_t channels = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelFormat_GetNumChannels(code_, &channels); });
    return channels;
}

std::uint64_t PixelFormat::BitsPerChannel() const
{
    std::uint64_t bits = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelFormat_GetBitsPerChannel(code_, &bits); });
    return bits;
}

std::uint32_t PixelFormat::MaxValue() const
{
    std::uint32_t maxValue = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelFormat_GetMaxValue(code_, &maxValue); });
    return maxValue;
}

// Searches the table from the top, so its order would matter only if a code stood in it twice.
// 0x01100005 gives Mono12; code 0 has an entry, Invalid, distinct from the text for unknown codes.
std::string PixelFormatName(std::uint32_t code)
{
    struct Entry {
        std::uint32_t code;
        const char* name;
    };
    static constexpr Entry kNames[] = {
        {0x00000000u, "Invalid"},
        {0x01080001u, "Mono8"},
        {0x01100003u, "Mono10"},
        {0x01100005u, "Mono12"},
        {0x010A0046u, "Mono10p"},
        {0x010C0047u, "Mono12p"},
        {0x01080008u, "BayerGR8"},
        {0x01080009u, "BayerRG8"},
        {0x0108000Au, "BayerGB8"},
        {0x0108000Bu, "BayerBG8"},
        {0x0110000Cu, "BayerGR10"},
        {0x0110000Du, "BayerRG10"},
        {0x0110000Eu, "BayerGB10"},
        {0x0110000Fu, "BayerBG10"},
        {0x01100010u, "BayerGR12"},
        {0x01100011u, "BayerRG12"},
        {0x01100012u, "BayerGB12"},
        {0x01100013u, "BayerBG12"},
        {0x010A0052u, "BayerBG10p"},
        {0x010A0054u, "BayerGB10p"},
        {0x010A0056u, "BayerGR10p"},
        {0x010A0058u, "BayerRG10p"},
        {0x010C0053u, "BayerBG12p"},
        {0x010C0055u, "BayerGB12p"},
        {0x010C0057u, "BayerGR12p"},
        {0x010C0059u, "BayerRG12p"},
        {0x02180014u, "RGB8"},
        {0x02180015u, "BGR8"},
        {0x02200016u, "RGBa8"},
        {0x02200017u, "BGRa8"},
        {0x02300018u, "RGB10"},
        {0x02300019u, "BGR10"},
        {0x0230001Au, "RGB12"},
        {0x0230001Bu, "BGR12"},
        {0x0220001Du, "RGB10p32"},
        {0x0220001Eu, "BGR10p32"},
        {0x0240004Cu, "BGRa10"},
        {0x0240004Eu, "BGRa12"},
        {0x0240005Fu, "RGBa10"},
        {0x02400061u, "RGBa12"},
        {0x40000001u, "BayerRG10g40QVR"},
        {0x40000002u, "BayerGB10g40QVR"},
        {0x40000003u, "BayerGR10g40QVR"},
        {0x40000004u, "BayerBG10g40QVR"},
        {0x4000000Fu, "Mono10g40QVR"},
        {0x40000011u, "BayerRG12g24QVR"},
        {0x40000012u, "BayerGB12g24QVR"},
        {0x40000013u, "BayerGR12g24QVR"},
        {0x40000014u, "BayerBG12g24QVR"},
        {0x4000001Fu, "Mono12g24QVR"},
    };
    for (const Entry& entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "INVALID PIXEL FORMAT VALUE";
}

}  // namespace kestrel::ipl
