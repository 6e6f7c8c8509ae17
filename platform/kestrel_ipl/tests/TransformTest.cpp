/*
 * Drives the C interface of the image transformer through one GoogleTest fixture. The fixture
 * builds a transformer before each test and routes an operation to the matching in-place call, so
 * the table-driven tests can name an operation as data. One test follows the Bayer code, which
 * depends on whether the mirrored or turned side is even or odd. Another follows individual
 * samples across several pixel sizes, and the last pins down which inputs are refused and with
 * which code.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

enum class Op { LeftRight, UpDown, Both, Rotate90, Rotate180, Rotate270 };

// Text for failure messages. The switch has no default, so a compiler can warn when an enumerator
// is added without a case here; a value outside the enumeration yields an empty text.
const char* Name(Op op)
{
    switch (op) {
        case Op::LeftRight:
            return "mirror left-right";
        case Op::UpDown:
            return "mirror up-down";
        case Op::Both:
            return "mirror both";
        case Op::Rotate90:
            return "rotate 90";
        case Op::Rotate180:
            return "rotate 180";
        case Op::Rotate270:
            return "rotate 270";
    }
    return "";
}

struct KestrelIplTransformer : ::testing::Test {
    // Starts as null because GoogleTest runs TearDown even when the assertion in SetUp fails, and
    // Destruct must then not receive an indeterminate pointer.
    KESTREL_IPL_IMAGE_TRANSFORMER transformer = nullptr;
    void SetUp() override { ASSERT_EQ(KESTREL_IPL_ImageTransformer_Construct(&transformer), 0); }
    void TearDown() override { KESTREL_IPL_ImageTransformer_Destruct(transformer); }

    // Returns the library's code unchanged so that callers can expect success or a particular
    // refusal. The image is altered in place, so a test that needs the earlier pixels must be able
    // to recompute them.
    KESTREL_IPL_RETURN_CODE Apply(Op op, const ImagePtr& image)
    {
        switch (op) {
            case Op::LeftRight:
                return KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer, image.get());
            case Op::UpDown:
                return KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(transformer, image.get());
            case Op::Both:
                return KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(transformer, image.get());
            case Op::Rotate90:
                return KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, image.get(), 90);
            case Op::Rotate180:
                return KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, image.get(), 180);
            case Op::Rotate270:
                return KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, image.get(), 270);
        }
        return -1;
    }
};

}  // namespace

TEST_F(KestrelIplTransformer, BayerCodeFollowsThePixelsForEvenAndOddSizes)
{
    // The code names the colours at the top-left of the image. Mirroring a row R G R G left-right
    // gives G R G R, so RG becomes GR at width 4; at width 5 the row R G R G R reads the same
    // backwards and the code stays. Quarter turns depend on one side only: the height for 90
    // degrees, the width for 270.
    const std::uint32_t RG8 = KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, GR8 = KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8,
                        GB8 = KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8, BG8 = KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8;
    const struct {
        Op op;
        std::uint64_t width, height;
        std::uint32_t before, after;
    } cases[] = {
        {Op::LeftRight, 4, 4, RG8, GR8},
        {Op::LeftRight, 5, 4, RG8, RG8},
        {Op::LeftRight, 4, 3, BG8, GB8},
        {Op::UpDown, 4, 4, RG8, GB8},
        {Op::UpDown, 4, 5, RG8, RG8},
        {Op::UpDown, 3, 4, GR8, BG8},
        {Op::Both, 4, 4, RG8, BG8},
        {Op::Both, 4, 3, RG8, GR8},
        {Op::Both, 3, 4, RG8, GB8},
        {Op::Both, 3, 3, RG8, RG8},
        {Op::Rotate180, 4, 4, GB8, GR8},
        {Op::Rotate180, 5, 5, GB8, GB8},
        {Op::Rotate90, 4, 4, RG8, GR8},
        {Op::Rotate90, 4, 3, RG8, RG8},
        {Op::Rotate90, 3, 4, BG8, GB8},
        {Op::Rotate270, 4, 4, RG8, GB8},
        {Op::Rotate270, 3, 4, RG8, RG8},
        {Op::Rotate270, 4, 3, GR8, RG8},
        {Op::LeftRight, 4, 2, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12, KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12},
        {Op::Rotate90, 2, 4, KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10},
    };
    for (const auto& c : cases) {
        // A fresh image for each case, since Apply changes both the pixels and the format of the
        // one it is given.
        ImagePtr image = MakeImage(c.before, c.width, c.height);
        ASSERT_EQ(Apply(c.op, image), 0) << LastErrorText();
        EXPECT_EQ(PixelFormatOf(image), c.after)
            << Name(c.op) << " " << c.width << "x" << c.height << " from 0x" << std::hex << c.before;
    }
}

TEST_F(KestrelIplTransformer, PixelsLandWhereTheTransformPutsThem)
{
    using Source = std::function<void(std::uint64_t w, std::uint64_t h, std::uint64_t x, std::uint64_t y,
                                      std::uint64_t & sx, std::uint64_t & sy)>;
    // Each entry maps backwards, from a place in the result to its place in the source, so the
    // check can walk the result once. For 90 degrees on a 5x3 image, the result's (0, 0) comes
    // from (0, 2), the bottom-left pixel.
    const struct {
        Op op;
        Source source;  // the original pixel shown at (x, y) afterwards; rotations clockwise
    } ops[] = {
        {Op::LeftRight, [](auto w, auto, auto x, auto y, auto& sx, auto& sy) { sx = w - 1 - x, sy = y; }},
        {Op::UpDown, [](auto, auto h, auto x, auto y, auto& sx, auto& sy) { sx = x, sy = h - 1 - y; }},
        {Op::Both, [](auto w, auto h, auto x, auto y, auto& sx, auto& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
        {Op::Rotate180, [](auto w, auto h, auto x, auto y, auto& sx, auto& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
        {Op::Rotate90, [](auto, auto h, auto x, auto y, auto& sx, auto& sy) { sx = y, sy = h - 1 - x; }},
        {Op::Rotate270, [](auto w, auto, auto x, auto y, auto& sx, auto& sy) { sx = w - 1 - y, sy = x; }},
    };
    // Pixel sizes 1, 2, 3, 4, 6 and 8 bytes.
    const std::uint32_t formats[] = {KESTREL_IPL_PIXEL_FORMAT_MONO8, KESTREL_IPL_PIXEL_FORMAT_MONO12,
                                     KESTREL_IPL_PIXEL_FORMAT_RGB8,  KESTREL_IPL_PIXEL_FORMAT_BGRA8,
                                     KESTREL_IPL_PIXEL_FORMAT_RGB12, KESTREL_IPL_PIXEL_FORMAT_RGBA12};
    // The sides differ so that a mix-up of width and height shows.
    const std::uint64_t width = 5, height = 3;
    // Distinct for each sample: x and c add at most 4 * 4 + 3 = 19, below the row step of 40. The
    // largest value is 80 + 19 = 99, which also fits the 8-bit formats.
    const auto value = [](std::uint64_t x, std::uint64_t y, std::uint64_t c) {
        return static_cast<std::uint32_t>(40 * y + 4 * x + c);
    };
    for (std::uint32_t format : formats) {
        for (const auto& o : ops) {
            SCOPED_TRACE(::testing::Message() << Name(o.op) << " 0x" << std::hex << format);
            ImagePtr image = MakeImage(format, width, height);
            Fill(image, value);
            ASSERT_EQ(Apply(o.op, image), 0) << LastErrorText();
            // Quarter turns swap the sides. From here on the loops use the new size, while the
            // mapping still takes the original width and height.
            const bool turned = o.op == Op::Rotate90 || o.op == Op::Rotate270;
            ASSERT_EQ(WidthOf(image), turned ? height : width);
            ASSERT_EQ(HeightOf(image), turned ? width : height);
            const std::uint64_t channels = Describe(format).channels;
            for (std::uint64_t y = 0; y < HeightOf(image); ++y) {
                for (std::uint64_t x = 0; x < WidthOf(image); ++x) {
                    std::uint64_t sx = 0, sy = 0;
                    o.source(width, height, x, y, sx, sy);
                    for (std::uint64_t c = 0; c < channels; ++c) {
                        ASSERT_EQ(Sample(image, x, y, c), value(sx, sy, c)) << x << "," << y << "," << c;
                    }
                }
            }
        }
    }
}

TEST_F(KestrelIplTransformer, RefusesPackedFormatsAndOtherAngles)
{
    ImagePtr packed = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO12P, 4, 4);
    EXPECT_EQ(Apply(Op::LeftRight, packed), KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    ImagePtr mono = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO8, 4, 2);
    EXPECT_EQ(KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, mono.get(), 45),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, mono.get(), 0),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    // Still 4 after both refusals; a quarter turn would have made it 2.
    EXPECT_EQ(WidthOf(mono), 4u);
    // An image with format 0 and no pixels is refused for its format, although the angle is valid.
    ImagePtr empty = MakeImage(0, 0, 0);
    EXPECT_EQ(Apply(Op::Rotate90, empty), KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
}
