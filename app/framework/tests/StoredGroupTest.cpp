/*
 * Checks how StoredGroup turns stored QVariants into typed settings, and that a value it refuses
 * costs one journal line while a missing key costs none. Each test builds a group named "g" with
 * at most the key "k", reads it through the typed getters, then counts the matching lines in the
 * process-wide journal. Counting drains that journal, so a read has to come before its count and
 * nothing may take the entries in between.
 */
#include <QStringList>
#include <gtest/gtest.h>
#include <limits>

#include "crumbix/log/Journal.h"
#include "framework/StoredGroup.h"

namespace {

// Journal lines about one key since the last call.
int refusals(const QString& key)
{
    int count = 0;
    for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
        // The closing quote is part of the search, so a line about "g/key" does not count for "k".
        count += entry.message.find("\"g/" + key.toStdString() + "\"") != std::string::npos ? 1 : 0;
    }
    return count;
}

class StoredGroupTest : public ::testing::Test {
protected:
    // Entries left by an earlier test would otherwise be added to the first count.
    void SetUp() override { crumbix::log::Journal::Instance().TakeAll(); }
};

// What the INI file gives back: texts for plain values, the written type within one run.
TEST_F(StoredGroupTest, EachValueKeepsItsTypeAndRangeOrFallsBackWithOneLine)
{
    struct Case {
        QVariant stored;
        QVariant expected;  // invalid: the fallback
    };
    const auto check = [](const char* kind, const std::vector<Case>& cases, const auto& read) {
        for (const Case& c : cases) {
            const StoredGroup group(QStringLiteral("g"), {{QStringLiteral("k"), c.stored}});
            const QVariant got = read(group);
            const bool falls = !c.expected.isValid();
            // Counting inside the loop empties the journal for the next case, so each refusal is
            // tied to its own stored value.
            EXPECT_EQ(refusals(QStringLiteral("k")), falls ? 1 : 0) << kind << " " << c.stored.toString().toStdString();
            if (!falls) {
                EXPECT_EQ(got, c.expected) << kind << " " << c.stored.toString().toStdString();
            }
        }
    };
    check("boolean",
          {{true, true},
           {QStringLiteral("false"), false},
           {QStringLiteral("true"), true},
           {QStringLiteral("1"), {}},
           {QStringLiteral("yes"), {}},
           {7, {}},
           {QStringList{"true", "x"}, {}}},
          [](const StoredGroup& g) { return QVariant(g.boolean(QStringLiteral("k"), false)); });
    // Both bounds, 0 and 5, are accepted. 4294967298 is 2^32 + 2: cut to 32 bits it would be 2 and
    // pass the range, so it shows that the full number is checked.
    check("integer",
          {{3, 3},
           {QStringLiteral("5"), 5},
           {QStringLiteral("0"), 0},
           {QStringLiteral("6"), {}},
           {QStringLiteral("-1"), {}},
           {QStringLiteral("2.5"), {}},
           {2.0, {}},
           {QStringLiteral("x"), {}},
           {QStringLiteral("4294967298"), {}},
           {QByteArray("3"), {}}},
          [](const StoredGroup& g) { return QVariant(g.integer(QStringLiteral("k"), 0, 5, 1)); });
    // NaN compares false with both bounds, so a plain "below or above" test would let it through.
    // 1e400 exceeds what a double holds.
    check("real",
          {{2.5, 2.5},
           {QStringLiteral("0"), 0.0},
           {QStringLiteral("-3.25"), -3.25},
           {QStringLiteral("nan"), {}},
           {QStringLiteral("inf"), {}},
           {QStringLiteral("-inf"), {}},
           {std::numeric_limits<double>::quiet_NaN(), {}},
           {QStringLiteral("1e400"), {}},
           {QStringLiteral("11"), {}},
           {QStringLiteral("many"), {}}},
          [](const StoredGroup& g) { return QVariant(g.real(QStringLiteral("k"), -10.0, 10.0, 1.0)); });
    check("text", {{QStringLiteral("a b"), QStringLiteral("a b")}, {QStringList{"a", "b"}, {}}, {4, {}}},
          [](const StoredGroup& g) { return QVariant(g.text(QStringLiteral("k"), QStringLiteral("d"))); });
    // Accepts everything, so the refusals below come from the type or from the size, 65537 bytes.
    const auto everything = [](const QByteArray&) { return true; };
    check("view state",
          {{QByteArray("abc"), QByteArray("abc")}, {QStringLiteral("abc"), {}}, {QByteArray(64 * 1024 + 1, 'x'), {}}},
          [&](const StoredGroup& g) { return QVariant(g.viewState(QStringLiteral("k"), everything)); });
}

TEST_F(StoredGroupTest, AMissingKeyGivesTheFallbackQuietly)
{
    const StoredGroup group(QStringLiteral("g"), {});
    EXPECT_TRUE(group.boolean(QStringLiteral("k"), true));
    EXPECT_EQ(group.integer(QStringLiteral("k"), 0, 9, 4), 4);
    EXPECT_EQ(group.real(QStringLiteral("k"), 0, 9, 2.5), 2.5);
    EXPECT_EQ(group.text(QStringLiteral("k"), QStringLiteral("d")), "d");
    EXPECT_TRUE(group.viewState(QStringLiteral("k"), [](const QByteArray&) { return true; }).isEmpty());
    // One count after five reads covers all the getters.
    EXPECT_EQ(refusals(QStringLiteral("k")), 0);
}

TEST_F(StoredGroupTest, AViewStateItsCheckRefusesIsDropped)
{
    const StoredGroup group(QStringLiteral("g"), {{QStringLiteral("k"), QByteArray("abc")}});
    // The same bytes pass above under a check that returns true, so the check alone decides here.
    EXPECT_TRUE(group.viewState(QStringLiteral("k"), [](const QByteArray&) { return false; }).isEmpty());
    EXPECT_EQ(refusals(QStringLiteral("k")), 1);
}

}  // namespace
