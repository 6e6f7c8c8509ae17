/*
 * Runs the image converter through its C interface on small generated images and compares the
 * results with values the tests work out on their own. The fixture creates one converter for a
 * test, and its Convert helper turns a return code into a recorded failure and an owned image
 * handle. Sources come either from a byte vector kept beside its image, or from images filled
 * sample by sample. The expected values follow from bit shifts, from a separate packing routine,
 * or from a slow demosaic written out pixel by pixel. Which pairs to try is often asked of the
 * converter itself, so several tests also state what it must offer or refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "TestImages.h"

using namespace kestrel_ipl_test;

namespace {

// Holds the converter for one test. GoogleTest builds a new fixture object for each test, so no
// converter state carries over from one to the next.
struct KestrelIplConverter : ::testing::Test {
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why the handle starts as nullptr.
    void SetUp() override { ASSERT_EQ(KESTREL_IPL_ImageConverter_Construct(&converter), 0); }
    void TearDown() override { KESTREL_IPL_ImageConverter_Destruct(converter); }

    // Returns an owning pointer. After an error the result is null unless the call stored a
    // handle, so callers check the pointer before they read samples from it.
    ImagePtr Convert(const ImagePtr& input, std::uint32_t format)
    {
        KESTREL_IPL_IMAGE output = nullptr;
        const KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_ImageConverter_Convert(converter, input.get(), format, &output);
        if (rc != 0) {
            // ADD_FAILURE lets the function go on to its return; the ASSERT macros can be used
            // only in functions that return void.
            ADD_FAILURE() << "Convert to 0x" << std::hex << format << " failed: " << LastErrorText();
        }
        return ImagePtr(output);
    }

    std::vector<std::uint32_t> Supported(std::uint32_t input) { return SupportedOutputs(converter, input); }
};

// An image over owned bytes, for formats whose pixels a test writes as a byte stream.
struct ForeignImage {
    // Declared before the image on purpose: members are destroyed in reverse order, so the image
    // is released while the bytes under it still exist.
    std::vector<std::uint8_t> bytes;
    ImagePtr image;
};

ForeignImage FromBytes(std::uint32_t format, std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t> bytes)
{
    // The vector is moved into the result before its address is taken below. Moving a vector hands
    // over its heap block, so the address given to the image stays valid when the struct is
    // returned.
    ForeignImage result{std::move(bytes), nullptr};
    KESTREL_IPL_IMAGE handle = nullptr;
    // A non-fatal check: on failure the function still returns, with a null image for the caller
    // to deal with.
    EXPECT_EQ(
        KESTREL_IPL_Image_ConstructFromBuffer(format, result.bytes.data(), result.bytes.size(), width, height, &handle),
        0)
        << LastErrorText();
    result.image.reset(handle);
    return result;
}

// Random content valid for any format: packed streams take any bytes, unpacked words
// stay within the format's maximum.
ForeignImage RandomImage(std::uint32_t code, std::uint64_t width, std::uint64_t height, std::uint32_t seed)
{
    const Format format = Describe(code);
    std::uint64_t size = 0;
    // The library gives the byte count, so the buffer also fits packed formats, whose pixels need
    // not fill whole bytes.
    KESTREL_IPL_PixelFormat_GetStorageSize(code, width * height, &size);
    std::vector<std::uint8_t> bytes(size);
    // Chooses between words and bytes. Samples of more than 8 bits in their own 16-bit words must
    // not exceed the maximum, so they are drawn at format.bits: 6 x 5 pixels of Mono12 take 60
    // bytes, filled with 30 words of at most 4095. A pixelBytes of 0 or 4 takes the byte branch
    // even above 8 bits, because a 10-bit field inside a packed word cannot exceed 1023 whatever
    // the bytes are.
    if (format.pixelBytes != 0 && format.bits > 8 && format.pixelBytes != 4) {
        const auto samples = RandomSamples(size / 2, static_cast<unsigned>(format.bits), seed);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Copied with memcpy because the buffer is a plain byte vector; the word lands in the
            // machine's own byte order.
            const std::uint16_t word = static_cast<std::uint16_t>(samples[i]);
            std::memcpy(&bytes[2 * i], &word, 2);
        }
    } else {
        const auto samples = RandomSamples(size, 8, seed);
        std::copy(samples.begin(), samples.end(), bytes.begin());
    }
    return FromBytes(code, width, height, std::move(bytes));
}

bool Contains(const std::vector<std::uint32_t>& list, std::uint32_t code)
{
    return std::find(list.begin(), list.end(), code) != list.end();
}

// Bilinear demosaic written from its definition: each pixel keeps its own colour and takes the
// mean of its nearest pixels of each other colour, rounded half up; grey is the luma of the
// exact means (weights 0.299, 0.587, 0.114 in 2^-14). A side of 3 pixels or more gives its
// outermost pixels the colours of the pixels next in; a side of 2 mirrors its pixels' missing
// neighbours from across the pixel (-1 is 1, 2 is 0).
class ReferenceDemosaic {
public:
    // Takes the samples row by row without padding, width * height of them. The cell string is
    // kept as a pointer, not copied, so it must outlive the object; the tests pass string
    // literals.
    ReferenceDemosaic(std::vector<std::uint32_t> mosaic, int width, int height, const char* cell)
        : mosaic_(std::move(mosaic)), width_(width), height_(height), cell_(cell)
    {
    }
    // Channels 0, 1, 2 are red, green, blue.
    std::uint32_t Rgb(int x, int y, int channel) const
    {
        // Adding 2 before dividing by 4 rounds half up: a mean of 2.5 arrives as 10 quarters, and
        // (10 + 2) >> 2 gives 3.
        return (Quarters(Inner(x, width_), Inner(y, height_), "RGB"[channel]) + 2) >> 2;
    }
    std::uint32_t Grey(int x, int y) const
    {
        const int ix = Inner(x, width_);
        const int iy = Inner(y, height_);
        // Uses the unrounded quarters, so the grey is rounded once and not twice. The weights add
        // up to 16384, or 2^14, and the quarters bring another factor of 4, hence the shift by 16
        // and the half of 2^15 below. With 8-bit samples the sum is at most 1020 * 16384, well
        // within 32 bits.
        const std::uint32_t sum =
            4899 * Quarters(ix, iy, 'R') + 9617 * Quarters(ix, iy, 'G') + 1868 * Quarters(ix, iy, 'B');
        return (sum + (1u << 15)) >> 16;
    }

private:
    // With a side of 5, position 0 becomes 1 and 4 becomes 3; with a side of 3, all positions
    // become 1. After this step the neighbours of a pixel lie inside the image along that side, so
    // mirroring matters only for a side of 2.
    static int Inner(int at, int size) { return size >= 3 ? std::clamp(at, 1, size - 2) : at; }
    // Mirroring moves a position by an even distance, so it keeps its parity and with it its
    // colour in the mosaic. That lets Quarters ask for the colour at the unmirrored position and
    // still read a sample of that colour.
    static int Mirrored(int at, int size) { return at < 0 ? -at : at >= size ? 2 * (size - 1) - at : at; }
    // The cell lists the top row and then the bottom row of the 2 x 2 pattern. The mask also works
    // for -1, which gives 1, the same column or row parity as its mirror image.
    char ColourAt(int x, int y) const { return cell_[(x & 1) + 2 * (y & 1)]; }
    std::uint32_t At(int x, int y) const
    {
        return mosaic_[static_cast<std::size_t>(Mirrored(y, height_) * width_ + Mirrored(x, width_))];
    }
    // Four times the mean of the nearest samples of that colour: the pixel itself, else its
    // nearest row and column neighbours, else its diagonal ones.
    std::uint32_t Quarters(int x, int y, char colour) const
    {
        if (ColourAt(x, y) == colour) {
            return 4 * At(x, y);
        }
        // The order of the rings matters: the diagonal ring is tried only when no direct neighbour
        // has the colour. At a red pixel green comes from the four direct neighbours and blue from
        // the diagonals; at a green pixel red and blue each come from two direct neighbours.
        for (const auto& ring : {std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {0, -1}, {0, 1}},
                                 std::vector<std::pair<int, int>>{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}}) {
            std::uint32_t sum = 0;
            std::uint32_t count = 0;
            for (const auto& [dx, dy] : ring) {
                // On a side of 2 both neighbours mirror to the same sample, which is then added
                // and counted twice, so the mean stays right.
                if (ColourAt(x + dx, y + dy) == colour) {
                    sum += At(x + dx, y + dy);
                    ++count;
                }
            }
            if (count != 0) {
                // The count is 4 or 2 in a Bayer pattern, so the division is exact. Two red
                // neighbours of 10 and 13 give 23 * 2 = 46 quarters, which Rgb rounds from 11.5 to
                // 12.
                return sum * (4 / count);
            }
        }
        // Reached only for a colour that the cell does not contain, since the pixel and the two
        // rings together cover the whole 2 x 2 pattern.
        return 0;
    }

    std::vector<std::uint32_t> mosaic_;
    int width_;
    int height_;
    const char* cell_;
};

}  // namespace

TEST_F(KestrelIplConverter, EveryOfferedPairConverts)
{
    for (std::uint32_t input : AllFormats()) {
        SCOPED_TRACE(::testing::Message() << "input 0x" << std::hex << input);
        // The 30 pixels are an awkward number for packed formats: at 10 bits they take 300 bits,
        // which is not a whole number of bytes, and they do not divide into groups of four.
        const ForeignImage source = RandomImage(input, 6, 5, input);
        const std::vector<std::uint32_t> outputs = Supported(input);
        // The loop below tries just what the converter offers, so a pair missing from its list
        // would go unnoticed. These checks set the minimum for each input: the three 8-bit outputs
        // and the input's own format.
        EXPECT_TRUE(Contains(outputs, KESTREL_IPL_PIXEL_FORMAT_MONO8));
        EXPECT_TRUE(Contains(outputs, KESTREL_IPL_PIXEL_FORMAT_RGB8));
        EXPECT_TRUE(Contains(outputs, KESTREL_IPL_PIXEL_FORMAT_BGR8));
        EXPECT_TRUE(Contains(outputs, input));
        for (std::uint32_t output : outputs) {
            ImagePtr converted = Convert(source.image, output);
            // Fatal, because the checks after it read properties through the pointer.
            ASSERT_NE(converted, nullptr) << "output 0x" << std::hex << output;
            EXPECT_EQ(PixelFormatOf(converted), output);
            EXPECT_EQ(WidthOf(converted), 6u);
            EXPECT_EQ(HeightOf(converted), 5u);
        }
    }
}

TEST_F(KestrelIplConverter, BayerInputsOfferTheirPatternAtEveryDepth)
{
    const struct {
        std::uint32_t input;
        // The first three are the input's own pattern at 8, 10 and 12 bits. The last is a
        // different pattern, which must not be offered, as relabelling a mosaic would swap its
        // colours.
        std::uint32_t same8, same10, same12, other8;
    } cases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12G24QVR, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12, KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10P, KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8, KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12, KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8, KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8, KESTREL_IPL_PIXEL_FORMAT_BAYER_BG10,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint32_t> outputs = Supported(c.input);
        EXPECT_TRUE(Contains(outputs, c.same8));
        EXPECT_TRUE(Contains(outputs, c.same10));
        EXPECT_TRUE(Contains(outputs, c.same12));
        EXPECT_FALSE(Contains(outputs, c.other8));
    }
    // A grey image has no mosaic to offer, and an unsupported input code yields an empty list.
    EXPECT_FALSE(Contains(Supported(KESTREL_IPL_PIXEL_FORMAT_MONO8), KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8));
    EXPECT_TRUE(Supported(0x12345678u).empty());
}

TEST_F(KestrelIplConverter, UnofferedPairsAreRefused)
{
    ImagePtr mono = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO8, 4, 4);
    KESTREL_IPL_IMAGE output = nullptr;
    // The three kinds of refusal have their own codes: a target that exists but is not offered for
    // this input, a format code that is unsupported on either side, and a valid pair whose image
    // has an unusable size.
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, mono.get(), KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, &output),
              KESTREL_IPL_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, mono.get(), KESTREL_IPL_PIXEL_FORMAT_MONO10P, &output),
              KESTREL_IPL_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, mono.get(), 0x12345678u, &output),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    ImagePtr empty = MakeImage(0, 0, 0);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, empty.get(), KESTREL_IPL_PIXEL_FORMAT_MONO8, &output),
              KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    // Bayer RG8 to RGB8 is an offered pair, so here the size alone is at fault: a single column of
    // this pattern holds red and green but no blue.
    ImagePtr thin = MakeImage(KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, 1, 8);
    EXPECT_EQ(KESTREL_IPL_ImageConverter_Convert(converter, thin.get(), KESTREL_IPL_PIXEL_FORMAT_RGB8, &output),
              KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT);
    // The same handle goes through the refused calls and must still be null, so there is no image
    // to release.
    EXPECT_EQ(output, nullptr);
}

TEST_F(KestrelIplConverter, DepthChangesRoundTripBitExactly)
{
    const struct {
        std::uint32_t low, high;
    } cases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_MONO8, KESTREL_IPL_PIXEL_FORMAT_MONO12},
        {KESTREL_IPL_PIXEL_FORMAT_MONO10, KESTREL_IPL_PIXEL_FORMAT_MONO12},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8, KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10},
        {KESTREL_IPL_PIXEL_FORMAT_RGB8, KESTREL_IPL_PIXEL_FORMAT_RGB12},
        {KESTREL_IPL_PIXEL_FORMAT_BGR10, KESTREL_IPL_PIXEL_FORMAT_BGR12},
        {KESTREL_IPL_PIXEL_FORMAT_RGBA8, KESTREL_IPL_PIXEL_FORMAT_RGBA10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.low << " <-> " << c.high);
        const ForeignImage source = RandomImage(c.low, 7, 3, c.low);
        ImagePtr deep = Convert(source.image, c.high);
        ImagePtr back = Convert(deep, c.low);
        ASSERT_TRUE(deep && back);
        // The number of bits gained, for example 4 from Mono8 to Mono12 and 2 from Mono10 to
        // Mono12.
        const unsigned shift = static_cast<unsigned>(Describe(c.high).bits - Describe(c.low).bits);
        const std::vector<std::uint32_t> original = AllSamples(source.image);
        // Compares just the upper bits of the deeper image, which leaves the converter free in how
        // it fills the new low bits: 0xAB may become 0xAB0 or 0xABA, as both shift back to 0xAB.
        std::vector<std::uint32_t> shifted = AllSamples(deep);
        for (auto& v : shifted) {
            v >>= shift;
        }
        EXPECT_EQ(shifted, original);
        EXPECT_EQ(AllSamples(back), original);
    }
}

TEST_F(KestrelIplConverter, UnpackedWordsClampAndShiftAtEveryLength)
{
    const struct {
        std::uint32_t input, output;
    } cases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8},
        {KESTREL_IPL_PIXEL_FORMAT_MONO10, KESTREL_IPL_PIXEL_FORMAT_MONO8},
        {KESTREL_IPL_PIXEL_FORMAT_RGB12, KESTREL_IPL_PIXEL_FORMAT_RGB8},
        {KESTREL_IPL_PIXEL_FORMAT_MONO12, KESTREL_IPL_PIXEL_FORMAT_MONO10},
    };
    // Widths around every vector width, so that whole blocks and every remainder occur.
    const std::uint64_t widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65};
    for (const auto& c : cases) {
        for (const std::uint64_t width : widths) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.input << " -> " << c.output << std::dec << " " << width);
            const Format in = Describe(c.input);
            // Three rows, so a kernel that treats the image as one run and one that works by rows
            // both meet their remainders.
            const std::uint64_t samples = width * 3 * in.channels;
            // Any 16-bit word, most of them above the format's maximum.
            const std::vector<std::uint32_t> words = RandomSamples(samples, 16, static_cast<std::uint32_t>(width));
            std::vector<std::uint8_t> bytes(2 * samples);
            for (std::size_t i = 0; i < words.size(); ++i) {
                const auto word = static_cast<std::uint16_t>(words[i]);
                std::memcpy(&bytes[2 * i], &word, 2);
            }
            const ForeignImage source = FromBytes(c.input, width, 3, std::move(bytes));
            ImagePtr converted = Convert(source.image, c.output);
            ASSERT_TRUE(converted);
            const std::uint32_t max = (1u << in.bits) - 1u;
            const unsigned shift = static_cast<unsigned>(in.bits - Describe(c.output).bits);
            std::vector<std::uint32_t> expected;
            for (std::uint32_t w : words) {
                // The clamp has to come before the shift. For 12 bits to 8, the word 5000 becomes
                // 4095 and then 255; shifted alone it would give 312, which does not fit a byte.
                // The shift cuts off and does not round, so 2047 gives 127.
                expected.push_back(std::min(w, max) >> shift);
            }
            EXPECT_EQ(AllSamples(converted), expected);
        }
    }
}

TEST_F(KestrelIplConverter, PackedLayoutsUnpackToTheirSamples)
{
    const struct {
        std::uint32_t packed;
        Packing packing;
        std::uint32_t unpacked;
        std::uint32_t eightBit;
    } cases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_MONO10P, Packing::P10, KESTREL_IPL_PIXEL_FORMAT_MONO10,
         KESTREL_IPL_PIXEL_FORMAT_MONO8},
        {KESTREL_IPL_PIXEL_FORMAT_MONO12P, Packing::P12, KESTREL_IPL_PIXEL_FORMAT_MONO12,
         KESTREL_IPL_PIXEL_FORMAT_MONO8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10P, Packing::P10, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12P, Packing::P12, KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8},
        {KESTREL_IPL_PIXEL_FORMAT_MONO10G40QVR, Packing::G40, KESTREL_IPL_PIXEL_FORMAT_MONO10,
         KESTREL_IPL_PIXEL_FORMAT_MONO8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GR10G40QVR, Packing::G40, KESTREL_IPL_PIXEL_FORMAT_BAYER_GR10,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8},
        {KESTREL_IPL_PIXEL_FORMAT_MONO12G24QVR, Packing::G24, KESTREL_IPL_PIXEL_FORMAT_MONO12,
         KESTREL_IPL_PIXEL_FORMAT_MONO8},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12G24QVR, Packing::G24, KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12,
         KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8},
    };
    // 5 x 3 leaves partial groups at the end of the stream; 8 x 2 ends on a group border.
    const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{5, 3}, {8, 2}, {1, 1}};
    for (const auto& c : cases) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.packed << std::dec << " " << width << "x" << height);
            // Taken from the unpacked format, whose samples have the same depth as those in the
            // packed stream.
            const unsigned bits = static_cast<unsigned>(Describe(c.unpacked).bits);
            const std::vector<std::uint32_t> samples = RandomSamples(width * height, bits, c.packed);
            std::vector<std::uint8_t> bytes = Pack(c.packing, samples);
            std::uint64_t expectedSize = 0;
            // The library's size rule must agree with the test's own packing, including a last
            // group that is not full: 15 samples of 10 bits need 150 bits, while 16 need exactly
            // 20 bytes.
            KESTREL_IPL_PixelFormat_GetStorageSize(c.packed, width * height, &expectedSize);
            EXPECT_EQ(bytes.size(), expectedSize);
            const ForeignImage packed = FromBytes(c.packed, width, height, std::move(bytes));
            ImagePtr unpacked = Convert(packed.image, c.unpacked);
            // Converted straight from the packed source and not from the unpacked image, so the
            // direct path is checked too. Bayer inputs go to their own pattern at 8 bits, so no
            // demosaic comes in between.
            ImagePtr eight = Convert(packed.image, c.eightBit);
            ASSERT_TRUE(unpacked && eight);
            EXPECT_EQ(AllSamples(unpacked), samples);
            std::vector<std::uint32_t> reduced = samples;
            for (auto& v : reduced) {
                // Drops 2 bits from 10-bit samples and 4 from 12-bit ones, so 1023 and 4095 both
                // become 255.
                v >>= bits - 8;
            }
            EXPECT_EQ(AllSamples(eight), reduced);
        }
    }
}

TEST_F(KestrelIplConverter, TenBitIn32UnpacksFirstComponentLowest)
{
    // RGB10p32: R in bits 0-9, G in 10-19, B in 20-29.
    const std::uint32_t word = 1023u | (512u << 10) | (4u << 20);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &word, 4);
    // The vector is passed as a copy here and again below, so both formats read the same four
    // bytes.
    const ForeignImage rgb = FromBytes(KESTREL_IPL_PIXEL_FORMAT_RGB10P32, 1, 1, bytes);
    ImagePtr unpacked = Convert(rgb.image, KESTREL_IPL_PIXEL_FORMAT_RGB10);
    EXPECT_EQ(AllSamples(unpacked), (std::vector<std::uint32_t>{1023, 512, 4}));
    const ForeignImage bgr = FromBytes(KESTREL_IPL_PIXEL_FORMAT_BGR10P32, 1, 1, bytes);
    ImagePtr rgb8 = Convert(bgr.image, KESTREL_IPL_PIXEL_FORMAT_RGB8);
    // Read as BGR the lowest field is blue, so the word holds B 1023, G 512 and R 4. Dropping 2
    // bits and putting red first gives 1, 128 and 255.
    EXPECT_EQ(AllSamples(rgb8), (std::vector<std::uint32_t>{1, 128, 255}));
}

TEST_F(KestrelIplConverter, FlatColourMosaicDemosaicsToThatColour)
{
    const struct {
        std::uint32_t format;
        const char* cell;  // colours of (0,0), (1,0), (0,1), (1,1)
    } patterns[] = {
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, "RGGB"},  {KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8, "GRBG"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8, "GBRG"},  {KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8, "BGGR"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12, "RGGB"}, {KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12, "GRBG"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12, "GBRG"}, {KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12, "BGGR"},
    };
    // Three different values, so swapped channels or a wrong phase show up. The mean of equal
    // samples is that sample, so the result must be exact at the borders as well as inside,
    // however many neighbours are used.
    const std::uint32_t red = 200, green = 100, blue = 30;
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.cell);
        ImagePtr mosaic = MakeImage(p.format, 9, 7);
        // Scales the 8-bit colours to the mosaic's depth: red is 200 at 8 bits and 3200 at 12, and
        // both must come out as 200.
        const unsigned shift = static_cast<unsigned>(Describe(p.format).bits - 8);
        Fill(mosaic, [&](std::uint64_t x, std::uint64_t y, std::uint64_t) {
            const char colour = p.cell[(x & 1) + 2 * (y & 1)];
            return (colour == 'R' ? red : colour == 'G' ? green : blue) << shift;
        });
        ImagePtr rgb = Convert(mosaic, KESTREL_IPL_PIXEL_FORMAT_RGB8);
        ImagePtr bgr = Convert(mosaic, KESTREL_IPL_PIXEL_FORMAT_BGR8);
        ImagePtr grey = Convert(mosaic, KESTREL_IPL_PIXEL_FORMAT_MONO8);
        ASSERT_TRUE(rgb && bgr && grey);
        for (std::uint64_t y = 0; y < 7; ++y) {
            for (std::uint64_t x = 0; x < 9; ++x) {
                ASSERT_EQ(Sample(rgb, x, y, 0), red) << x << "," << y;
                ASSERT_EQ(Sample(rgb, x, y, 1), green) << x << "," << y;
                ASSERT_EQ(Sample(rgb, x, y, 2), blue) << x << "," << y;
                ASSERT_EQ(Sample(bgr, x, y, 0), blue) << x << "," << y;
                ASSERT_EQ(Sample(bgr, x, y, 2), red) << x << "," << y;
                // Luma 0.299 R + 0.587 G + 0.114 B.
                ASSERT_NEAR(Sample(grey, x, y, 0), 0.299 * red + 0.587 * green + 0.114 * blue, 1.0);
            }
        }
    }
}

// Every Bayer format and phase, at sizes with a side of 2 (no inner row or column) and at
// sizes from 3 up (which keep their edges), to RGB8 and Mono8: each pixel as the reference
// demosaic of the same mosaic gives it.
TEST_F(KestrelIplConverter, BayerFramesDemosaicAsTheReferenceAtEverySize)
{
    const struct {
        std::uint32_t eightBit;
        const char* cell;  // colours of (0,0), (1,0), (0,1), (1,1)
    } phases[] = {
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, "RGGB"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8, "GRBG"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8, "GBRG"},
        {KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8, "BGGR"},
    };
    const struct {
        int width, height;
    } sizes[] = {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {2, 3}, {64, 2}, {2, 64}, {3, 3}, {5, 4}, {64, 3}};
    int bayerFormats = 0;
    for (const std::uint32_t input : AllFormats()) {
        const std::vector<std::uint32_t> outputs = Supported(input);
        // Finds the pattern of an input from the 8-bit Bayer output it offers, and skips inputs
        // that offer none. This relies on an input offering no pattern but its own, since the
        // first match wins.
        const auto phase = std::find_if(std::begin(phases), std::end(phases),
                                        [&](const auto& p) { return Contains(outputs, p.eightBit); });
        if (phase == std::end(phases)) {
            continue;
        }
        ++bayerFormats;
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << input << std::dec << " (" << phase->cell << "), "
                                              << size.width << " x " << size.height);
            const ForeignImage source = RandomImage(input, size.width, size.height, input ^ size.width ^ size.height);
            // The mosaic at the 8 bits the demosaic works in.
            const ImagePtr mosaic = Convert(source.image, phase->eightBit);
            ASSERT_NE(mosaic, nullptr);
            const ReferenceDemosaic reference(AllSamples(mosaic), size.width, size.height, phase->cell);
            const ImagePtr rgb = Convert(source.image, KESTREL_IPL_PIXEL_FORMAT_RGB8);
            const ImagePtr grey = Convert(source.image, KESTREL_IPL_PIXEL_FORMAT_MONO8);
            ASSERT_TRUE(rgb && grey);
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(Sample(rgb, x, y, c), reference.Rgb(x, y, c))
                            << "RGB8 at " << x << "," << y << " channel " << c;
                    }
                    // OpenCV's vector path over longer rows rounds its fixed-point grey down by up
                    // to 1, at the old sizes as at the new.
                    ASSERT_NEAR(Sample(grey, x, y, 0), reference.Grey(x, y), 1) << "Mono8 at " << x << "," << y;
                }
            }
        }
    }
    // Guards against a loop that passes because it skipped its inputs. The number has to change
    // when a Bayer format is added or removed.
    EXPECT_EQ(bayerFormats, 28);
}

TEST_F(KestrelIplConverter, ColourModelsMeetAsExpected)
{
    ImagePtr mono = MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO10, 2, 1);
    Fill(mono, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return x == 0 ? 1000u : 4u; });
    ImagePtr rgba = Convert(mono, KESTREL_IPL_PIXEL_FORMAT_RGBA10);
    // Grey is repeated in the three colours at the same depth, and the added alpha is 1023, the
    // 10-bit maximum.
    EXPECT_EQ(AllSamples(rgba), (std::vector<std::uint32_t>{1000, 1000, 1000, 1023, 4, 4, 4, 1023}));

    ImagePtr rgb = MakeImage(KESTREL_IPL_PIXEL_FORMAT_RGB8, 3, 1);
    // Pixel 0 is pure red, pixel 1 pure green and pixel 2 pure blue, so the grey values below are
    // the single luma weights times 255: 76.2, 149.7 and 29.1.
    Fill(rgb, [](std::uint64_t x, std::uint64_t, std::uint64_t c) { return x == c ? 255u : 0u; });
    ImagePtr luma = Convert(rgb, KESTREL_IPL_PIXEL_FORMAT_MONO8);
    const std::vector<std::uint32_t> grey = AllSamples(luma);
    ASSERT_EQ(grey.size(), 3u);
    EXPECT_NEAR(grey[0], 76, 1);
    EXPECT_NEAR(grey[1], 150, 1);
    EXPECT_NEAR(grey[2], 29, 1);
    ImagePtr bgra = Convert(rgb, KESTREL_IPL_PIXEL_FORMAT_BGRA8);
    // In BGRA order the red of pixel 0 sits in channel 2 and the blue of pixel 2 in channel 0;
    // channel 3 is the added alpha.
    EXPECT_EQ(Sample(bgra, 0, 0, 2), 255u);
    EXPECT_EQ(Sample(bgra, 0, 0, 3), 255u);
    EXPECT_EQ(Sample(bgra, 2, 0, 0), 255u);
}

TEST_F(KestrelIplConverter, SameFormatConversionOwnsItsCopy)
{
    ForeignImage source = RandomImage(KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12P, 6, 4, 3);
    ImagePtr copy = Convert(source.image, KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12P);
    ASSERT_NE(copy, nullptr);
    std::uint8_t* data = nullptr;
    KESTREL_IPL_Image_GetData(copy.get(), &data);
    // A different address alone does not prove ownership, so the source is also cleared below and
    // the copy must keep its content.
    ASSERT_NE(data, source.bytes.data());
    EXPECT_TRUE(std::equal(source.bytes.begin(), source.bytes.end(), data));
    std::fill(source.bytes.begin(), source.bytes.end(), 0);
    // 24 pixels of 12 bits take 36 bytes. The check needs random content that is not zero
    // throughout.
    EXPECT_FALSE(std::all_of(data, data + 36, [](std::uint8_t b) { return b == 0; }));
}

// Alpha that a conversion adds is opaque at the output's own depth, also when the conversion
// raises the depth; the colours are those of the same conversion without alpha.
TEST_F(KestrelIplConverter, AddedAlphaIsTheMaximumOfTheOutputDepth)
{
    const struct {
        std::uint32_t withAlpha;
        std::uint32_t withoutAlpha;
        std::uint32_t opaque;
    } alphaFormats[] = {
        {KESTREL_IPL_PIXEL_FORMAT_RGBA8, KESTREL_IPL_PIXEL_FORMAT_RGB8, 255},
        {KESTREL_IPL_PIXEL_FORMAT_BGRA8, KESTREL_IPL_PIXEL_FORMAT_BGR8, 255},
        {KESTREL_IPL_PIXEL_FORMAT_RGBA10, KESTREL_IPL_PIXEL_FORMAT_RGB10, 1023},
        {KESTREL_IPL_PIXEL_FORMAT_BGRA10, KESTREL_IPL_PIXEL_FORMAT_BGR10, 1023},
        {KESTREL_IPL_PIXEL_FORMAT_RGBA12, KESTREL_IPL_PIXEL_FORMAT_RGB12, 4095},
        {KESTREL_IPL_PIXEL_FORMAT_BGRA12, KESTREL_IPL_PIXEL_FORMAT_BGR12, 4095},
    };
    // Inputs that already carry alpha are left out, because their alpha is converted and not
    // added. A new format with alpha has to be entered in the table above, or it would be treated
    // as an input without one.
    const auto hasAlpha = [&](std::uint32_t code) {
        return std::any_of(std::begin(alphaFormats), std::end(alphaFormats),
                           [code](const auto& f) { return f.withAlpha == code; });
    };
    for (const std::uint32_t input : AllFormats()) {
        if (hasAlpha(input)) {
            continue;
        }
        const ForeignImage source = RandomImage(input, 6, 4, input);
        const std::vector<std::uint32_t> outputs = Supported(input);
        for (const auto& format : alphaFormats) {
            if (!Contains(outputs, format.withAlpha)) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << input << " to 0x" << format.withAlpha);
            const ImagePtr rgba = Convert(source.image, format.withAlpha);
            const ImagePtr rgb = Convert(source.image, format.withoutAlpha);
            ASSERT_TRUE(rgba && rgb);
            for (std::uint64_t y = 0; y < 4; ++y) {
                for (std::uint64_t x = 0; x < 6; ++x) {
                    // The value must be the exact maximum. From an 8-bit input to RGBA12, for
                    // example, an alpha of 255 that was merely shifted up would give 4080 and fail
                    // against 4095.
                    ASSERT_EQ(Sample(rgba, x, y, 3), format.opaque) << "alpha at " << x << "," << y;
                    for (std::uint64_t c = 0; c < 3; ++c) {
                        ASSERT_EQ(Sample(rgba, x, y, c), Sample(rgb, x, y, c))
                            << "channel " << c << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}
