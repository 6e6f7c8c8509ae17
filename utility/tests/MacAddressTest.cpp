/*
 * Checks MacAddress as a value made from an integer or from text, compared, and turned back into
 * either form. Malformed text must end in a CustomModuleException, whose message, module and
 * location are pinned too.
 */
#include <gtest/gtest.h>

#include "crumbix/CustomException.h"
#include "crumbix/network/MacAddress.h"

namespace {

using crumbix::network::MacAddress;

TEST(MacAddress, ConvertsFromAndToIntegersIgnoringTheHighBits)
{
    const MacAddress plain(0x001a2b3c4d5eULL);
    EXPECT_EQ(plain.ToString(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(plain.ToUInt64(), 0x001a2b3c4d5eULL);

    // Six bytes hold 48 bits, so the leading FFFF is dropped and the value equals the plain one.
    const MacAddress high(0xFFFF001a2b3c4d5eULL);
    EXPECT_EQ(high, plain);
    EXPECT_EQ(high.ToUInt64(), 0x001a2b3c4d5eULL);

    EXPECT_EQ(MacAddress(0xFFFFFFFFFFFFULL).ToString(), "ff:ff:ff:ff:ff:ff");
    EXPECT_NE(MacAddress(0x001a2b3c4d5eULL), MacAddress(0x001a2b3c4d5fULL));
}

TEST(MacAddress, ParsesOneOrTwoHexDigitsAField)
{
    // Upper case is read but lower case written, a single digit gets a leading zero, and whatever
    // follows two digits of the sixth field is ignored: "5ef" reads as 5e.
    const struct {
        const char* text;
        const char* formatted;
    } accepted[] = {
        {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},  {"00:1A:2B:3C:4D:5E", "00:1a:2b:3c:4d:5e"},
        {"0:1:2:3:4:5", "00:01:02:03:04:05"},        {"00:1a:2b:3c:4d:5e:77", "00:1a:2b:3c:4d:5e"},
        {"00:1a:2b:3c:4d:5ef", "00:1a:2b:3c:4d:5e"},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(MacAddress::FromString(c.text).ToString(), c.formatted) << c.text;
    }
}

TEST(MacAddress, RefusesMalformedTexts)
{
    // Blanks and signs are listed because common number parsers such as strtol accept them before
    // the digits. A third digit is refused in the first field, where a colon must follow, though
    // it is ignored after the last.
    const char* refused[] = {"",
                             "00:1a:2b:3c:4d",
                             "00-1a-2b-3c-4d-5e",
                             "001a2b3c4d5e",
                             "00 :1a:2b:3c:4d:5e",
                             "zz:1a:2b:3c:4d:5e",
                             " 00:1a:2b:3c:4d:5e",
                             "00: 1a:2b:3c:4d:5e",
                             "-1:1a:2b:3c:4d:5e",
                             "+1:1a:2b:3c:4d:5e",
                             "00:1a:2b:3c:4d:-5",
                             "00:1a:2b:3c:4d:",
                             "00::2b:3c:4d:5e",
                             "001:1a:2b:3c:4d:5e"};
    for (const char* text : refused) {
        try {
            MacAddress::FromString(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const crumbix::CustomModuleException& e) {
            EXPECT_STREQ(e.what(), "error: type=InvalidParameter[-1009], module_id=3000, txt=invalid mac string.");
            EXPECT_EQ(e.ModuleId(), 3000);
            EXPECT_EQ(e.Text(), "invalid mac string.");
            // rfind from position 0 can match only at the very start, so 0 means a prefix. What
            // follows the @ is left open.
            EXPECT_EQ(e.Location().rfind("crumbix::network::MacAddress::FromString()@", 0), 0u) << e.Location();
        }
    }
}

}  // namespace
