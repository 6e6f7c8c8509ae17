/*
 * Checks both directions of the IPv4 text conversion. A table of texts goes through the parser,
 * where malformed input must give 0 and must not throw. A second table compares the written form
 * and feeds it back to the parser, so the blank padding and the parser's tolerance for leading
 * blanks are held together.
 */
#include "libtarn/IPv4Address.h"

#include <gtest/gtest.h>

#include <sstream>

using libtarn::backend::IPv4Address;
using libtarn::backend::IPv4ToString;
using libtarn::backend::StringToIPv4;

namespace {

struct TextCase {
    const char* text;
    std::uint32_t expected;
};

class StringToIPv4Test : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringToIPv4Test, ReadsStrictlyWithoutThrowing)
{
    const TextCase& c = GetParam();
    IPv4Address address;
    ASSERT_NO_THROW(address = StringToIPv4(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(address.value, c.expected) << '"' << c.text << '"';
}

// Some refusals come from the count of parts: "..." splits into three empty parts and "1..3.4.5"
// into five. Others come from one part, such as the empty one in "1..3.4" or the four digits of
// "0004". Blanks may lead a part but not follow it.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringToIPv4Test,
    ::testing::Values(TextCase{"192.168.1.10", 0xC0A8010Au}, TextCase{"  0.  0.  0.  0", 0u},
                      TextCase{"255.255.255.255", 0xFFFFFFFFu}, TextCase{"192.168.  1. 10", 0xC0A8010Au},
                      TextCase{"001.002.003.004", 0x01020304u}, TextCase{"1.2.3.4.", 0x01020304u},
                      TextCase{"1.2.3", 0u}, TextCase{"1.2.3.4.5", 0u}, TextCase{"", 0u}, TextCase{"...", 0u},
                      TextCase{"1..3.4", 0u}, TextCase{"1..3.4.5", 0u}, TextCase{"256.1.1.1", 0u},
                      TextCase{"1.2.3.256", 0u}, TextCase{"-1.2.3.4", 0u}, TextCase{"1.2.3.-1", 0u},
                      TextCase{"+1.2.3.4", 0u}, TextCase{"1.2.3.4abc", 0u}, TextCase{"1.2.3.4 ", 0u},
                      TextCase{"1.2.3.0004", 0u}, TextCase{"1.2.3.99999999999", 0u}, TextCase{"a.b.c.d", 0u},
                      TextCase{"1. .3.4", 0u}, TextCase{"1.2.3.0x4", 0u}));

TEST(IPv4ToStringTest, WritesBlankFilledOctetsThatReadBack)
{
    struct Case {
        std::uint32_t address;
        const char* text;
    };
    for (const Case& c : {Case{0u, "  0.  0.  0.  0"}, Case{0xFFFFFFFFu, "255.255.255.255"},
                          Case{0xC0A8010Au, "192.168.  1. 10"}, Case{0x0A000001u, " 10.  0.  0.  1"}}) {
        EXPECT_EQ(IPv4ToString(c.address), c.text);
        EXPECT_EQ(StringToIPv4(IPv4ToString(c.address)).value, c.address);
        std::ostringstream out;
        // The stream operator must give the same text as IPv4ToString.
        out << IPv4Address(c.address);
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
