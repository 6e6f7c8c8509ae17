/*
 * Implements the base of a C image library: a per-thread error record, a table of pixel formats
 * with the arithmetic for their memory layouts, and the exported functions that create, query,
 * copy and destroy images. Exported calls check their arguments, look the format code up in the
 * table and pass the entry to the size and address helpers. Failures go through one function that
 * stores code and text for the calling thread and hands the code back, so a caller can fetch the
 * details afterwards. An image either owns pooled storage or points into a buffer supplied by the
 * caller. Pixels lie in one continuous run without row padding, so sizes depend on width times
 * height.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Internal.h"

namespace kestrel_ipl {

// ---- last error ----------------------------------------------------------------------

namespace {

// A thread that has not failed yet reads as success with empty text, which a size query reports as
// 1 byte for the terminator.
struct LastError {
    KESTREL_IPL_RETURN_CODE code = KESTREL_IPL_RETURN_CODE_SUCCESS;
    std::string text;
};

// Each thread has its own record, so no lock is needed, but the error must be queried on the
// thread whose call failed.
LastError& ThreadLastError()
{
    thread_local LastError error;
    return error;
}

}  // namespace

// Returns the code it was given, so a caller can record the error and leave in one statement:
// return Fail(...).
KESTREL_IPL_RETURN_CODE Fail(KESTREL_IPL_RETURN_CODE code, const std::string& text)
{
    try {
        LastError& error = ThreadLastError();
        // The code is stored before the text because copying the text can throw. The handler then
        // clears the old text, so a new code is never paired with the message of an earlier
        // failure.
        error.code = code;
        error.text = text;
    } catch (...) {
        // Without memory for the text the code alone still tells what failed.
        ThreadLastError().text.clear();
    }
    return code;
}

std::string HexCode(std::uint32_t code)
{
    // The result takes 10 characters plus the terminator, so 16 bytes are enough. Zero padding
    // keeps the width fixed: 0 becomes 0x00000000.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

KESTREL_IPL_RETURN_CODE InvalidHandle(const char* what)
{
    return Fail(KESTREL_IPL_RETURN_CODE_INVALID_HANDLE, std::string("Invalid ") + what + " handle.");
}

// The argument is placed in the middle of a sentence, so callers pass a bare noun: "width" gives
// "The width pointer is null."
KESTREL_IPL_RETURN_CODE NullArgument(const char* what)
{
    return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT, std::string("The ") + what + " pointer is null.");
}

// ---- pixel formats -------------------------------------------------------------------

namespace {

// The fourth column counts significant bits, not stored ones: Mono10 has 10 bits but takes two
// bytes per sample under U16. The last column selects the branch in StorageSize, PixelBytes and
// ReadSample, so a row with a new layout needs a case in each of them that should support it.
constexpr FormatInfo kFormats[] = {
    {0x01080001u, Model::Mono, Cfa::None, 8, 1, Layout::U8},    // Mono8
    {0x01100003u, Model::Mono, Cfa::None, 10, 1, Layout::U16},  // Mono10
    {0x01100005u, Model::Mono, Cfa::None, 12, 1, Layout::U16},  // Mono12
    {0x010A0046u, Model::Mono, Cfa::None, 10, 1, Layout::P10},  // Mono10p
    {0x010C0047u, Model::Mono, Cfa::None, 12, 1, Layout::P12},  // Mono12p
    {0x01080008u, Model::Bayer, Cfa::GR, 8, 1, Layout::U8},     // BayerGR8
    {0x01080009u, Model::Bayer, Cfa::RG, 8, 1, Layout::U8},     // BayerRG8
    {0x0108000Au, Model::Bayer, Cfa::GB, 8, 1, Layout::U8},     // BayerGB8
    {0x0108000Bu, Model::Bayer, Cfa::BG, 8, 1, Layout::U8},     // BayerBG8
    {0x0110000Cu, Model::Bayer, Cfa::GR, 10, 1, Layout::U16},   // BayerGR10
    {0x0110000Du, Model::Bayer, Cfa::RG, 10, 1, Layout::U16},   // BayerRG10
    {0x0110000Eu, Model::Bayer, Cfa::GB, 10, 1, Layout::U16},   // BayerGB10
    {0x0110000Fu, Model::Bayer, Cfa::BG, 10, 1, Layout::U16},   // BayerBG10
    {0x01100010u, Model::Bayer, Cfa::GR, 12, 1, Layout::U16},   // BayerGR12
    {0x01100011u, Model::Bayer, Cfa::RG, 12, 1, Layout::U16},   // BayerRG12
    {0x01100012u, Model::Bayer, Cfa::GB, 12, 1, Layout::U16},   // BayerGB12
    {0x01100013u, Model::Bayer, Cfa::BG, 12, 1, Layout::U16},   // BayerBG12
    {0x010A0052u, Model::Bayer, Cfa::BG, 10, 1, Layout::P10},   // BayerBG10p
    {0x010A0054u, Model::Bayer, Cfa::GB, 10, 1, Layout::P10},   // BayerGB10p
    {0x010A0056u, Model::Bayer, Cfa::GR, 10, 1, Layout::P10},   // BayerGR10p
    {0x010A0058u, Model::Bayer, Cfa::RG, 10, 1, Layout::P10},   // BayerRG10p
    {0x010C0053u, Model::Bayer, Cfa::BG, 12, 1, Layout::P12},   // BayerBG12p
    {0x010C0055u, Model::Bayer, Cfa::GB, 12, 1, Layout::P12},   // BayerGB12p
    {0x010C0057u, Model::Bayer, Cfa::GR, 12, 1, Layout::P12},   // BayerGR12p
    {0x010C0059u, Model::Bayer, Cfa::RG, 12, 1, Layout::P12},   // BayerRG12p
    {0x02180014u, Model::RGB, Cfa::None, 8, 3, Layout::U8},     // RGB8
    {0x02180015u, Model::BGR, Cfa::None, 8, 3, Layout::U8},     // BGR8
    {0x02200016u, Model::RGBa, Cfa::None, 8, 4, Layout::U8},    // RGBa8
    {0x02200017u, Model::BGRa, Cfa::None, 8, 4, Layout::U8},    // BGRa8
    {0x02300018u, Model::RGB, Cfa::None, 10, 3, Layout::U16},   // RGB10
    {0x02300019u, Model::BGR, Cfa::None, 10, 3, Layout::U16},   // BGR10
    {0x0230001Au, Model::RGB, Cfa::None, 12, 3, Layout::U16},   // RGB12
    {0x0230001Bu, Model::BGR, Cfa::None, 12, 3, Layout::U16},   // BGR12
    {0x0220001Du, Model::RGB, Cfa::None, 10, 3, Layout::P32},   // RGB10p32
    {0x0220001Eu, Model::BGR, Cfa::None, 10, 3, Layout::P32},   // BGR10p32
    {0x0240004Cu, Model::BGRa, Cfa::None, 10, 4, Layout::U16},  // BGRa10
    {0x0240004Eu, Model::BGRa, Cfa::None, 12, 4, Layout::U16},  // BGRa12
    {0x0240005Fu, Model::RGBa, Cfa::None, 10, 4, Layout::U16},  // RGBa10
    {0x02400061u, Model::RGBa, Cfa::None, 12, 4, Layout::U16},  // RGBa12
    {0x40000001u, Model::Bayer, Cfa::RG, 10, 1, Layout::G40},   // BayerRG10g40QVR
    {0x40000002u, Model::Bayer, Cfa::GB, 10, 1, Layout::G40},   // BayerGB10g40QVR
    {0x40000003u, Model::Bayer, Cfa::GR, 10, 1, Layout::G40},   // BayerGR10g40QVR
    {0x40000004u, Model::Bayer, Cfa::BG, 10, 1, Layout::G40},   // BayerBG10g40QVR
    {0x4000000Fu, Model::Mono, Cfa::None, 10, 1, Layout::G40},  // Mono10g40QVR
    {0x40000011u, Model::Bayer, Cfa::RG, 12, 1, Layout::G24},   // BayerRG12g24QVR
    {0x40000012u, Model::Bayer, Cfa::GB, 12, 1, Layout::G24},   // BayerGB12g24QVR
    {0x40000013u, Model::Bayer, Cfa::GR, 12, 1, Layout::G24},   // BayerGR12g24QVR
    {0x40000014u, Model::Bayer, Cfa::BG, 12, 1, Layout::G24},   // BayerBG12g24QVR
    {0x4000001Fu, Model::Mono, Cfa::None, 12, 1, Layout::G24},  // Mono12g24QVR
};
// Adding or removing a row breaks the build until this number is changed too.
static_assert(sizeof kFormats / sizeof kFormats[0] == 49, "49 formats besides Invalid");

// Returns true when the product fits. On overflow out still receives the low 64 bits of the
// product, so the result must be tested before out is used.
bool CheckedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

}  // namespace

// The pointer refers to the static table, so it stays valid and nobody frees it. Code 0 has no row
// and gives null, which image construction relies on to recognise the empty image.
const FormatInfo* FindFormat(std::uint32_t code)
{
    for (const FormatInfo& format : kFormats) {
        if (format.code == code) {
            return &format;
        }
    }
    return nullptr;
}

const FormatInfo* FormatsBegin()
{
    return std::begin(kFormats);
}
const FormatInfo* FormatsEnd()
{
    return std::end(kFormats);
}

// Model, filter and depth alone can be ambiguous: RGB at 10 bits matches both RGB10 and RGB10p32,
// so IsUnpacked has to decide as well. The result is null when no row fits, as for Mono at 14
// bits.
const FormatInfo* FindUnpacked(Model model, Cfa cfa, std::uint32_t bits)
{
    for (const FormatInfo& format : kFormats) {
        if (format.model == model && format.cfa == cfa && format.bits == bits && IsUnpacked(format)) {
            return &format;
        }
    }
    return nullptr;
}

// Treats count pixels as one run, so packed rows may start inside a byte. A 5 x 2 Mono10p image
// has 10 pixels and takes 13 bytes, whereas two separately rounded rows would take 14.
bool StorageSize(const FormatInfo& format, std::uint64_t count, std::uint64_t& bytes)
{
    std::uint64_t groups = 0;
    switch (format.layout) {
        case Layout::U8:
            return CheckedMul(count, format.channels, bytes);
        case Layout::U16:
            return CheckedMul(count, 2u * format.channels, bytes);
        case Layout::P32:
            // All three channels share one 32-bit word, so the channel count plays no part here.
            return CheckedMul(count, 4u, bytes);
        case Layout::P10:
            // 10 bits per pixel, rounded up to whole bytes: 4 pixels in 5 bytes.
            groups = count / 4;
            if (!CheckedMul(groups, 5u, bytes)) {
                return false;
            }
            bytes += (count % 4 * 10 + 7) / 8;
            return true;
        case Layout::P12:
            // Two 12-bit pixels fill 3 bytes and a single leftover takes 2, so 3 pixels need 5
            // bytes.
            groups = count / 2;
            if (!CheckedMul(groups, 3u, bytes)) {
                return false;
            }
            bytes += (count % 2 * 12 + 7) / 8;
            return true;
        case Layout::G40:
            // Whole groups only: a started group of 4 pixels occupies all its 5 bytes.
            return CheckedMul(count / 4 + (count % 4 != 0), 5u, bytes);
        // A started pair takes all 3 bytes because the low bits of both pixels sit in the last
        // one: 3 pixels need 6 bytes, against 5 in the P12 layout.
        case Layout::G24:
            return CheckedMul(count / 2 + (count % 2 != 0), 3u, bytes);
    }
    return false;
}

// Zero means that a pixel has no byte address of its own, and ByteAlignedFormat depends on that
// value. P32 counts as addressable with 4 bytes, although its channels are packed inside the word.
std::uint64_t PixelBytes(const FormatInfo& format)
{
    switch (format.layout) {
        case Layout::U8:
            return format.channels;
        case Layout::U16:
            return 2u * format.channels;
        case Layout::P32:
            return 4u;
        default:
            return 0;
    }
}

// The index counts samples, not pixels: with three channels, channel 2 of pixel 2 has index 2 * 3
// + 2 = 8. There is no bounds check, so the caller must keep the index within the data.
std::uint32_t ReadSample(const FormatInfo& format, const std::uint8_t* data, std::uint64_t index)
{
    switch (format.layout) {
        case Layout::U8:
            return data[index];
        case Layout::U16: {
            std::uint16_t value;
            // Copying avoids a misaligned read, since the data may start at an odd address. The
            // value is taken in the byte order of the machine.
            std::memcpy(&value, data + 2 * index, 2);
            return value;
        }
        case Layout::P10:
        case Layout::P12: {
            // LSB-first stream: a sample never spans more than two bytes.
            const std::uint64_t bit = index * format.bits;
            // For 10 bits, index 3 starts at bit 30: byte 3, shift 6, ending exactly at bit 16 of
            // the window. A sample is wider than 8 bits, so p[1] always holds part of it and is
            // never read beyond the sample's own data.
            const std::uint8_t* p = data + bit / 8;
            const std::uint32_t window = p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
            return (window >> (bit % 8)) & MaxValue(format);
        }
        case Layout::G40: {
            // Four bytes hold the upper 8 bits of four pixels and the fifth holds their lowest 2
            // bits, pixel 0 in the lowest position. Index 6 is pixel 2 of the second group: byte 7
            // for the upper bits, bits 4 and 5 of byte 9 for the rest.
            const std::uint8_t* group = data + index / 4 * 5;
            const unsigned i = index % 4;
            return (static_cast<std::uint32_t>(group[i]) << 2) | ((group[4] >> (2 * i)) & 3u);
        }
        case Layout::G24: {
            // Two bytes hold the upper 8 bits of two pixels and the third holds their low nibbles,
            // the first pixel in the lower one. For the second pixel, 0xAB with a third byte of
            // 0xC5 gives 0xABC.
            const std::uint8_t* group = data + index / 2 * 3;
            const unsigned i = index % 2;
            return (static_cast<std::uint32_t>(group[i]) << 4) | ((group[2] >> (4 * i)) & 15u);
        }
        case Layout::P32: {
            std::uint32_t word;
            // Each word carries three samples starting at bit 0, and the top 2 bits are ignored.
            // Index 4 is the middle sample of the second word, at bits 10 to 19.
            std::memcpy(&word, data + index / 3 * 4, 4);
            return (word >> (10 * (index % 3))) & 0x3FFu;
        }
    }
    return 0;
}

// ---- images --------------------------------------------------------------------------

const FormatInfo* ImageFormat(const KESTREL_IPL_IMAGE_T* image, KESTREL_IPL_RETURN_CODE& result)
{
    // The result argument is written only on failure, so callers must set it to success beforehand
    // and test the returned pointer. An empty image with format 0 fails here as well.
    const FormatInfo* format = FindFormat(image->pixelFormat);
    if (!format) {
        result = Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                      "The image's pixel format " + HexCode(image->pixelFormat) + " is not supported.");
    }
    return format;
}

// The operation text opens the error sentence, so it should be a capitalised singular subject such
// as "A pixel address". As in ImageFormat, a null return means that result holds the recorded
// error.
const FormatInfo* ByteAlignedFormat(const KESTREL_IPL_IMAGE_T* image, const char* operation,
                                    KESTREL_IPL_RETURN_CODE& result)
{
    const FormatInfo* format = ImageFormat(image, result);
    if (format && PixelBytes(*format) == 0) {
        result = Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                      std::string(operation) + " needs byte-aligned pixels; the format " + HexCode(format->code) +
                          " is bit-packed.");
        return nullptr;
    }
    return format;
}

// The caller takes ownership of the raw pointer. No pixels are written here, so callers fill them:
// Construct with zeros, Clone with a copy. A null format gives an image with format 0 and no
// bytes.
KESTREL_IPL_IMAGE_T* NewImage(const FormatInfo* format, std::uint64_t width, std::uint64_t height)
{
    // The smart pointer frees the object if the size check or the buffer allocation throws, until
    // release hands it over.
    std::unique_ptr<KESTREL_IPL_IMAGE_T> image(new KESTREL_IPL_IMAGE_T);
    image->pixelFormat = format ? format->code : 0u;
    image->width = width;
    image->height = height;
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    // The size_t limit matters where size_t has 32 bits: the cast below would otherwise cut the
    // size down and allocate too little.
    if (format && (!CheckedMul(width, height, pixels) || !StorageSize(*format, pixels, bytes) ||
                   bytes > std::numeric_limits<std::size_t>::max())) {
        throw std::bad_alloc();
    }
    image->storage = PooledBuffer(static_cast<std::size_t>(bytes));
    image->data = image->storage.Data();
    image->size = bytes;
    return image.release();
}

namespace {

// Checks a width and height for a format before any memory is touched.
KESTREL_IPL_RETURN_CODE CheckDimensions(const FormatInfo& format, std::uint64_t width, std::uint64_t height,
                                        std::uint64_t& bytes)
{
    std::uint64_t pixels = 0;
    if (!CheckedMul(width, height, pixels) || !StorageSize(format, pixels, bytes)) {
        return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT,
                    "An image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large.");
    }
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // namespace

}  // namespace kestrel_ipl

using namespace kestrel_ipl;

extern "C" {

// Passing null for text asks only for the size, terminator included. The code is delivered even
// when the text does not fit, and the size always comes back as the full length needed, so the
// caller can retry.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_GetLastError(int32_t* code, char* text, uint64_t* size)
{
    // Failures of the query itself must not overwrite the error being asked for.
    if (!code || !size) {
        return KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT;
    }
    const LastError& error = ThreadLastError();
    const std::uint64_t needed = error.text.size() + 1;
    *code = error.code;
    if (!text) {
        *size = needed;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    // Handled separately because *size - 1 below would wrap around to a huge length.
    if (*size == 0) {
        *size = needed;
        return KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL;
    }
    // Text that is too long is cut but still terminated. With 5 characters stored and *size 4, 3
    // characters and the terminator are written, *size becomes 6 and the call reports a buffer
    // that is too small.
    const std::uint64_t copied = std::min<std::uint64_t>(*size - 1, error.text.size());
    std::memcpy(text, error.text.data(), copied);
    text[copied] = '\0';
    // Must be evaluated before *size is overwritten, or the comparison would always succeed.
    const bool complete = *size >= needed;
    *size = needed;
    return complete ? KESTREL_IPL_RETURN_CODE_SUCCESS : KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Construct(uint32_t pixelFormat, uint64_t width, uint64_t height,
                                                    KESTREL_IPL_IMAGE* image)
{
    return Guarded([&] {
        if (!image) {
            return NullArgument("image");
        }
        const FormatInfo* format = FindFormat(pixelFormat);
        // Format 0 with 0 x 0 is accepted as the empty image; an unknown code with any nonzero
        // value among the three is an error.
        if (!format && (pixelFormat != 0 || width != 0 || height != 0)) {
            return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "The pixel format " + HexCode(pixelFormat) + " is not supported.");
        }
        std::uint64_t bytes = 0;
        if (format) {
            // The condition holds for any nonzero code, so it relies on success being 0. Checking
            // first gives a size overflow its own message, where NewImage would only throw
            // std::bad_alloc.
            if (KESTREL_IPL_RETURN_CODE rc = CheckDimensions(*format, width, height, bytes)) {
                return rc;
            }
        }
        KESTREL_IPL_IMAGE_T* made = NewImage(format, width, height);
        // Images made on request are rare (placeholders, probes): give them defined pixels.
        if (made->size) {
            std::memset(made->data, 0, made->size);
        }
        *image = made;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

// Wraps the caller's memory without copying it, so the buffer must outlive every use of the image.
// Unlike Construct, it does not accept format 0, not even for 0 x 0.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_ConstructFromBuffer(uint32_t pixelFormat, void* data, uint64_t size,
                                                              uint64_t width, uint64_t height, KESTREL_IPL_IMAGE* image)
{
    return Guarded([&] {
        if (!image) {
            return NullArgument("image");
        }
        const FormatInfo* format = FindFormat(pixelFormat);
        if (!format) {
            return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "The pixel format " + HexCode(pixelFormat) + " is not supported.");
        }
        std::uint64_t bytes = 0;
        if (KESTREL_IPL_RETURN_CODE rc = CheckDimensions(*format, width, height, bytes)) {
            return rc;
        }
        // A larger buffer is fine; the image records only the bytes it needs, not the size passed
        // in.
        if (size < bytes) {
            return Fail(
                KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL,
                "The buffer holds " + std::to_string(size) + " bytes, the image needs " + std::to_string(bytes) + ".");
        }
        // Null data is allowed when nothing is needed, as for a width of 0.
        if (!data && bytes > 0) {
            return NullArgument("data");
        }
        auto made = std::make_unique<KESTREL_IPL_IMAGE_T>();
        made->pixelFormat = pixelFormat;
        made->width = width;
        made->height = height;
        made->data = static_cast<std::uint8_t*>(data);
        made->size = bytes;
        *image = made.release();
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

// Destroying a null handle succeeds and does nothing, so cleanup code can call this without
// testing first.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Destruct(KESTREL_IPL_IMAGE image)
{
    if (!image) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    image->magic = 0;
    delete image;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetPixelFormat(KESTREL_IPL_IMAGE image, uint32_t* pixelFormat)
{
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    if (!pixelFormat) {
        return NullArgument("pixel format");
    }
    *pixelFormat = image->pixelFormat;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetWidth(KESTREL_IPL_IMAGE image, uint64_t* width)
{
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    if (!width) {
        return NullArgument("width");
    }
    *width = image->width;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetHeight(KESTREL_IPL_IMAGE image, uint64_t* height)
{
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    if (!height) {
        return NullArgument("height");
    }
    *height = image->height;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// Hands out the image's own pointer, not a copy: writes through it change the image, and for a
// wrapped buffer it is the address the caller supplied.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetData(KESTREL_IPL_IMAGE image, uint8_t** data)
{
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    if (!data) {
        return NullArgument("data");
    }
    *data = image->data;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// Works only where a pixel starts on a byte boundary. In a 640-pixel-wide RGB8 image, pixel (2, 1)
// lies at (1 * 640 + 2) * 3 = 1926 bytes from the start.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetPixelPointer(KESTREL_IPL_IMAGE image, uint64_t x, uint64_t y,
                                                          uint8_t** pixel)
{
    if (!IsValid(image)) {
        return InvalidHandle("image");
    }
    if (!pixel) {
        return NullArgument("pixel");
    }
    KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
    const FormatInfo* format = ByteAlignedFormat(image, "A pixel address", rc);
    if (!format) {
        return rc;
    }
    const std::uint64_t pixelBytes = PixelBytes(*format);
    // This also rejects every coordinate when width or height is 0, so no address is formed for an
    // image without pixels.
    if (x >= image->width || y >= image->height) {
        return Fail(KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE,
                    "Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the image of " +
                        std::to_string(image->width) + " x " + std::to_string(image->height) + " pixels.");
    }
    *pixel = image->data + (y * image->width + x) * pixelBytes;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// The copy gets its own storage even if the source wraps a caller's buffer, so it stays usable
// after that buffer is gone.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Clone(KESTREL_IPL_IMAGE image, KESTREL_IPL_IMAGE* clone)
{
    return Guarded([&] {
        if (!IsValid(image)) {
            return InvalidHandle("image");
        }
        if (!clone) {
            return NullArgument("clone");
        }
        // An empty image has no table entry, so the lookup passes null on and the clone is empty
        // too. Nothing that throws follows, so the raw pointer cannot leak before it is handed
        // out.
        KESTREL_IPL_IMAGE_T* made = NewImage(FindFormat(image->pixelFormat), image->width, image->height);
        if (made->size) {
            std::memcpy(made->data, image->data, made->size);
        }
        *clone = made;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetStorageSize(uint32_t pixelFormat, uint64_t pixelCount,
                                                               uint64_t* bytes)
{
    if (!bytes) {
        return NullArgument("bytes");
    }
    const FormatInfo* format = FindFormat(pixelFormat);
    if (!format) {
        return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                    "The pixel format " + HexCode(pixelFormat) + " is not supported.");
    }
    // The size is computed directly in the caller's variable, so its value is meaningless after a
    // failure.
    if (!StorageSize(*format, pixelCount, *bytes)) {
        return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT,
                    std::to_string(pixelCount) + " pixels do not fit a 64-bit byte count.");
    }
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // extern "C"

namespace {

// Shared body of the property queries below: get runs only for a known format, and *out stays
// untouched on failure. It sits outside the extern "C" blocks because a template cannot have C
// linkage.
template <typename T, typename Get>
KESTREL_IPL_RETURN_CODE FormatProperty(uint32_t pixelFormat, T* out, const char* what, Get get)
{
    if (!out) {
        return NullArgument(what);
    }
    const FormatInfo* format = FindFormat(pixelFormat);
    if (!format) {
        return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                    "The pixel format " + HexCode(pixelFormat) + " is not supported.");
    }
    *out = get(*format);
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // namespace

extern "C" {

// Bayer formats report 1, since each pixel stores a single colour sample.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetNumChannels(uint32_t pixelFormat, uint64_t* channels)
{
    return FormatProperty(pixelFormat, channels, "channels", [](const FormatInfo& f) { return f.channels; });
}

// Reports significant bits, not storage: both Mono10 and Mono10p give 10, so this cannot be used
// to work out buffer sizes.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetBitsPerChannel(uint32_t pixelFormat, uint64_t* bits)
{
    return FormatProperty(pixelFormat, bits, "bits", [](const FormatInfo& f) { return f.bits; });
}

// Uses the same MaxValue that ReadSample applies as a bit mask to P10 and P12 samples.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetMaxValue(uint32_t pixelFormat, uint32_t* maxValue)
{
    return FormatProperty(pixelFormat, maxValue, "maximum", [](const FormatInfo& f) { return MaxValue(f); });
}

}  // extern "C"
