/*
 * Tests the way from camera image to Qt image: ConvertToQImage, which picks a QImage format and
 * converts where needed, and ShareAsQImage, which shows the frame's own memory when its rows fit.
 * MakeFrame builds small images over known bytes, so results can be compared byte by byte, and
 * StatusOf turns a thrown module exception into a status that a table can hold. The recurring
 * hazard is row padding: QImage rows start at multiples of 4 bytes, while the frames here are
 * packed without gaps. The last test checks that the shared image pointer is known to Qt's type
 * system.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "crumbix/CustomException.h"
#include "img/gui/QImageConversion.h"
#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/ImageMetaType.h"

namespace ipl = kestrel::ipl;

namespace {

// An image over test-owned bytes, filled byte by byte.
struct Frame {
    // The image points into this vector, so the bytes must outlive it; as the later member, the
    // image is destroyed first. Moving a Frame keeps the vector's heap block and with it the
    // pointer.
    std::vector<std::uint8_t> bytes;
    ipl::Image image;
};

Frame MakeFrame(std::uint32_t code, std::uint64_t width, std::uint64_t height, std::uint8_t seed = 1)
{
    Frame frame;
    frame.bytes.resize(ipl::PixelFormat(code).StorageSize(width * height));
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
        // The factor 37 is odd, so values repeat only after 256 bytes and a shifted row or swapped
        // channel shows up.
        frame.bytes[i] = static_cast<std::uint8_t>(seed + 37 * i);
    }
    // Unpacked 10/12-bit words must stay within their maximum.
    if (ipl::PixelFormat(code).BitsPerChannel() > 8 && ipl::PixelFormat(code).StorageSize(3) % 3 == 0 &&
        ipl::PixelFormat(code).StorageSize(1) != 4) {
        // The odd bytes are the high halves of little-endian words; keeping 2 bits limits a word
        // to 1023, which suits 10 and 12 bits. Bytes 0x01, 0x26 become 0x0201 = 513. Mono12 gets
        // here with 6 bytes for 3 pixels. Mono10g40QVR and BayerGR12p need 5 and do not, and
        // RGB10p32 is left out by its 4 bytes per pixel.
        for (std::size_t i = 1; i < frame.bytes.size(); i += 2) {
            frame.bytes[i] &= 0x03;
        }
    }
    KESTREL_IPL_IMAGE handle = nullptr;
    EXPECT_EQ(
        KESTREL_IPL_Image_ConstructFromBuffer(code, frame.bytes.data(), frame.bytes.size(), width, height, &handle), 0);
    frame.image = ipl::Image(handle);
    return frame;
}

crumbix::StatusCode StatusOf(const std::function<void()>& call)
{
    // A call that returns counts as Success. Other exception types are not caught here and fail
    // the test.
    try {
        call();
    } catch (const crumbix::CustomModuleException& e) {
        EXPECT_EQ(e.ModuleId(), 2001);
        return e.Status();
    }
    return crumbix::StatusCode::Success;
}

}  // namespace

TEST(ConvertToQImage, ChoosesTheToolkitFormatByPixelFormat)
{
    const struct {
        // There are two kinds of refusal: BGR8 and BGRa8 are an invalid parameter, the
        // four-channel 10 and 12-bit formats are not implemented. BGR10p32 and BGR12 are accepted,
        // as they are converted to RGB888.
        std::uint32_t code;
        const char* name;
        QImage::Format format;  // Format_Invalid: refused
        crumbix::StatusCode status;
    } cases[] = {
        {0x01080009, "BayerRG8", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x0108000B, "BayerBG8", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x01080001, "Mono8", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x02180014, "RGB8", QImage::Format_RGB888, crumbix::StatusCode::Success},
        {0x02200016, "RGBa8", QImage::Format_RGBA8888, crumbix::StatusCode::Success},
        {0x02180015, "BGR8", QImage::Format_Invalid, crumbix::StatusCode::InvalidParameter},
        {0x02200017, "BGRa8", QImage::Format_Invalid, crumbix::StatusCode::InvalidParameter},
        {0x01100005, "Mono12", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x4000000F, "Mono10g40QVR", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x40000002, "BayerGB10g40QVR", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x010C0057, "BayerGR12p", QImage::Format_Grayscale8, crumbix::StatusCode::Success},
        {0x0220001D, "RGB10p32", QImage::Format_BGR30, crumbix::StatusCode::Success},
        {0x0220001E, "BGR10p32", QImage::Format_RGB888, crumbix::StatusCode::Success},
        {0x0230001B, "BGR12", QImage::Format_RGB888, crumbix::StatusCode::Success},
        {0x0240005F, "RGBa10", QImage::Format_Invalid, crumbix::StatusCode::NotImplemented},
        {0x02400061, "RGBa12", QImage::Format_Invalid, crumbix::StatusCode::NotImplemented},
        {0x0240004C, "BGRa10", QImage::Format_Invalid, crumbix::StatusCode::NotImplemented},
        {0x0240004E, "BGRa12", QImage::Format_Invalid, crumbix::StatusCode::NotImplemented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 15 pixels do not fill whole groups or bytes in the packed formats: BayerGR12p needs 22.5
        // bytes, rounded up to 23.
        Frame frame = MakeFrame(c.code, 5, 3);
        QImage result;
        EXPECT_EQ(StatusOf([&] { result = img::gui::ConvertToQImage(frame.image); }), c.status);
        if (c.status == crumbix::StatusCode::Success) {
            EXPECT_EQ(result.format(), c.format);
            EXPECT_EQ(result.width(), 5);
            EXPECT_EQ(result.height(), 3);
        }
    }
}

TEST(ConvertToQImage, BayerFramesShowTheirRawPattern)
{
    Frame frame = MakeFrame(0x01080008, 5, 3);  // BayerGR8, odd width: QImage pads its rows
    const QImage grey = img::gui::ConvertToQImage(frame.image);
    // The frame's rows are 5 bytes apart and the QImage's 8, so row 1 starts at byte 5 in one and
    // 8 in the other. The QImage is therefore read through constScanLine.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(grey.constScanLine(y)[x], frame.bytes[y * 5 + x]) << x << "," << y;
        }
    }
    // 10-bit Bayer in groups of four: the display shows the upper 8 bits.
    Frame packed = MakeFrame(0x40000002, 4, 1);
    const QImage reduced = img::gui::ConvertToQImage(packed.image);
    for (int x = 0; x < 4; ++x) {
        // The first four bytes of a group hold the upper 8 bits of its four pixels; the fifth
        // holds their low bits and does not show.
        EXPECT_EQ(reduced.constScanLine(0)[x], packed.bytes[x]);
    }
}

TEST(ConvertToQImage, ColourRowsLandInTheRightPlaces)
{
    Frame rgb = MakeFrame(0x02180014, 3, 2);
    const QImage image = img::gui::ConvertToQImage(rgb.image);
    // The last pixel of the second row: (1 * 3 + 2) * 3 = 15 is its red byte and 17 its blue one.
    // A wrong row stride or swapped channels would miss them.
    EXPECT_EQ(image.pixelColor(2, 1).red(), rgb.bytes[(1 * 3 + 2) * 3]);
    EXPECT_EQ(image.pixelColor(2, 1).blue(), rgb.bytes[(1 * 3 + 2) * 3 + 2]);

    // RGB10p32 is copied as it is: its word is Qt's BGR30 with red lowest.
    std::vector<std::uint8_t> word(4);
    // Red is full scale in bits 0 to 9, green 0 and blue about half in bits 20 to 29, so an
    // exchange of red and blue is visible.
    const std::uint32_t value = 1023u | (0u << 10) | (512u << 20);
    std::memcpy(word.data(), &value, 4);
    KESTREL_IPL_IMAGE handle = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(0x0220001D, word.data(), 4, 1, 1, &handle), 0);
    const QImage bgr30 = img::gui::ConvertToQImage(ipl::Image(handle));
    EXPECT_EQ(bgr30.pixelColor(0, 0).red(), 255);
    EXPECT_EQ(bgr30.pixelColor(0, 0).green(), 0);
    // 512 of 1023 is 127.6 when scaled to 255 and 128 when the low two bits are dropped; the
    // tolerance admits both.
    EXPECT_NEAR(bgr30.pixelColor(0, 0).blue(), 128, 1);
}

TEST(ConvertToQImage, EmptyAndOversizedFramesAreRefused)
{
    Frame empty = MakeFrame(0x01080001, 0, 4);
    EXPECT_EQ(StatusOf([&] { img::gui::ConvertToQImage(empty.image); }), crumbix::StatusCode::NoData);
    try {
        // Called directly to see the exception's location and text, which StatusOf does not pass
        // on.
        img::gui::AllocateQImage(0, 1, QImage::Format_Grayscale8);
        FAIL();
    } catch (const crumbix::CustomModuleException& e) {
        // Compares the prefix alone, so the line number behind "@" may change.
        EXPECT_EQ(e.Location().rfind("img::gui::AllocateQImage()@", 0), 0u);
        EXPECT_EQ(e.Text(), "No data: Could not allocate QImage!");
    }
    // A width beyond int must not be narrowed into a small QImage that the rows overrun.
    std::vector<std::uint8_t> few(16);
    // One more than the largest 32-bit int. The image claims this many bytes over a vector of 16,
    // so the refusal has to come before a pixel is read.
    const std::uint64_t wide = std::uint64_t(1) << 31;
    KESTREL_IPL_IMAGE handle = nullptr;
    ASSERT_EQ(KESTREL_IPL_Image_ConstructFromBuffer(0x01080001, few.data(), wide, wide, 1, &handle), 0);
    const ipl::Image huge(handle);
    EXPECT_EQ(StatusOf([&] { img::gui::ConvertToQImage(huge); }), crumbix::StatusCode::InvalidParameter);
}

TEST(ShareAsQImage, ShowsTheFramesOwnPixelsWhereItsRowsAllowAndACopyElsewhere)
{
    // Sharing needs a format Qt can show unchanged and a row length divisible by 4: RGB8 has 12
    // bytes at width 4 but 9 at width 3. Mono12 has to be reduced to 8 bits, so it cannot be
    // shared at any width.
    const struct {
        std::uint32_t code;
        const char* name;
        std::uint64_t width;
        bool shared;
    } cases[] = {
        {0x01080001, "Mono8 8 wide", 8, true},
        {0x01080001, "Mono8 5 wide: unaligned rows", 5, false},
        {0x01080009, "BayerRG8 shown raw", 12, true},
        {0x02180014, "RGB8 4 wide", 4, true},
        {0x02180014, "RGB8 3 wide: unaligned rows", 3, false},
        {0x02200016, "RGBa8 3 wide", 3, true},
        {0x01100005, "Mono12: converted", 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_shared<ipl::Image>(c.code, c.width, 3);
        const std::uint64_t bytes = ipl::PixelFormat(c.code).StorageSize(c.width * 3);
        for (std::uint64_t i = 0; i < bytes; ++i) {
            // For Mono12 the odd bytes are the high halves, and keeping 4 bits holds the words at
            // or below 4095.
            image->Data()[i] = static_cast<std::uint8_t>(c.code == 0x01100005 && i % 2 ? i & 0x0F : 3 + 41 * i);
        }
        const QImage copied = img::gui::ConvertToQImage(*image);
        // Taken before the move, which leaves `image` empty. Comparing addresses tells sharing
        // from copying.
        const std::uint8_t* pixels = image->Data();
        QImage shown = img::gui::ShareAsQImage(std::move(image));
        EXPECT_EQ(shown.constBits() == pixels, c.shared);
        // The frame lives on in the toolkit image and in its copies alone.
        const QImage kept = shown;
        // Now `kept` is the last holder. If the frame's lifetime hung on the first QImage instead
        // of the shared data, the comparison below would read freed pixels.
        shown = QImage();
        EXPECT_EQ(kept, copied);
    }
    EXPECT_EQ(StatusOf([] { img::gui::ShareAsQImage(nullptr); }), crumbix::StatusCode::NoData);
}

TEST(ImageMetaType, FramesTravelThroughQueuedSignalsByName)
{
    // QMetaType::type gives UnknownType for a name that is not registered, and a queued signal
    // cannot carry such an argument. The name must match the text in full, namespaces included.
    EXPECT_NE(QMetaType::type("std::shared_ptr<kestrel::ipl::Image>"), static_cast<int>(QMetaType::UnknownType));
}
