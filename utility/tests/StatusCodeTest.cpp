/*
 * Checks the text made for a status code, which is its name followed by the number in brackets,
 * and ties some enumerators to their numbers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "crumbix/StatusCode.h"

namespace {

using crumbix::StatusCode;
using crumbix::conversion::StatusToText;

TEST(StatusToText, NamesEveryCodeAndMarksTheRestUnknown)
{
    // The named codes run from -1001 to -1022 without a gap, with 0 and -10000 apart from them.
    // The last rows try their neighbours -1000, -1023, 1 and -10001 and both ends of the 32-bit
    // range, where the number must still be printed in full after "Unknown".
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0, "Success[0]"},
        {-1001, "Error[-1001]"},
        {-1002, "NotInitialized[-1002]"},
        {-1003, "NotImplemented[-1003]"},
        {-1004, "ResourceInUse[-1004]"},
        {-1005, "AccessDenied[-1005]"},
        {-1006, "InvalidHandle[-1006]"},
        {-1007, "InvalidId[-1007]"},
        {-1008, "NoData[-1008]"},
        {-1009, "InvalidParameter[-1009]"},
        {-1010, "Io[-1010]"},
        {-1011, "Timeout[-1011]"},
        {-1012, "Abort[-1012]"},
        {-1013, "InvalidBuffer[-1013]"},
        {-1014, "NotAvailable[-1014]"},
        {-1015, "InvalidAddress[-1015]"},
        {-1016, "BufferToSmall[-1016]"},
        {-1017, "InvalidIndex[-1017]"},
        {-1018, "ParsingChunkData[-1018]"},
        {-1019, "InvalidValue[-1019]"},
        {-1020, "ResourceExhausted[-1020]"},
        {-1021, "OutOfMemory[-1021]"},
        {-1022, "Busy[-1022]"},
        {-10000, "CustomId[-10000]"},
        {-1000, "Unknown[-1000]"},
        {-1023, "Unknown[-1023]"},
        {1, "Unknown[1]"},
        {7, "Unknown[7]"},
        {-10001, "Unknown[-10001]"},
        {INT32_MIN, "Unknown[-2147483648]"},
        {INT32_MAX, "Unknown[2147483647]"},
    };
    for (const auto& c : cases) {
        // All rows share this one check, so the code is added to the message to tell which row
        // failed.
        EXPECT_EQ(StatusToText(static_cast<StatusCode>(c.code)), c.text) << c.code;
    }
}

TEST(StatusToText, EnumeratorsCarryTheirCodes)
{
    // The table above casts plain numbers and would not notice an enumerator that moved to another
    // number; these checks go by the enumerator's name.
    EXPECT_EQ(static_cast<std::int32_t>(StatusCode::BufferTooSmall), -1016);
    EXPECT_EQ(static_cast<std::int32_t>(StatusCode::Busy), -1022);
    EXPECT_EQ(static_cast<std::int32_t>(StatusCode::CustomId), -10000);
}

}  // namespace
