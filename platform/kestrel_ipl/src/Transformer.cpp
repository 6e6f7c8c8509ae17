/*
 * Mirrors and rotates images in place behind a C interface. The exported mirror and rotate calls
 * only choose an Operation; Transform then checks the handles, the angle and the format before it
 * touches a pixel. OpenCV moves whole pixels, so channel layout and bit depth do not matter to it.
 * Moving a Bayer mosaic changes which colour sits in the top left corner, so the image's format
 * code is worked out again afterwards, and quarter turns finish by exchanging width and height.
 */
#include <cstring>

#include <opencv2/core.hpp>

#include "Samples.h"

// Holds no settings, only a tag that lets Transform and Destruct tell this kind of handle from
// another object's.
struct KESTREL_IPL_IMAGE_TRANSFORMER_T {
    static constexpr std::uint32_t kMagic = 0x54524e31u;
    std::uint32_t magic = kMagic;
};

namespace kestrel_ipl {
namespace {

// BadAngle stands for an unsupported rotation, so that Transform can report it after its handle
// checks instead of before them.
enum class Operation { MirrorLeftRight, MirrorUpDown, MirrorBoth, Rotate90, Rotate180, Rotate270, BadAngle };

enum Colour { R, G, B };

// Looks the colour up in the repeating 2 x 2 cell, using only the parity of x and y. For GR at (3,
// 2) the index is 1 + 2 * 0 = 1, which is R.
Colour CfaColour(Cfa cfa, std::uint64_t x, std::uint64_t y)
{
    static constexpr Colour kCells[4][4] = {
        {R, G, G, B},  // RG
        {G, R, B, G},  // GR
        {G, B, R, G},  // GB
        {B, G, G, R},  // BG
    };
    const int row = cfa == Cfa::RG ? 0 : cfa == Cfa::GR ? 1 : cfa == Cfa::GB ? 2 : 3;
    return kCells[row][(x & 1) + 2 * (y & 1)];
}

// The source pixel that lands on (x, y) of the transformed image (width and height
// are the source's; rotations are clockwise). Arithmetic wraps, which keeps parity.
void SourceOf(Operation op, std::uint64_t width, std::uint64_t height, std::uint64_t x, std::uint64_t y,
              std::uint64_t& sx, std::uint64_t& sy)
{
    // The mapping runs backwards, from result to source. For Rotate90 of a 4 x 3 image, (0, 0)
    // reads source (0, 2): the bottom left pixel moves to the top left, as a clockwise turn
    // requires.
    switch (op) {
        case Operation::MirrorLeftRight:
            sx = width - 1 - x, sy = y;
            return;
        case Operation::MirrorUpDown:
            sx = x, sy = height - 1 - y;
            return;
        case Operation::MirrorBoth:
        case Operation::Rotate180:
            sx = width - 1 - x, sy = height - 1 - y;
            return;
        case Operation::Rotate90:
            sx = y, sy = height - 1 - x;
            return;
        case Operation::Rotate270:
            sx = width - 1 - y, sy = x;
            return;
        case Operation::BadAngle:
            sx = x, sy = y;
            return;
    }
}

// The first two pixels of the new top row are enough to name the pattern. Mirroring RG left to
// right at width 4 reads columns 3 and 2, giving G then R, so GR. At width 5 it reads column 4
// first, which is R, and the pattern stays RG.
Cfa TransformedCfa(Cfa cfa, Operation op, std::uint64_t width, std::uint64_t height)
{
    std::uint64_t sx = 0, sy = 0;
    SourceOf(op, width, height, 0, 0, sx, sy);
    const Colour first = CfaColour(cfa, sx, sy);
    SourceOf(op, width, height, 1, 0, sx, sy);
    const Colour second = CfaColour(cfa, sx, sy);
    if (first == R) {
        return Cfa::RG;
    }
    if (first == B) {
        return Cfa::BG;
    }
    // Two patterns start with green, and only the neighbour to the right tells them apart.
    return second == R ? Cfa::GR : Cfa::GB;
}

// Does the work for all exported operations. Each check returns before the image is changed; angle
// serves only the error text.
KESTREL_IPL_RETURN_CODE Transform(KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image, Operation op,
                                  std::uint16_t angle = 0)
{
    return Guarded([&] {
        if (!transformer || transformer->magic != KESTREL_IPL_IMAGE_TRANSFORMER_T::kMagic) {
            return InvalidHandle("transformer");
        }
        if (!IsValid(image)) {
            return InvalidHandle("image");
        }
        // Comes after the handle checks, so a null image with a bad angle is reported as an
        // invalid handle.
        if (op == Operation::BadAngle) {
            return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT,
                        "Rotation by " + std::to_string(angle) + " degrees is not supported (90, 180 or 270).");
        }
        KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
        const FormatInfo* format = ByteAlignedFormat(image, "Mirroring and rotation", rc);
        if (!format) {
            return rc;
        }
        const std::uint64_t pixelBytes = PixelBytes(*format);
        // OpenCV takes rows and columns as int, so both must fit before the casts below.
        if (image->width > static_cast<std::uint64_t>(INT_MAX) || image->height > static_cast<std::uint64_t>(INT_MAX)) {
            return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT, "The image is too large to transform.");
        }
        const std::uint64_t width = image->width;
        const std::uint64_t height = image->height;
        // An empty image has no pixels to move, but its format and dimensions are still updated
        // below: 0 x 5 turned by 90 degrees becomes 5 x 0.
        if (width > 0 && height > 0) {
            // Any byte-aligned pixel moves as one element of pixelBytes bytes.
            cv::Mat pixels(static_cast<int>(height), static_cast<int>(width), CV_8UC(static_cast<int>(pixelBytes)),
                           image->data);
            switch (op) {
                case Operation::MirrorLeftRight:
                    // Flip code 1 reverses columns, 0 reverses rows and -1 does both. Source and
                    // destination are the same matrix, so the result stays in the image's own
                    // memory.
                    cv::flip(pixels, pixels, 1);
                    break;
                case Operation::MirrorUpDown:
                    cv::flip(pixels, pixels, 0);
                    break;
                case Operation::MirrorBoth:
                case Operation::Rotate180:
                    cv::flip(pixels, pixels, -1);
                    break;
                case Operation::BadAngle:
                    break;
                case Operation::Rotate90:
                case Operation::Rotate270: {
                    // A quarter turn changes the row length, so it is written to scratch memory
                    // first, with rows and columns exchanged. The byte count stays the same, which
                    // lets the result be copied back over the original.
                    const std::size_t bytes = static_cast<std::size_t>(width * height * pixelBytes);
                    cv::Mat rotated(static_cast<int>(width), static_cast<int>(height), pixels.type(),
                                    Scratch(0, bytes));
                    cv::rotate(pixels, rotated,
                               op == Operation::Rotate90 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
                    std::memcpy(image->data, rotated.data, bytes);
                    break;
                }
            }
        }
        if (format->model == Model::Bayer) {
            // Needs the source's width and height, because their parity decides which colour
            // reaches the corner.
            const Cfa cfa = TransformedCfa(format->cfa, op, width, height);
            image->pixelFormat = FindUnpacked(Model::Bayer, cfa, format->bits)->code;
        }
        if (op == Operation::Rotate90 || op == Operation::Rotate270) {
            image->width = height;
            image->height = width;
        }
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

}  // namespace
}  // namespace kestrel_ipl

using namespace kestrel_ipl;

extern "C" {

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_Construct(KESTREL_IPL_IMAGE_TRANSFORMER* transformer)
{
    return Guarded([&] {
        if (!transformer) {
            return NullArgument("transformer");
        }
        // Runs only once the out pointer is known to be usable; a null pointer is refused before
        // anything is allocated.
        LimitOpenCvThreads();
        *transformer = new KESTREL_IPL_IMAGE_TRANSFORMER_T;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

// Null counts as success, so callers can release a handle that was never constructed. A handle
// with another tag is refused and not deleted.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_Destruct(KESTREL_IPL_IMAGE_TRANSFORMER transformer)
{
    if (!transformer) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (transformer->magic != KESTREL_IPL_IMAGE_TRANSFORMER_T::kMagic) {
        return InvalidHandle("transformer");
    }
    transformer->magic = 0;
    delete transformer;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(KESTREL_IPL_IMAGE_TRANSFORMER transformer,
                                                                            KESTREL_IPL_IMAGE image)
{
    return Transform(transformer, image, Operation::MirrorLeftRight);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(KESTREL_IPL_IMAGE_TRANSFORMER transformer,
                                                                         KESTREL_IPL_IMAGE image)
{
    return Transform(transformer, image, Operation::MirrorUpDown);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(
    KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image)
{
    return Transform(transformer, image, Operation::MirrorBoth);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_RotateInPlace(KESTREL_IPL_IMAGE_TRANSFORMER transformer,
                                                                   KESTREL_IPL_IMAGE image, uint16_t angleDegrees)
{
    switch (angleDegrees) {
        case 90:
            return Transform(transformer, image, Operation::Rotate90);
        case 180:
            return Transform(transformer, image, Operation::Rotate180);
        case 270:
            return Transform(transformer, image, Operation::Rotate270);
        default:
            // Any other angle, 0 and 360 included, still goes through Transform, which checks the
            // handles and then names the angle in the error.
            return Transform(transformer, image, Operation::BadAngle, angleDegrees);
    }
}

}  // extern "C"
