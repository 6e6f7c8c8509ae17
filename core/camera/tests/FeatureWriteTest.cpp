// Writes of a feature by node type and representation, with their journal lines and
// announcements.
#include "FeatureFixture.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"

#include <functional>

namespace liblumeyard::test {
namespace {

using Level = crumbix::log::Level;

// One row of the write table. `accepted` is what setValue must return, and it also selects which
// journal lines and announcements the test expects. A row that leaves `stored` invalid is checked
// against the value read before the write.
struct WriteCase {
    const char* name;
    QVariant written;
    bool accepted;
    // What the node holds afterwards, as role 269 reads it; invalid: unchanged.
    QVariant stored;
};

// gtest finds this by argument-dependent lookup, so it has to stay in WriteCase's namespace. A
// failing row then prints as, say, "Width <- 641" instead of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name << " <- " << c.written.toString().toStdString();
}

class Write : public FeatureTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Write, ByTypeAndRepresentation)
{
    const WriteCase& c = GetParam();
    Feature* feature = make(c.name);
    // Read ahead of the write, because a refused row has no expected value of its own and must end
    // up equal to this one.
    const QVariant before = feature->data(role(FeatureRole::ValueRole));
    // The count checked at the end covers the write and the reload together, so a refused write
    // may announce once in all, not once for each step.
    QSignalSpy announced(feature, &Feature::dataChanged);
    EXPECT_EQ(feature->setValue(c.written), c.accepted);
    feature->reload(false);
    const QVariant after = feature->data(role(FeatureRole::ValueRole));
    EXPECT_EQ(after, c.stored.isValid() ? c.stored : before) << after.toString().toStdString();
    // Reading the journal empties it, so the lines are kept in a variable for the several checks
    // below. The first of them must belong to the write itself.
    const auto lines = journal();
    if (c.accepted) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().level, Level::Info);
    } else {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().level, Level::Warning);
        // rfind with start position 0 can only match at the beginning, so this is a prefix test.
        // The refused value and whatever follows it stay unchecked. The refusal names the feature
        // by its node name, while the line of a successful write shows the display name.
        EXPECT_EQ(lines.front().message.rfind("-> [" + std::string(c.name) + "] Couldn't set value '", 0), 0u)
            << lines.front().message;
        // The editors fall back to a value that never changed: no line may say it did.
        for (const auto& line : lines) {
            EXPECT_EQ(line.message.find("Value changed"), std::string::npos) << line.message;
        }
        // A writable feature announces its unchanged value again, so an editor shows it.
        if (feature->isCachedWritable()) {
            // Asserted, not merely expected, because the next line reads the first announcement
            // and there must be one.
            ASSERT_EQ(announced.count(), 1);
            EXPECT_EQ(announced.at(0).at(1).value<QVector<int>>(), QVector<int>{role(FeatureRole::ValueRole)});
        } else {
            EXPECT_EQ(announced.count(), 0);
        }
    }
}

// 192.168.0.10 as one number, most significant part first.
constexpr qint64 kAddress = (192ll << 24) | (168 << 16) | (0 << 8) | 10;

INSTANTIATE_TEST_SUITE_P(
    Nodes, Write,
    ::testing::Values(WriteCase{"Width", qint64(640), true, qint64(640)}, WriteCase{"Width", qint64(641), false, {}},
                      WriteCase{"ReverseX", true, true, true},
                      WriteCase{"DeviceUserID", QStringLiteral("bench"), true, QStringLiteral("bench")},
                      WriteCase{"TriggerSource", QStringLiteral("Line 0"), true, QStringLiteral("Line0")},
                      WriteCase{"TriggerSource", QStringLiteral("Line0"), true, QStringLiteral("Line0")},
                      // No entry by that name: nothing is written, not the entry of value 0.
                      WriteCase{"TriggerMode", QStringLiteral("Maybe"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168.0.10"), true, kAddress},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168.0"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168.0.10.1"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168.0.256"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168.x.1"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("192.168..1"), false, {}},
                      WriteCase{"GevPersistentIPAddress", QStringLiteral("-1.168.0.1"), false, {}},
                      WriteCase{"DeviceVendorName", QStringLiteral("other"), false, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Four significant digits turn 1234.5678 into 1235, and two fixed decimals turn it into 1234.57. A
// precision of zero, a negative one or none at all must leave the value unrounded.
TEST_F(FeatureTest, FloatRoundsOnlyToAPositiveDisplayPrecision)
{
    Feature* exposure = make("ExposureTime");
    // The cache is looked up among the feature's child objects so that the test can plant notation
    // and precision itself, without a node that really has them.
    auto* cache = exposure->findChild<PropertiesCache*>();
    using Notation = kestrel::core::nodes::NodeDisplayNotation;
    // Each row stores a different number, so a write that did nothing would leave the previous
    // row's value behind and fail.
    struct Case {
        QVariant precision;
        Notation notation;
        double written;
        double stored;
    };
    // In fixed notation the precision counts decimals, else significant digits.
    const Case cases[] = {{qint64(4), Notation::Automatic, 1234.5678, 1235.0},
                          {qint64(2), Notation::Fixed, 1234.5678, 1234.57},
                          {qint64(0), Notation::Automatic, 1234.5, 1234.5},
                          {qint64(-1), Notation::Fixed, 2345.5, 2345.5},
                          {QVariant(), Notation::Automatic, 3456.5, 3456.5}};
    for (const Case& c : cases) {
        // The reload has to come before the two roles are planted, otherwise it could replace them
        // with the node's own values.
        cache->reload();
        cache->setCachedValue(role(FeatureRole::DisplayNotationRole), QVariant::fromValue(c.notation));
        if (c.precision.isValid()) {
            cache->setCachedValue(role(FeatureRole::DisplayPrecisionRole), c.precision);
        } else {
            // As a node without a display precision reads.
            cache->setCachedValue(role(FeatureRole::DisplayPrecisionRole), QVariant());
        }
        ASSERT_TRUE(exposure->setValue(c.written));
        // Read from the SDK node and not from the feature, so the check sees what was really
        // written and not what the cache holds.
        EXPECT_DOUBLE_EQ(remote->nodeMap()->LookupNode<kestrel::core::nodes::FloatNode>("ExposureTime")->Value(),
                         c.stored)
            << c.written;
    }
}

TEST_F(FeatureTest, FloatIsClampedToTheLiveRange)
{
    Feature* exposure = make("ExposureTime");
    const double maximum = exposure->data(role(FeatureRole::MaximumRole)).toDouble();
    // A float beyond the maximum is accepted and cut to the limit, unlike the integer Width, whose
    // unsuitable value 641 is refused in the table above.
    ASSERT_TRUE(exposure->setValue(maximum * 10));
    EXPECT_DOUBLE_EQ(exposure->data(role(FeatureRole::ValueRole)).toDouble(), maximum);
}

TEST_F(FeatureTest, WriteOfFiveOverThreeLogsAndAnnouncesTheValue)
{
    Feature* count = make("AcquisitionFrameCount");
    // Gives the node a known old value, so that the "from 3 to 5" text below can be predicted.
    ASSERT_TRUE(count->setValue(qint64(3)));
    // Drops the lines of the first write, so the two counted below come from the second alone.
    journal();
    QSignalSpy announced(count, &Feature::dataChanged);
    ASSERT_TRUE(count->setValue(qint64(5)));
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front().message, "-> [Acquisition Frame Count] Set value from 3 to 5");
    EXPECT_EQ(lines.back().message, "<- [Acquisition Frame Count] Value changed: 5");
    EXPECT_EQ(lines.front().title, prefix());
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("AcquisitionFrameCount"));
    EXPECT_EQ(announced.at(0).at(1).value<QVector<int>>(), QVector<int>{269});
}

// "Value changed" is the line of a value alone: an entry's refresh carries its names along
// (roles 281 and 282) and writes none.
TEST_F(FeatureTest, OnlyAChangeOfValuesAloneIsJournalled)
{
    // `change` acts on the SDK's node map directly. `roles` is what the first announcement must
    // carry, in this order, and `lines` is how many "Value changed" lines may appear.
    struct Case {
        const char* name;
        std::function<void(kestrel::core::NodeMap&)> change;
        QVector<int> roles;
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {"AcquisitionFrameCount",
         [](kestrel::core::NodeMap& map) {
             map.LookupNode<kestrel::core::nodes::IntegerNode>("AcquisitionFrameCount")->SetValue(7);
         },
         {269},
         1},
        {"TriggerSource",
         [](kestrel::core::NodeMap& map) {
             map.LookupNode<kestrel::core::nodes::EnumerationNode>("TriggerSource")->SetCurrentEntry("Line1");
         },
         {269, 281, 282},
         0},
    };
    for (const Case& c : cases) {
        Feature* feature = make(c.name);
        // The change bypasses setValue, as one made by the camera would, so the feature learns of
        // it only by refreshing.
        c.change(*remote->nodeMap());
        journal();
        QSignalSpy announced(feature, &Feature::dataChanged);
        feature->update(false);
        // The count is tested first because wait() needs a further signal: if the announcement had
        // already arrived, waiting alone would run into the time-out.
        ASSERT_TRUE(announced.count() > 0 || announced.wait(5000)) << c.name;
        EXPECT_EQ(announced.at(0).at(1).value<QVector<int>>(), c.roles) << c.name;
        std::size_t valueLines = 0;
        for (const auto& line : journal()) {
            valueLines += line.message.find("Value changed") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(valueLines, c.lines) << c.name;
    }
}

// A box showing the entry's display name redraws on the write's announcement, before the
// camera's own report of the change is read: the names must already be the new entry's.
TEST_F(FeatureTest, EntryWriteAnnouncesTheNewEntrysNamesWithItsValue)
{
    Feature* source = make("TriggerSource");
    const QStringList symbolics = source->data(role(FeatureRole::EntrySymbolicsRole)).toStringList();
    const QStringList names = source->data(role(FeatureRole::EntryDisplayNamesRole)).toStringList();
    const QString current = source->data(role(FeatureRole::ValueRole)).toString();
    // An entry other than the current one whose display name differs from its symbolic value.
    int next = 0;
    // names.value() yields an empty string past the end where at() would assert, so a names list
    // that is too short ends up at the size check below.
    while (next < symbolics.size() && (symbolics.at(next) == current || names.value(next) == symbolics.at(next))) {
        ++next;
    }
    // Also fails when no entry qualified, since the search then stops at the end of the list.
    ASSERT_LT(next, names.size());
    QStringList shown;
    // The text is read inside the slot, at the moment of the announcement; reading it after
    // setValue would miss a name that was briefly stale.
    QObject::connect(source, &Feature::dataChanged, source,
                     [&] { shown << source->data(role(FeatureRole::ValueTextRole)).toString(); });
    ASSERT_TRUE(source->setValue(names.at(next)));
    // Joining with '|' makes a second announcement visible: "A|A" does not equal "A".
    EXPECT_EQ(shown.join('|').toStdString(), names.at(next).toStdString());
    EXPECT_EQ(source->data(role(FeatureRole::CurrentEntrySymbolicRole)).toString().toStdString(),
              symbolics.at(next).toStdString());
    EXPECT_EQ(source->data(role(FeatureRole::ValueRole)).toString().toStdString(), symbolics.at(next).toStdString());
}

TEST_F(FeatureTest, CommandIsExecutedOnceWithoutValueLine)
{
    Feature* command = make("TriggerSoftware");
    ASSERT_TRUE(command->setValue(QVariant()));
    const auto lines = journal();
    // Exactly one line rules out both a second execution and a "Value changed" line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().message, "-> [Trigger Software] Executing command ...");
}

TEST_F(FeatureTest, CategoryIsNeverWritten)
{
    Feature* aoi = make("AOI");
    EXPECT_FALSE(aoi->setValue(QStringLiteral("[(0,0), 1 x 1]")));
    // Unlike the refused writes in the table, this refusal leaves no warning.
    EXPECT_TRUE(journal().empty());
}

TEST_F(FeatureTest, SelectorWriteSwitchesTheSelectorAndKeepsIt)
{
    Feature* selector = make("GainSelector");
    Feature* gain = make("Gain", selector);
    const QStringList entries = selector->data(role(FeatureRole::EntrySymbolicsRole)).toStringList();
    ASSERT_GE(entries.size(), 2);
    // Writes 3.0 to Gain under the selector's second entry. The selector must stay on that entry
    // afterwards, which is why both features are reloaded before they are read.
    ASSERT_TRUE(gain->setSelectorData(selector, entries.at(1), 3.0));
    selector->reload(false);
    EXPECT_EQ(selector->data(role(FeatureRole::ValueRole)).toString(), entries.at(1));
    gain->reload(false);
    EXPECT_DOUBLE_EQ(gain->data(role(FeatureRole::ValueRole)).toDouble(), 3.0);
    // Not a selector of Gain.
    Feature* width = make("Width");
    // An unrelated feature passed as selector must be refused with a warning that names both.
    EXPECT_FALSE(gain->setSelectorData(width, 1, 3.0));
    EXPECT_TRUE(contains(journal(), "Gain doesn't have a selector Width", Level::Warning));
}

TEST_F(FeatureTest, ValueChangeOfASelectedFeatureUpdatesItsSelectorsTable)
{
    Feature* selector = make("GainSelector");
    Feature* gain = make("Gain", selector);
    const QString entry = selector->data(role(FeatureRole::ValueRole)).toString();
    ASSERT_TRUE(gain->setValue(4.0));
    // The table is looked up by entry first and feature name second. Nothing is reloaded in
    // between, so the write itself must have brought the selector's table up to date.
    const auto table = selector->data(role(FeatureRole::SelectorBlockRole)).value<SelectorBlock>();
    EXPECT_DOUBLE_EQ(table.value(entry).value(QStringLiteral("Gain")).value.toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(gain->selectorData(selector, entry).value.toDouble(), 4.0);
}

}  // namespace
}  // namespace liblumeyard::test
