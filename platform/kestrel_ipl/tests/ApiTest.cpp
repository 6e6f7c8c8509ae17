/*
 * Tests the C interface at its edges: error reporting, null arguments, empty and oversized images,
 * and who owns pixel memory. Calls are checked by their return code, and the table of null cases
 * also checks that the same code is kept as the last error. That table runs against a HandleSet,
 * which holds one live object of several kinds, so that a case can pass a null in one place and
 * real handles elsewhere. The image tests then cover size arithmetic, buffers supplied by the
 * caller, pixel addresses and cloning.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "TestImages.h"

// Defined in a source compiled as C. It returns the width of a 3 x 2 image, -1 if construction
// fails and 0 if the width cannot be read.
extern "C" int KestrelIplCHeaderRoundTrip(void);

using namespace kestrel_ipl_test;

TEST(KestrelIplHeader, UsableFromC)
{
    // Width and height differ in that image, so a mix-up of the two would give 2 and fail here.
    EXPECT_EQ(KestrelIplCHeaderRoundTrip(), 3);
}

// Walks through the usual pattern for text of unknown length: ask for the size with a null buffer,
// allocate, then ask again. The failed construction first puts a known error in place.
TEST(KestrelIplLastError, TwoCallQueryReturnsCodeAndText)
{
    KESTREL_IPL_IMAGE image = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_Construct(0x12345678u, 4, 4, &image),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    // A refused construction leaves the caller's handle null, so there is nothing to release.
    EXPECT_EQ(image, nullptr);

    // Starts at a value the query must overwrite, so an untouched code cannot pass for a real one.
    std::int32_t code = -1;
    std::uint64_t size = 0;
    // With no text buffer the call still succeeds, delivering the code and the number of bytes the
    // text needs.
    ASSERT_EQ(KESTREL_IPL_GetLastError(&code, nullptr, &size), 0);
    EXPECT_EQ(code, KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    std::vector<char> text(size, '\0');
    ASSERT_EQ(KESTREL_IPL_GetLastError(&code, text.data(), &size), 0);
    // The reported size includes the terminating zero, so a buffer of exactly that size holds the
    // whole text.
    EXPECT_EQ(std::strlen(text.data()) + 1, size);
    // The message must name the rejected format code in hexadecimal, so that a log entry alone
    // shows which value was passed.
    EXPECT_NE(std::string(text.data()).find("0x12345678"), std::string::npos);

    // A too small buffer is cut and still terminated.
    char small[4] = {'x', 'x', 'x', 'x'};
    // The size argument works both ways: it goes in as the buffer's capacity, here 4, and comes
    // back as the size the full text needs, so the caller can allocate and retry.
    std::uint64_t smallSize = sizeof small;
    EXPECT_EQ(KESTREL_IPL_GetLastError(&code, small, &smallSize), KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL);
    // The buffer was filled with 'x', so a zero in the last place must have been written by the
    // call.
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(smallSize, size);
    // The text may be left out, but the pointer for the code may not.
    EXPECT_EQ(KESTREL_IPL_GetLastError(nullptr, nullptr, &size), KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
}

namespace {

// One live object of each kind the null cases need. The histogram and the pixel line are built
// from the image, which is a member initializer and therefore exists before the constructor body
// runs.
struct HandleSet {
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO8, 4, 4);
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    KESTREL_IPL_IMAGE_TRANSFORMER transformer = nullptr;
    KESTREL_IPL_GAMMA_CORRECTOR gamma = nullptr;
    KESTREL_IPL_HISTOGRAM histogram = nullptr;
    KESTREL_IPL_PIXEL_LINE line = nullptr;

    // Return codes are not checked here, since a constructor cannot use the fatal assertions. The
    // test using the set checks the last handle instead.
    HandleSet()
    {
        KESTREL_IPL_ImageConverter_Construct(&converter);
        KESTREL_IPL_ImageTransformer_Construct(&transformer);
        KESTREL_IPL_GammaCorrector_Construct(&gamma);
        KESTREL_IPL_Histogram_Construct(image.get(), &histogram);
        KESTREL_IPL_PixelLine_Construct(image.get(), 0, 0, &line);
    }
    // Releases in reverse order of construction. The body runs before the members are destroyed,
    // so the line and the histogram are gone before their image is. Handles that were never filled
    // are null, which the destruct calls accept.
    ~HandleSet()
    {
        KESTREL_IPL_PixelLine_Destruct(line);
        KESTREL_IPL_Histogram_Destruct(histogram);
        KESTREL_IPL_GammaCorrector_Destruct(gamma);
        KESTREL_IPL_ImageTransformer_Destruct(transformer);
        KESTREL_IPL_ImageConverter_Destruct(converter);
    }
};

// One row of the table: the name printed on failure, the call to make and the code it must return.
// std::function lets lambdas with and without captures share one type.
struct NullCase {
    const char* name;
    std::function<KESTREL_IPL_RETURN_CODE(HandleSet&)> call;
    KESTREL_IPL_RETURN_CODE expected;
};

}  // namespace

// Fixes the rule that separates two error codes: a null object handle, input images included, is
// an invalid handle, while a null pointer for a result, a value or pixel data is an invalid
// argument. A new API function should get its rows here.
TEST(KestrelIplHandles, NullHandlesAndOutPointersAreRefused)
{
    constexpr auto kHandle = KESTREL_IPL_RETURN_CODE_INVALID_HANDLE;
    constexpr auto kArgument = KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT;
    // Targets for the lambdas that capture by reference. They give the handle cases a usable out
    // pointer, so the null handle is the thing being refused.
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::uint8_t* bytes = nullptr;
    float f = 0;
    KESTREL_IPL_IMAGE out = nullptr;
    const NullCase cases[] = {
        {"Image_Construct out", [](HandleSet&) { return KESTREL_IPL_Image_Construct(0, 0, 0, nullptr); }, kArgument},
        {"Image_ConstructFromBuffer out",
         [](HandleSet&) {
             return KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr, 0, 0, 0, nullptr);
         },
         kArgument},
        {"Image_ConstructFromBuffer data",
         [&](HandleSet&) {
             // 16 bytes are exactly what 4 x 4 Mono8 pixels need, so the size is right and only
             // the null data pointer is wrong.
             return KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr, 16, 4, 4, &out);
         },
         kArgument},
        {"Image_GetPixelFormat", [&](HandleSet&) { return KESTREL_IPL_Image_GetPixelFormat(nullptr, &u32); }, kHandle},
        {"Image_GetPixelFormat out",
         [](HandleSet& h) { return KESTREL_IPL_Image_GetPixelFormat(h.image.get(), nullptr); }, kArgument},
        {"Image_GetWidth", [&](HandleSet&) { return KESTREL_IPL_Image_GetWidth(nullptr, &u64); }, kHandle},
        {"Image_GetWidth out", [](HandleSet& h) { return KESTREL_IPL_Image_GetWidth(h.image.get(), nullptr); },
         kArgument},
        {"Image_GetHeight", [&](HandleSet&) { return KESTREL_IPL_Image_GetHeight(nullptr, &u64); }, kHandle},
        {"Image_GetHeight out", [](HandleSet& h) { return KESTREL_IPL_Image_GetHeight(h.image.get(), nullptr); },
         kArgument},
        {"Image_GetData", [&](HandleSet&) { return KESTREL_IPL_Image_GetData(nullptr, &bytes); }, kHandle},
        {"Image_GetData out", [](HandleSet& h) { return KESTREL_IPL_Image_GetData(h.image.get(), nullptr); },
         kArgument},
        {"Image_GetPixelPointer", [&](HandleSet&) { return KESTREL_IPL_Image_GetPixelPointer(nullptr, 0, 0, &bytes); },
         kHandle},
        {"Image_GetPixelPointer out",
         [](HandleSet& h) { return KESTREL_IPL_Image_GetPixelPointer(h.image.get(), 0, 0, nullptr); }, kArgument},
        {"Image_Clone", [&](HandleSet&) { return KESTREL_IPL_Image_Clone(nullptr, &out); }, kHandle},
        {"Image_Clone out", [](HandleSet& h) { return KESTREL_IPL_Image_Clone(h.image.get(), nullptr); }, kArgument},
        {"PixelFormat_GetStorageSize out",
         [](HandleSet&) { return KESTREL_IPL_PixelFormat_GetStorageSize(KESTREL_IPL_PIXEL_FORMAT_MONO8, 1, nullptr); },
         kArgument},
        {"PixelFormat_GetNumChannels out",
         [](HandleSet&) { return KESTREL_IPL_PixelFormat_GetNumChannels(KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr); },
         kArgument},
        {"PixelFormat_GetBitsPerChannel out",
         [](HandleSet&) { return KESTREL_IPL_PixelFormat_GetBitsPerChannel(KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr); },
         kArgument},
        {"PixelFormat_GetMaxValue out",
         [](HandleSet&) { return KESTREL_IPL_PixelFormat_GetMaxValue(KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr); },
         kArgument},
        {"ImageConverter_Construct out", [](HandleSet&) { return KESTREL_IPL_ImageConverter_Construct(nullptr); },
         kArgument},
        {"ImageConverter_Convert",
         [&](HandleSet& h) {
             // Converter and image are both handles, so this case and the next expect the same
             // code; the third one, with a null out pointer, expects the argument code.
             return KESTREL_IPL_ImageConverter_Convert(nullptr, h.image.get(), KESTREL_IPL_PIXEL_FORMAT_RGB8, &out);
         },
         kHandle},
        {"ImageConverter_Convert image",
         [&](HandleSet& h) {
             return KESTREL_IPL_ImageConverter_Convert(h.converter, nullptr, KESTREL_IPL_PIXEL_FORMAT_RGB8, &out);
         },
         kHandle},
        {"ImageConverter_Convert out",
         [](HandleSet& h) {
             return KESTREL_IPL_ImageConverter_Convert(h.converter, h.image.get(), KESTREL_IPL_PIXEL_FORMAT_RGB8,
                                                       nullptr);
         },
         kArgument},
        {"ImageConverter_GetSupportedOutputPixelFormats",
         [&](HandleSet&) {
             return KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(nullptr, KESTREL_IPL_PIXEL_FORMAT_MONO8,
                                                                              nullptr, &u64);
         },
         kHandle},
        {"ImageConverter_GetSupportedOutputPixelFormats count",
         [](HandleSet& h) {
             return KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(
                 h.converter, KESTREL_IPL_PIXEL_FORMAT_MONO8, nullptr, nullptr);
         },
         kArgument},
        {"ImageTransformer_Construct out", [](HandleSet&) { return KESTREL_IPL_ImageTransformer_Construct(nullptr); },
         kArgument},
        {"ImageTransformer_MirrorLeftRightInPlace",
         [](HandleSet& h) { return KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(nullptr, h.image.get()); },
         kHandle},
        {"ImageTransformer_MirrorUpDownInPlace image",
         [](HandleSet& h) { return KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(h.transformer, nullptr); },
         kHandle},
        {"ImageTransformer_MirrorUpDownLeftRightInPlace image",
         [](HandleSet& h) { return KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(h.transformer, nullptr); },
         kHandle},
        {"ImageTransformer_RotateInPlace image",
         [](HandleSet& h) { return KESTREL_IPL_ImageTransformer_RotateInPlace(h.transformer, nullptr, 90); }, kHandle},
        {"GammaCorrector_Construct out", [](HandleSet&) { return KESTREL_IPL_GammaCorrector_Construct(nullptr); },
         kArgument},
        {"GammaCorrector_GetGamma", [&](HandleSet&) { return KESTREL_IPL_GammaCorrector_GetGamma(nullptr, &f); },
         kHandle},
        {"GammaCorrector_GetGamma out",
         [](HandleSet& h) { return KESTREL_IPL_GammaCorrector_GetGamma(h.gamma, nullptr); }, kArgument},
        {"GammaCorrector_GetGammaMin out",
         [](HandleSet& h) { return KESTREL_IPL_GammaCorrector_GetGammaMin(h.gamma, nullptr); }, kArgument},
        {"GammaCorrector_GetGammaMax", [&](HandleSet&) { return KESTREL_IPL_GammaCorrector_GetGammaMax(nullptr, &f); },
         kHandle},
        {"GammaCorrector_SetGamma", [&](HandleSet&) { return KESTREL_IPL_GammaCorrector_SetGamma(nullptr, &f); },
         kHandle},
        {"GammaCorrector_SetGamma value",
         [](HandleSet& h) { return KESTREL_IPL_GammaCorrector_SetGamma(h.gamma, nullptr); }, kArgument},
        {"GammaCorrector_ApplyInPlace image",
         [](HandleSet& h) { return KESTREL_IPL_GammaCorrector_ApplyInPlace(h.gamma, nullptr); }, kHandle},
        {"Histogram_Construct image",
         [](HandleSet&) {
             // The out pointer has to be valid here, otherwise the case could not show that the
             // null image is what gets refused.
             KESTREL_IPL_HISTOGRAM x = nullptr;
             return KESTREL_IPL_Histogram_Construct(nullptr, &x);
         },
         kHandle},
        {"Histogram_Construct out",
         [](HandleSet& h) { return KESTREL_IPL_Histogram_Construct(h.image.get(), nullptr); }, kArgument},
        {"Histogram_GetPixelFormat", [&](HandleSet&) { return KESTREL_IPL_Histogram_GetPixelFormat(nullptr, &u32); },
         kHandle},
        {"Histogram_GetNumChannels out",
         [](HandleSet& h) { return KESTREL_IPL_Histogram_GetNumChannels(h.histogram, nullptr); }, kArgument},
        {"Histogram_GetPixelSum out",
         [](HandleSet& h) { return KESTREL_IPL_Histogram_GetPixelSum(h.histogram, 0, nullptr); }, kArgument},
        {"Histogram_GetPixelCount", [&](HandleSet&) { return KESTREL_IPL_Histogram_GetPixelCount(nullptr, 0, &u64); },
         kHandle},
        {"Histogram_GetBins count",
         [](HandleSet& h) { return KESTREL_IPL_Histogram_GetBins(h.histogram, 0, nullptr, nullptr); }, kArgument},
        {"PixelLine_Construct image",
         [](HandleSet&) {
             KESTREL_IPL_PIXEL_LINE x = nullptr;
             return KESTREL_IPL_PixelLine_Construct(nullptr, 0, 0, &x);
         },
         kHandle},
        {"PixelLine_Construct out",
         [](HandleSet& h) { return KESTREL_IPL_PixelLine_Construct(h.image.get(), 0, 0, nullptr); }, kArgument},
        {"PixelLine_GetCoordinate", [&](HandleSet&) { return KESTREL_IPL_PixelLine_GetCoordinate(nullptr, &u64); },
         kHandle},
        {"PixelLine_GetPixelFormat out",
         [](HandleSet& h) { return KESTREL_IPL_PixelLine_GetPixelFormat(h.line, nullptr); }, kArgument},
        {"PixelLine_GetOrientation out",
         [](HandleSet& h) { return KESTREL_IPL_PixelLine_GetOrientation(h.line, nullptr); }, kArgument},
        {"PixelLine_GetNumChannels", [&](HandleSet&) { return KESTREL_IPL_PixelLine_GetNumChannels(nullptr, &u64); },
         kHandle},
        {"PixelLine_GetValues count",
         [](HandleSet& h) { return KESTREL_IPL_PixelLine_GetValues(h.line, 0, nullptr, nullptr); }, kArgument},
        {"HostGain_GetRedGain", [&](HandleSet&) { return KESTREL_IPL_HostGain_GetRedGain(nullptr, &f); }, kHandle},
        {"HostGain_SetBlueGain", [&](HandleSet&) { return KESTREL_IPL_HostGain_SetBlueGain(nullptr, &f); }, kHandle},
    };
    // Created after the table because the lambdas receive it as a parameter and do not capture it.
    HandleSet handles;
    // The line is built last and from the image. Were it null, the cases that pass it with a null
    // out pointer would see a handle error in place of the argument error they expect.
    ASSERT_NE(handles.line, nullptr);
    for (const NullCase& c : cases) {
        EXPECT_EQ(c.call(handles), c.expected) << c.name;
        // Read straight after the call, before the next case can replace the recorded error.
        EXPECT_EQ(LastErrorCode(), c.expected) << c.name;
    }
}

// Releasing null must succeed for these objects, so cleanup code can run without knowing how far
// construction got. HandleSet and the fixtures of other tests depend on this.
TEST(KestrelIplHandles, DestructAcceptsNull)
{
    EXPECT_EQ(KESTREL_IPL_Image_Destruct(nullptr), 0);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Destruct(nullptr), 0);
    EXPECT_EQ(KESTREL_IPL_ImageTransformer_Destruct(nullptr), 0);
    EXPECT_EQ(KESTREL_IPL_GammaCorrector_Destruct(nullptr), 0);
    EXPECT_EQ(KESTREL_IPL_Histogram_Destruct(nullptr), 0);
    EXPECT_EQ(KESTREL_IPL_PixelLine_Destruct(nullptr), 0);
}

// An image with format 0 and no pixels is a real object: it can be queried, cloned and released
// like any other.
TEST(KestrelIplImage, EmptyImageIsValid)
{
    ImagePtr image = MakeImage(0, 0, 0);
    EXPECT_EQ(PixelFormatOf(image), 0u);
    EXPECT_EQ(WidthOf(image), 0u);
    EXPECT_EQ(HeightOf(image), 0u);
    KESTREL_IPL_IMAGE clone = nullptr;
    // The clone of an empty image is an object of its own and needs its own release.
    EXPECT_EQ(KESTREL_IPL_Image_Clone(image.get(), &clone), 0);
    KESTREL_IPL_Image_Destruct(clone);
    // Format 0 means "no image": it cannot carry pixels.
    KESTREL_IPL_IMAGE sized = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_Construct(0, 2, 2, &sized), KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
}

// Sizes are 64-bit, so products of width, height and pixel size can wrap. Each call here must
// notice that and refuse, not carry on with a small wrapped number.
TEST(KestrelIplImage, SizesThatOverflowAreRefused)
{
    // 2^33 * 2^33 is 2^66, which wraps to 0 in 64 bits even though each factor fits.
    const std::uint64_t huge = std::uint64_t(1) << 33;
    KESTREL_IPL_IMAGE image = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_Construct(KESTREL_IPL_PIXEL_FORMAT_RGB8, huge, huge, &image),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    // 2^62 * 2^3 wraps to 0 and would pass a naive size check.
    std::uint8_t byte = 0;
    EXPECT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO8, &byte, 1, std::uint64_t(1) << 62, 8,
                                                    &image),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    std::uint64_t bytes = 0;
    // Even at four bytes a pixel, 2^62 pixels would take 2^64 bytes, one more than the largest
    // 64-bit value.
    EXPECT_EQ(KESTREL_IPL_PixelFormat_GetStorageSize(KESTREL_IPL_PIXEL_FORMAT_BGRA12, std::uint64_t(1) << 62, &bytes),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    // Neither failed construction may have written to the out pointer.
    EXPECT_EQ(image, nullptr);
}

// An image built on the caller's buffer checks the size to the byte: 6 bytes are refused, 7 are
// accepted.
TEST(KestrelIplImage, ForeignBufferMustHoldTheImage)
{
    // Mono10p: 5 pixels take ceil(50 / 8) = 7 bytes.
    std::vector<std::uint8_t> memory(7);
    KESTREL_IPL_IMAGE image = nullptr;
    EXPECT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO10P, memory.data(), 6, 5, 1, &image),
              KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL);
    ASSERT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(KESTREL_IPL_PIXEL_FORMAT_MONO10P, memory.data(), 7, 5, 1, &image),
              0);
    // Takes over the handle for release. The vector is declared earlier and so destroyed later,
    // which keeps the pixel memory alive for as long as the image exists.
    ImagePtr owned(image);
    std::uint8_t* data = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_GetData(image, &data), 0);
    // The same address shows that the image uses the caller's memory and made no copy.
    EXPECT_EQ(data, memory.data());
    // With 10 bits a pixel, the second pixel starts at bit 10, in the middle of a byte. Packed
    // formats therefore give no pixel pointers, not even for (0, 0), which would have an address.
    EXPECT_EQ(KESTREL_IPL_Image_GetPixelPointer(image, 0, 0, &data),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
}

// A row of 5 BGR8 pixels is 15 bytes, an odd length that any row alignment would make visible.
TEST(KestrelIplImage, RowsHaveNoPaddingAndPointersStayInside)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_BGR8, 5, 3);
    std::uint8_t* data = nullptr;
    std::uint8_t* pixel = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_GetData(image.get(), &data), 0);
    ASSERT_EQ(KESTREL_IPL_Image_GetPixelPointer(image.get(), 4, 2, &pixel), 0);
    // (2 * 5 + 4) * 3 = 42, and the image has 45 bytes, so this last pixel fills bytes 42 to 44.
    EXPECT_EQ(pixel, data + (2 * 5 + 4) * 3);
    // Coordinates count from 0, so x equal to the width and y equal to the height are the first
    // ones outside.
    EXPECT_EQ(KESTREL_IPL_Image_GetPixelPointer(image.get(), 5, 0, &pixel), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(KESTREL_IPL_Image_GetPixelPointer(image.get(), 0, 3, &pixel), KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE);
}

TEST(KestrelIplImage, CloneIsIndependent)
{
    ImagePtr image = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO12, 3, 2);
    Fill(image,
         [](std::uint64_t x, std::uint64_t y, std::uint64_t) { return static_cast<std::uint32_t>(100 * y + x); });
    KESTREL_IPL_IMAGE cloneHandle = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_Clone(image.get(), &cloneHandle), 0);
    ImagePtr clone(cloneHandle);
    // Taken before the original is overwritten, as the later comparison needs the old values.
    const std::vector<std::uint32_t> before = AllSamples(image);
    EXPECT_EQ(AllSamples(clone), before);
    // 7 occurs nowhere in the first pattern, so if the clone shared memory with the original, its
    // samples would change.
    Fill(image, [](std::uint64_t, std::uint64_t, std::uint64_t) { return 7u; });
    EXPECT_EQ(AllSamples(clone), before);
    EXPECT_EQ(PixelFormatOf(clone), KESTREL_IPL_PIXEL_FORMAT_MONO12);
}
