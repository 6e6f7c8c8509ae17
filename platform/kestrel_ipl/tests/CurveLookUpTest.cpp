#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CurveLookUp.h"
#include "TestImages.h"

using namespace kestrel_ipl;

namespace {

// Random bytes, for the samples and for the table: a lookup that mixes up rows or halves of a
// random table gives wrong bytes, which a smooth curve could hide.
std::vector<std::uint8_t> RandomTableBytes(std::size_t count, std::uint32_t seed)
{
    const auto samples = kestrel_ipl_test::RandomSamples(count, 8, seed);
    return std::vector<std::uint8_t>(samples.begin(), samples.end());
}

std::vector<std::uint16_t> RandomTableWords(std::size_t count, unsigned bits, std::uint32_t seed)
{
    const auto samples = kestrel_ipl_test::RandomSamples(count, bits, seed);
    return std::vector<std::uint16_t>(samples.begin(), samples.end());
}

struct LookUpCase {
    std::uint64_t width, height, channels;
    bool alpha;
    std::uint64_t offset;  // bytes into the buffer: band starts and camera memory need not be aligned
};

// The sizes the gamma tests convert (a banded frame, a small one, a narrow one) as Mono,
// RGB and RGBa, aligned and not.
std::vector<LookUpCase> LookUpCases()
{
    std::vector<LookUpCase> cases;
    for (const auto& size : {std::pair<std::uint64_t, std::uint64_t>{530, 99}, {7, 5}, {2, 70}}) {
        for (const auto& layout : {std::pair<std::uint64_t, bool>{1, false}, {3, false}, {4, true}}) {
            for (const std::uint64_t offset : {0, 1}) {
                cases.push_back({size.first, size.second, layout.first, layout.second, offset});
            }
        }
    }
    return cases;
}

}  // namespace

// Each lookup this processor can run gives, byte for byte, what the plain loop gives, and the
// plain loop gives the table's entry for every colour byte and leaves alpha alone; in place
// and into another buffer alike.
TEST(KestrelIplCurveLookUp, EveryPathMatchesThePlainOneByteForByte)
{
    const std::vector<std::uint8_t> table = RandomTableBytes(256, 7);
    for (const LookUpPath path : {LookUpPath::Scalar, LookUpPath::Avx2, LookUpPath::Vbmi}) {
        const auto& runnable = RunnablePaths();
        if (std::find(runnable.begin(), runnable.end(), path) == runnable.end()) {
            std::printf("the lookup path %s is skipped: this processor cannot run it\n", PathName(path));
            continue;
        }
        for (const LookUpCase& c : LookUpCases()) {
            SCOPED_TRACE(::testing::Message() << PathName(path) << ", " << c.width << " x " << c.height << " x "
                                              << c.channels << ", offset " << c.offset);
            const std::uint64_t count = c.width * c.height * c.channels;
            const std::vector<std::uint8_t> source =
                RandomTableBytes(count + c.offset, static_cast<std::uint32_t>(count));
            std::vector<std::uint8_t> expected(source);
            for (std::uint64_t i = 0; i < count; ++i) {
                const bool alphaByte = c.alpha && i % 4 == 3;
                expected[c.offset + i] = alphaByte ? source[c.offset + i] : table[source[c.offset + i]];
            }
            std::vector<std::uint8_t> plain(source);
            LookUpBytes(LookUpPath::Scalar, table.data(), source.data() + c.offset, plain.data() + c.offset, count,
                        c.alpha);
            ASSERT_EQ(plain, expected);
            std::vector<std::uint8_t> copied(source);
            LookUpBytes(path, table.data(), source.data() + c.offset, copied.data() + c.offset, count, c.alpha);
            EXPECT_EQ(copied, plain);
            std::vector<std::uint8_t> inPlace(source);
            LookUpBytes(path, table.data(), inPlace.data() + c.offset, inPlace.data() + c.offset, count, c.alpha);
            EXPECT_EQ(inPlace, plain);
        }
    }
}

// Words of 10 and 12 bits, values above the maximum included.
TEST(KestrelIplCurveLookUp, WordsTakeTheirTableEntries)
{
    for (const unsigned bits : {10u, 12u}) {
        const std::uint32_t maxValue = (1u << bits) - 1u;
        const std::vector<std::uint16_t> table = RandomTableWords(maxValue + 1, bits, bits);
        for (const LookUpCase& c : LookUpCases()) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, " << c.width << " x " << c.height << " x "
                                              << c.channels << ", offset " << c.offset);
            const std::uint64_t count = c.width * c.height * c.channels;
            const std::vector<std::uint16_t> words = RandomTableWords(count, 16, static_cast<std::uint32_t>(count));
            std::vector<std::uint8_t> source(2 * count + c.offset);
            std::memcpy(source.data() + c.offset, words.data(), 2 * count);
            std::vector<std::uint8_t> expected(source);
            for (std::uint64_t i = 0; i < count; ++i) {
                const bool alphaWord = c.alpha && i % 4 == 3;
                const std::uint16_t v = alphaWord ? words[i] : table[std::min<std::uint32_t>(words[i], maxValue)];
                std::memcpy(expected.data() + c.offset + 2 * i, &v, 2);
            }
            std::vector<std::uint8_t> inPlace(source);
            LookUpWords(table.data(), maxValue, inPlace.data() + c.offset, inPlace.data() + c.offset, count, c.alpha);
            EXPECT_EQ(inPlace, expected);
        }
    }
}
