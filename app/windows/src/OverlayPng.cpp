/*
 * Decodes a PNG with libpng and keeps only its top left part within a limit. readClipped creates
 * the libpng structures, readHeader settles size and pixel format, and readRows then copies the
 * start of each row needed. An error in either step jumps back to the setjmp of the running
 * function, which returns false, and readClipped frees the structures.
 */
#include "OverlayPng.h"

#include <png.h>

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace overlaypng {
namespace {

// libpng asks for its input here; a device that delivers less than asked for ends the decoding, as
// png_error does not return.
void readData(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        png_error(png, "cut short");
    }
}

// libpng ends a failing step by a jump back into the function that set it; these hold no
// object with a destructor, so that nothing is skipped on the way.
void keepQuiet(png_structp, png_const_charp) {}

[[noreturn]] void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
};

bool readHeader(png_structp png, png_infop info, Header* header)
{
    // setjmp gives 0 when called and 1 after a jump from fail(). Each step sets its own, since
    // jumping into a function that has returned is undefined.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &depth, &colour, &interlace, nullptr, nullptr);
    header->interlaced = interlace != PNG_INTERLACE_NONE;
    // Whatever the file holds becomes 8-bit blue, green, red and alpha: ARGB32 in memory.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    // Only an image without alpha gets the filler, 0xff, which makes it opaque.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
    png_set_swap_alpha(png);
    png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
    png_read_update_info(png, info);
    // The row buffer is sized by this rule, 2560 bytes for a width of 640; a longer row would be
    // written past its end.
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(header->width) * 4;
}

bool readRows(png_structp png, png_bytep row, uchar* bits, qsizetype bytesPerLine, int rows, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    // Rows past the limit are never decoded. `row` takes the file's full row, of which only
    // `rowBytes` go into the image.
    for (int y = 0; y < rows; ++y) {
        png_read_row(png, row, nullptr);
        std::memcpy(bits + y * bytesPerLine, row, rowBytes);
    }
    return true;
}

}  // namespace

bool readClipped(QIODevice* device, QSize limit, QImage* image, QString* error)
{
    *image = QImage();
    *error = QStringLiteral("the file holds no overlay image");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, keepQuiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, device, readData);
    Header header;
    bool read = readHeader(png, info, &header);
    if (read && header.interlaced) {
        // Its rows arrive in passes over the whole image.
        *error = QStringLiteral("the interlaced overlay image of %1 x %2 pixels is larger than the image (%3 x %4)")
                     .arg(header.width)
                     .arg(header.height)
                     .arg(limit.width())
                     .arg(limit.height());
        read = false;
    }
    if (read) {
        // Compared as unsigned values before the cast, so the limit must not be negative. A 5000 x
        // 4000 file with a limit of 1920 x 1080 gives 1920 x 1080; an 800 x 600 file keeps its
        // size.
        const int width = static_cast<int>(std::min<png_uint_32>(header.width, static_cast<png_uint_32>(limit.width())));
        const int rows =
            static_cast<int>(std::min<png_uint_32>(header.height, static_cast<png_uint_32>(limit.height())));
        QImage clipped(width, rows, QImage::Format_ARGB32);
        // A file 5000 pixels wide needs 20000 bytes here, even if only 7680 are copied for a width
        // of 1920. The vector lives in this function because a jump out of readRows would skip its
        // destructor.
        std::vector<png_byte> row(static_cast<size_t>(header.width) * 4);
        // An image that could not be allocated is null and must not be written to. The caller's
        // image is set only after the last row, so a failure leaves it null.
        read = !clipped.isNull() && readRows(png, row.data(), clipped.bits(), clipped.bytesPerLine(), rows,
                                             static_cast<size_t>(width) * 4);
        if (read) {
            *image = clipped;
            error->clear();
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

}  // namespace overlaypng
