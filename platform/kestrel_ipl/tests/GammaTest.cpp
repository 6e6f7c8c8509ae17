/*
 * Checks the gamma corrector through its C interface: the default and range it reports, the curve
 * it applies in place, and the values and formats it refuses. The fixture builds a fresh corrector
 * for each test and reads its limits up front, so a gamma set in one test cannot reach the next.
 * Tests set a gamma, apply it to an image and read the samples back, in several cases on a one-row
 * ramp whose output is the whole transfer curve indexed by input value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

struct KestrelIplGamma : ::testing::Test {
    // Starts null because TearDown runs even after a fatal failure in SetUp, so Destruct then gets
    // a defined value.
    KESTREL_IPL_GAMMA_CORRECTOR gamma = nullptr;
    float min = 0, max = 0;
    void SetUp() override
    {
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_Construct(&gamma), 0);
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_GetGammaMin(gamma, &min), 0);
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_GetGammaMax(gamma, &max), 0);
    }
    void TearDown() override { KESTREL_IPL_GammaCorrector_Destruct(gamma); }

    float Value()
    {
        // -1 is outside the positive range, so a getter that writes nothing cannot pass for a real
        // gamma. EXPECT is used because ASSERT cannot return from a non-void function.
        float v = -1;
        EXPECT_EQ(KESTREL_IPL_GammaCorrector_GetGamma(gamma, &v), 0);
        return v;
    }

    // Every value of the format's range once, in ascending order.
    ImagePtr Ramp(std::uint32_t format)
    {
        // 256 pixels in one row for 8 bits, 4096 for 12. With a single-channel format, sample v of
        // the row is v, so after a correction AllSamples gives a table from input to output.
        const std::uint64_t count = std::uint64_t(1) << Describe(format).bits;
        ImagePtr image = MakeImage(format, count, 1);
        Fill(image, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return static_cast<std::uint32_t>(x); });
        return image;
    }
};

}  // namespace

TEST_F(KestrelIplGamma, StartsAtOneInsideAPositiveRange)
{
    EXPECT_EQ(Value(), 1.0f);
    EXPECT_GT(min, 0.0f);
    EXPECT_LT(min, 1.0f);
    EXPECT_GT(max, 1.0f);
}

TEST_F(KestrelIplGamma, GammaOneLeavesEveryFormatBitExact)
{
    for (std::uint32_t format : {KESTREL_IPL_PIXEL_FORMAT_MONO8, KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12,
                                 KESTREL_IPL_PIXEL_FORMAT_RGB10, KESTREL_IPL_PIXEL_FORMAT_RGBA8}) {
        ImagePtr image = MakeImage(format, 9, 4);
        const auto samples =
            RandomSamples(9 * 4 * Describe(format).channels, static_cast<unsigned>(Describe(format).bits), format);
        std::size_t i = 0;
        // Fill and AllSamples both go row by row with the channel fastest, so the running index
        // puts samples in the order they are read back.
        Fill(image, [&](std::uint64_t, std::uint64_t, std::uint64_t) { return samples[i++]; });
        ASSERT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, image.get()), 0);
        EXPECT_EQ(AllSamples(image), samples) << std::hex << format;
    }
}

TEST_F(KestrelIplGamma, CurvesAreMonotoneAndKeepBothEnds)
{
    for (std::uint32_t format :
         {KESTREL_IPL_PIXEL_FORMAT_MONO8, KESTREL_IPL_PIXEL_FORMAT_MONO10, KESTREL_IPL_PIXEL_FORMAT_MONO12}) {
        for (float value : {min, 0.5f, 2.2f, max}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << std::dec << " gamma " << value);
            ASSERT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value), 0);
            ImagePtr ramp = Ramp(format);
            ASSERT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, ramp.get()), 0);
            const std::vector<std::uint32_t> out = AllSamples(ramp);
            EXPECT_EQ(out.front(), 0u);
            EXPECT_EQ(out.back(), out.size() - 1);
            for (std::size_t v = 1; v < out.size(); ++v) {
                ASSERT_GE(out[v], out[v - 1]) << v;
                // Gamma above 1 lifts the mid-tones, below 1 lowers them.
                if (value > 1.0f) {
                    ASSERT_GE(out[v], v);
                } else {
                    ASSERT_LE(out[v], v);
                }
            }
            // For MONO8 at gamma 2.2 this is out[128] against 255 * 0.5^(1/2.2), about 186.1. The
            // tolerance covers rounding and 128/255 being slightly more than one half.
            EXPECT_NEAR(out[out.size() / 2], (out.size() - 1) * std::pow(0.5, 1.0 / value), 1.5);
        }
    }
}

TEST_F(KestrelIplGamma, RefusedValuesKeepThePreviousOne)
{
    // Two differs from the initial gamma of 1, so a refusal that fell back to the default would
    // show up too.
    float two = 2.0f;
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &two), 0);
    const float refused[] = {0.0f,
                             -1.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             min * 0.5f,
                             std::nextafter(max, 100.0f)};
    for (float value : refused) {
        EXPECT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE) << value;
        EXPECT_EQ(Value(), 2.0f);
    }
    ImagePtr ramp = Ramp(KESTREL_IPL_PIXEL_FORMAT_MONO8);
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, ramp.get()), 0);
    // The curve in use must survive the refusals as well as the reported value: at gamma 2, 64
    // becomes 255 * sqrt(64/255), about 127.7.
    EXPECT_NEAR(Sample(ramp, 64, 0, 0), 255 * std::sqrt(64 / 255.0), 1.0);
    // Both limits are themselves accepted, and come back exactly as they were set.
    for (float edge : {min, max}) {
        EXPECT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &edge), 0);
        EXPECT_EQ(Value(), edge);
    }
}

TEST_F(KestrelIplGamma, AlphaIsLeftAloneAndPackedFormatsRefused)
{
    float value = 2.0f;
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value), 0);
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_BGRA12, 2, 2);
    Fill(image, [](std::uint64_t, std::uint64_t, std::uint64_t c) { return c == 3 ? 77u : 1024u; });
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, image.get()), 0);
    EXPECT_EQ(Sample(image, 1, 1, 3), 77u);
    // The colour channels all started at 1024, so after one shared curve any two of them must
    // match, even in different pixels. At gamma 2 they land near 4095 * sqrt(1024/4095), about
    // 2048.
    EXPECT_EQ(Sample(image, 1, 1, 0), Sample(image, 0, 0, 2));
    EXPECT_GT(Sample(image, 1, 1, 0), 1024u);
    ImagePtr packed = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO10P, 4, 1);
    EXPECT_EQ(KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, packed.get()),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
}
