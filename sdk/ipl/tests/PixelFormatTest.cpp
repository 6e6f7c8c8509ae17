/*
 * Checks the pixel format table: for a code, its name, channel count, bits per channel, storage
 * size and largest value. The first test walks a list of known codes, and the second covers format
 * 0 and codes that lie outside the list. Names and sizes fail differently: an unknown code still
 * yields a text from PixelFormatName, while asking for its size throws.
 */
#include <gtest/gtest.h>

#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/Image.h"

using kestrel::ipl::PixelFormat;
using kestrel::ipl::PixelFormatName;

TEST(PixelFormatTable, NamesAndPropertiesOfEveryCode)
{
    const struct {
        // In the codes that start with 0x01 or 0x02, bits 16 to 23 hold the bits per pixel
        // including padding: 0x0220001D has 0x20 = 32, though its three channels use 30. The 0x40
        // codes have 0 there, so their size cannot be read from the code.
        std::uint32_t code;
        const char* name;
        // `one` and `five` are the bytes for 1 and 5 pixels and pin down the rounding. Mono10p
        // packs bits: 5 * 10 = 50 bits, 7 bytes. Mono10g40QVR stores groups of 4 pixels in 5
        // bytes, so 1 pixel takes 5 and 5 pixels take two groups, 10. Mono12g24QVR stores 2 pixels
        // in 3 bytes, so 5 pixels take three groups, 9.
        std::uint64_t channels, bits, one, five;
        // Follows the bits per channel, not the storage: 10 bits give 1023 whether packed or in
        // 16-bit words.
        std::uint32_t max;
    } rows[] = {
        {0x01080001, "Mono8", 1, 8, 1, 5, 255},
        {0x01100003, "Mono10", 1, 10, 2, 10, 1023},
        {0x01100005, "Mono12", 1, 12, 2, 10, 4095},
        {0x010A0046, "Mono10p", 1, 10, 2, 7, 1023},
        {0x010C0047, "Mono12p", 1, 12, 2, 8, 4095},
        {0x01080008, "BayerGR8", 1, 8, 1, 5, 255},
        {0x01080009, "BayerRG8", 1, 8, 1, 5, 255},
        {0x0108000A, "BayerGB8", 1, 8, 1, 5, 255},
        {0x0108000B, "BayerBG8", 1, 8, 1, 5, 255},
        {0x0110000C, "BayerGR10", 1, 10, 2, 10, 1023},
        {0x0110000D, "BayerRG10", 1, 10, 2, 10, 1023},
        {0x0110000E, "BayerGB10", 1, 10, 2, 10, 1023},
        {0x0110000F, "BayerBG10", 1, 10, 2, 10, 1023},
        {0x01100010, "BayerGR12", 1, 12, 2, 10, 4095},
        {0x01100011, "BayerRG12", 1, 12, 2, 10, 4095},
        {0x01100012, "BayerGB12", 1, 12, 2, 10, 4095},
        {0x01100013, "BayerBG12", 1, 12, 2, 10, 4095},
        {0x010A0052, "BayerBG10p", 1, 10, 2, 7, 1023},
        {0x010A0054, "BayerGB10p", 1, 10, 2, 7, 1023},
        {0x010A0056, "BayerGR10p", 1, 10, 2, 7, 1023},
        {0x010A0058, "BayerRG10p", 1, 10, 2, 7, 1023},
        {0x010C0053, "BayerBG12p", 1, 12, 2, 8, 4095},
        {0x010C0055, "BayerGB12p", 1, 12, 2, 8, 4095},
        {0x010C0057, "BayerGR12p", 1, 12, 2, 8, 4095},
        {0x010C0059, "BayerRG12p", 1, 12, 2, 8, 4095},
        {0x02180014, "RGB8", 3, 8, 3, 15, 255},
        {0x02180015, "BGR8", 3, 8, 3, 15, 255},
        {0x02200016, "RGBa8", 4, 8, 4, 20, 255},
        {0x02200017, "BGRa8", 4, 8, 4, 20, 255},
        {0x02300018, "RGB10", 3, 10, 6, 30, 1023},
        {0x02300019, "BGR10", 3, 10, 6, 30, 1023},
        {0x0230001A, "RGB12", 3, 12, 6, 30, 4095},
        {0x0230001B, "BGR12", 3, 12, 6, 30, 4095},
        {0x0220001D, "RGB10p32", 3, 10, 4, 20, 1023},
        {0x0220001E, "BGR10p32", 3, 10, 4, 20, 1023},
        {0x0240004C, "BGRa10", 4, 10, 8, 40, 1023},
        {0x0240004E, "BGRa12", 4, 12, 8, 40, 4095},
        {0x0240005F, "RGBa10", 4, 10, 8, 40, 1023},
        {0x02400061, "RGBa12", 4, 12, 8, 40, 4095},
        {0x40000001, "BayerRG10g40QVR", 1, 10, 5, 10, 1023},
        {0x40000002, "BayerGB10g40QVR", 1, 10, 5, 10, 1023},
        {0x40000003, "BayerGR10g40QVR", 1, 10, 5, 10, 1023},
        {0x40000004, "BayerBG10g40QVR", 1, 10, 5, 10, 1023},
        {0x4000000F, "Mono10g40QVR", 1, 10, 5, 10, 1023},
        {0x40000011, "BayerRG12g24QVR", 1, 12, 3, 9, 4095},
        {0x40000012, "BayerGB12g24QVR", 1, 12, 3, 9, 4095},
        {0x40000013, "BayerGR12g24QVR", 1, 12, 3, 9, 4095},
        {0x40000014, "BayerBG12g24QVR", 1, 12, 3, 9, 4095},
        {0x4000001F, "Mono12g24QVR", 1, 12, 3, 9, 4095},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PixelFormat format(row.code);
        EXPECT_EQ(PixelFormatName(row.code), row.name);
        EXPECT_EQ(format.ChannelCount(), row.channels);
        EXPECT_EQ(format.BitsPerChannel(), row.bits);
        EXPECT_EQ(format.StorageSize(1), row.one);
        EXPECT_EQ(format.StorageSize(5), row.five);
        // Rounding up to whole groups must not turn zero pixels into one group.
        EXPECT_EQ(format.StorageSize(0), 0u);
        EXPECT_EQ(format.MaxValue(), row.max);
    }
    // 49 rows plus format 0, which the next test covers. A row added or dropped has to be matched
    // here.
    EXPECT_EQ(std::size(rows) + 1, 50u);
}

TEST(PixelFormatTable, CodesWithoutANameAndInvalid)
{
    EXPECT_EQ(PixelFormatName(0), "Invalid");
    // 0x01080002 directly follows Mono8, and 0x40000005 below lies in the gap before 0x4000000F,
    // so a code must match exactly and not by range.
    EXPECT_EQ(PixelFormatName(0x01080001 + 1), "INVALID PIXEL FORMAT VALUE");
    EXPECT_EQ(PixelFormatName(0x40000004 + 1), "INVALID PIXEL FORMAT VALUE");
    EXPECT_EQ(PixelFormatName(0xFFFFFFFFu), "INVALID PIXEL FORMAT VALUE");
    // Nothing divides by a maximum of 0: format 0 has none at all.
    EXPECT_THROW(PixelFormat(0).MaxValue(), kestrel::ipl::ImageFormatNotSupportedException);
    // The code's own bits would suggest 8 bits per pixel, yet a size is given for known codes
    // alone.
    EXPECT_THROW(PixelFormat(0x01080002).StorageSize(1), kestrel::ipl::ImageFormatNotSupportedException);
}
