/*
 * Checks that converting and gamma-correcting an image in one pass gives the same bytes as doing
 * it in separate steps. The fixture owns a converter, a transformer and a gamma corrector;
 * Separate and Fused take the two routes with the same mirror or rotation, and Bytes makes their
 * results comparable. Random input, several sizes and all the formats the helpers list feed the
 * comparison. A second test covers packed output, which is accepted only while gamma changes
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

// The in-place transformations the pipeline may run between conversion and gamma.
enum class Move { None, LeftRight, UpDown, Both, Rotate90, Rotate180, Rotate270 };
constexpr Move kMoves[] = {Move::None,     Move::LeftRight, Move::UpDown,   Move::Both,
                           Move::Rotate90, Move::Rotate180, Move::Rotate270};

// Each test gets fresh handles, so a gamma value set in one test does not reach the next.
struct KestrelIplConvertGamma : ::testing::Test {
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    KESTREL_IPL_IMAGE_TRANSFORMER transformer = nullptr;
    KESTREL_IPL_GAMMA_CORRECTOR gamma = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(KESTREL_IPL_ImageConverter_Construct(&converter), 0);
        ASSERT_EQ(KESTREL_IPL_ImageTransformer_Construct(&transformer), 0);
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_Construct(&gamma), 0);
    }
    // Runs even when SetUp stopped at a failed assertion; handles not yet made are then null,
    // which the destruct calls accept.
    void TearDown() override
    {
        KESTREL_IPL_GammaCorrector_Destruct(gamma);
        KESTREL_IPL_ImageTransformer_Destruct(transformer);
        KESTREL_IPL_ImageConverter_Destruct(converter);
    }

    std::vector<std::uint32_t> Supported(std::uint32_t input) { return SupportedOutputs(converter, input); }

    void Apply(Move move, const ImagePtr& image)
    {
        KESTREL_IPL_RETURN_CODE rc = 0;
        switch (move) {
            case Move::None:
                break;
            case Move::LeftRight:
                rc = KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer, image.get());
                break;
            case Move::UpDown:
                rc = KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(transformer, image.get());
                break;
            case Move::Both:
                rc = KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(transformer, image.get());
                break;
            case Move::Rotate90:
            case Move::Rotate180:
            case Move::Rotate270:
                rc = KESTREL_IPL_ImageTransformer_RotateInPlace(
                    transformer, image.get(), static_cast<std::uint16_t>(90 * (static_cast<int>(move) - 3)));
                break;
        }
        // A fatal assertion leaves only this function; the caller goes on with the image.
        ASSERT_EQ(rc, 0) << LastErrorText();
    }

    // Convert, transform, gamma-correct: the order of the separate passes.
    ImagePtr Separate(const ImagePtr& input, std::uint32_t output, Move move)
    {
        KESTREL_IPL_IMAGE made = nullptr;
        // EXPECT is needed here because the ASSERT macros return without a value, which a function
        // returning an image cannot do.
        EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, input.get(), output, &made), 0) << LastErrorText();
        ImagePtr image(made);
        Apply(move, image);
        EXPECT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, image.get()), 0) << LastErrorText();
        return image;
    }

    // Here gamma comes before the move, in Separate after it. The results can still match, because
    // a move changes where a pixel is and gamma only what its value is.
    ImagePtr Fused(const ImagePtr& input, std::uint32_t output, Move move)
    {
        KESTREL_IPL_IMAGE made = nullptr;
        EXPECT_EQ(KESTREL_IPL_ImageConverter_ConvertGammaCorrected(converter, input.get(), output, gamma, &made), 0)
            << LastErrorText();
        ImagePtr image(made);
        Apply(move, image);
        return image;
    }
};

// Every byte random, so unpacked words above the format's maximum are in it too.
ImagePtr RandomBytes(std::uint32_t format, std::uint64_t width, std::uint64_t height, std::uint32_t seed)
{
    ImagePtr image = MakeImage(format, width, height);
    // The library is asked for the size, since in packed formats pixels need not fill whole bytes.
    std::uint64_t size = 0;
    EXPECT_EQ(KESTREL_IPL_PixelFormat_GetStorageSize(format, width * height, &size), 0);
    std::uint8_t* data = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_GetData(image.get(), &data), 0);
    const std::vector<std::uint32_t> bytes = RandomSamples(size, 8, seed);
    for (std::uint64_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    return image;
}

// Compares the pixel size with what whole bytes or 16-bit words would take. A 12-bit format with
// one channel counts as unpacked at 2 bytes a pixel, and any other size makes it packed.
bool IsPacked(std::uint32_t code)
{
    const Format format = Describe(code);
    return format.pixelBytes != format.channels * (format.bits <= 8 ? 1 : 2);
}

// Copies the pixels out, so the result stays valid after the image is released.
std::vector<std::uint8_t> Bytes(const ImagePtr& image)
{
    std::uint64_t size = 0;
    EXPECT_EQ(KESTREL_IPL_PixelFormat_GetStorageSize(PixelFormatOf(image), WidthOf(image) * HeightOf(image), &size), 0);
    std::uint8_t* data = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_GetData(image.get(), &data), 0);
    return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace

// The one-pass conversion must give, byte for byte, what the separate passes give, whatever
// the mirror or rotation in between. The sizes reach the banded demosaic (more rows than two
// bands, a short last band), the chunked unpacking (more pixels than one chunk) and the
// vector tail (a width that is no multiple of 64 bytes); the small one stays in one piece, and
// the narrow one demosaics in bands with no inner column.
TEST_F(KestrelIplConvertGamma, OnePassEqualsConvertTransformThenGamma)
{
    struct Size {
        std::uint64_t width, height;
    };
    // Never reset, so the moves keep cycling across formats, sizes and gamma values. It also goes
    // into the seed, which varies the input yet keeps every run the same.
    std::size_t turn = 0;
    for (const float value : {2.2f, 0.45f, 1.0f}) {
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value), 0);
        for (const Size size : {Size{530, 99}, Size{7, 5}, Size{2, 70}}) {
            for (const std::uint32_t input : AllFormats()) {
                const ImagePtr image = RandomBytes(input, size.width, size.height, input ^ turn);
                for (const std::uint32_t output : Supported(input)) {
                    if (IsPacked(output)) {
                        continue;  // gamma correction refuses it
                    }
                    const Move move = kMoves[turn++ % std::size(kMoves)];
                    SCOPED_TRACE(::testing::Message()
                                 << std::hex << "0x" << input << " to 0x" << output << std::dec << ", gamma " << value
                                 << ", " << size.width << " x " << size.height << ", move " << static_cast<int>(move));
                    // Stops at the first mismatch; the trace above names the formats, gamma, size
                    // and move that caused it.
                    ASSERT_EQ(Bytes(Fused(image, output, move)), Bytes(Separate(image, output, move)));
                }
            }
        }
    }
}

TEST_F(KestrelIplConvertGamma, PackedOutputIsRefusedOnlyWhenGammaChangesSomething)
{
    const ImagePtr image = RandomBytes(KESTREL_IPL_PIXEL_FORMAT_MONO12P, 8, 2, 3);
    KESTREL_IPL_IMAGE made = nullptr;
    // No gamma has been set yet, so the new corrector leaves values alone and packed output is
    // allowed. The result must equal the input byte for byte.
    ASSERT_EQ(KESTREL_IPL_ImageConverter_ConvertGammaCorrected(converter, image.get(), KESTREL_IPL_PIXEL_FORMAT_MONO12P,
                                                               gamma, &made),
              0);
    EXPECT_EQ(Bytes(ImagePtr(made)), Bytes(image));
    const float value = 2.0f;
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value), 0);
    // The temporary ImagePtr above has already released this handle. Without the reset, the null
    // check below would see the old pointer.
    made = nullptr;
    EXPECT_EQ(KESTREL_IPL_ImageConverter_ConvertGammaCorrected(converter, image.get(), KESTREL_IPL_PIXEL_FORMAT_MONO12P,
                                                               gamma, &made),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_ConvertGammaCorrected(converter, image.get(), KESTREL_IPL_PIXEL_FORMAT_MONO12,
                                                               reinterpret_cast<KESTREL_IPL_GAMMA_CORRECTOR>(converter),
                                                               &made),
              KESTREL_IPL_RETURN_CODE_INVALID_HANDLE);
}
