// What the full read of a node fills, by node type and access status, and what a feature
// computes from it.
#include <QVariantMap>
#include <set>

#include "FeatureFixture.h"

namespace liblumeyard::test {
namespace {

using Roles = std::set<int>;
using nodes = kestrel::core::nodes::NodeType;

// Role numbers found for every node type in the cases below, whatever its access status. Each case
// adds the rest, including 269, which all of them list themselves.
const Roles kEveryNode = {257, 258, 259, 260, 264, 265, 266, 267, 268, 290, 291, 292};

// Takes the set by value, so the shared constant stays as it is, and a number given twice counts
// once.
Roles with(Roles roles, std::initializer_list<int> more)
{
    roles.insert(more);
    return roles;
}

// The roles in present are the exact set expected, not a minimum.
struct ReadCase {
    const char* name;
    nodes type;
    int accessStatus;
    Roles present;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullRead : public FeatureTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FullRead, FillsTheRolesOfItsTypeAndAccess)
{
    const ReadCase& c = GetParam();
    // The cache is read directly, without a Feature around it, so roles that a feature computes on
    // request do not show up here.
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode(c.name), nullptr);
    const PropertiesCache::RoleMap roles = cache.readAll();
    EXPECT_EQ(roles.value(role(FeatureRole::TypeRole)).toInt(), static_cast<int>(c.type));
    EXPECT_EQ(roles.value(role(FeatureRole::AccessStatusRole)).toInt(), c.accessStatus);
    Roles found;
    for (const int key : roles.keys()) {
        found.insert(key);
    }
    // Comparing whole sets fails for a role too many as well as for one missing, so a role newly
    // filled by the full read has to be added to the cases it concerns.
    EXPECT_EQ(found, c.present) << c.name;
    // A full read of a healthy node must leave nothing in the journal.
    EXPECT_TRUE(journal().empty());
}

// The node name becomes the test name, so each node can appear only once. Some cases differ by
// little on purpose of coverage: Gain has just 287 more than ExposureTime, and TriggerSource has
// 287 where GainSelector has 270.
INSTANTIATE_TEST_SUITE_P(
    RemoteDevice, FullRead,
    ::testing::Values(ReadCase{"Width", nodes::Integer, 4,
                               with(kEveryNode, {269, 271, 272, 273, 274, 275, 276, 283, 284})},
                      ReadCase{"ExposureTime", nodes::Float, 4,
                               with(kEveryNode, {269, 271, 272, 273, 274, 275, 276, 277, 278, 283, 284})},
                      ReadCase{"ReverseX", nodes::Boolean, 4, with(kEveryNode, {269})},
                      ReadCase{"DeviceVendorName", nodes::String, 3, with(kEveryNode, {269, 289})},
                      ReadCase{"FileAccessBuffer", nodes::Register, 4, with(kEveryNode, {269, 288, 289})},
                      ReadCase{"AOI", nodes::Category, 3, with(kEveryNode, {269})},
                      ReadCase{"TriggerSource", nodes::Enumeration, 4,
                               with(kEveryNode, {269, 279, 281, 282, 283, 284, 285, 286, 287})},
                      ReadCase{"GainSelector", nodes::Enumeration, 4,
                               with(kEveryNode, {269, 270, 279, 281, 282, 283, 284, 285, 286})},
                      ReadCase{"Gain", nodes::Float, 4,
                               with(kEveryNode, {269, 271, 272, 273, 274, 275, 276, 277, 278, 283, 284, 287})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeatureTest, ValuesOfTheFullReadFollowTheNode)
{
    Feature* aoi = make("AOI");
    // A category has a value too, here a text that sums up the region.
    EXPECT_EQ(aoi->data(role(FeatureRole::ValueRole)).toString(), QStringLiteral("[(0,0), 2448 x 2048]"));
    Feature* buffer = make("FileAccessBuffer");
    // The value holds only 4 bytes although the register's length is 1024, so the size of the
    // value cannot stand in for the length.
    EXPECT_EQ(buffer->data(role(FeatureRole::ValueRole)).toByteArray().size(), 4);
    EXPECT_EQ(buffer->data(role(FeatureRole::LengthRole)).toLongLong(), 1024);
    Feature* gain = make("Gain");
    const QVariantMap selectedBy = gain->data(role(FeatureRole::SelectedByRole)).toMap();
    EXPECT_EQ(selectedBy.value("Name").toString(), QStringLiteral("GainSelector"));
    EXPECT_FALSE(selectedBy.value("Value").toString().isEmpty());
    Feature* width = make("Width");
    // The stored type is checked itself, since toInt() would also convert a number or text of
    // another type.
    EXPECT_EQ(width->data(role(FeatureRole::TypeRole)).userType(), QMetaType::Int);
    EXPECT_EQ(width->data(role(FeatureRole::ValueTextRole)).toString(), QStringLiteral("2448"));
}

// The table is keyed first by the selector's entry and then by the feature's name. The test checks
// its keys, then that the selector is back on its first entry, and last that a feature's values
// under that entry agree with its own roles.
TEST_F(FeatureTest, SelectorTableHoldsEveryAvailableEntry)
{
    Feature* selector = make("GainSelector");
    const QVariant block = selector->data(role(FeatureRole::SelectorBlockRole));
    EXPECT_STREQ(block.typeName(), "SelectorBlock");
    const auto table = block.value<SelectorBlock>();
    const QStringList entries = selector->data(role(FeatureRole::EntrySymbolicsRole)).toStringList();
    // With no entries the loop would pass without checking anything, and first() below would have
    // nothing to return.
    ASSERT_FALSE(entries.isEmpty());
    for (const QString& entry : entries) {
        ASSERT_TRUE(table.contains(entry)) << entry.toStdString();
        EXPECT_TRUE(table[entry].contains(QStringLiteral("Gain"))) << entry.toStdString();
    }
    // The walk puts the selector back where it was.
    EXPECT_EQ(selector->data(role(FeatureRole::ValueRole)).toString(), entries.first());
    Feature* gain = make("Gain", selector);
    // The comparison holds only because the selector stands on its first entry, as checked above:
    // Gain's own roles are those of the selected entry, and the table is asked for the same one.
    const SelectorValues values = gain->selectorData(selector, entries.first());
    EXPECT_EQ(values.value, gain->data(role(FeatureRole::ValueRole)));
    EXPECT_EQ(values.maximum, gain->data(role(FeatureRole::MaximumRole)));
}

TEST_F(FeatureTest, UnavailableEntriesAreListedApart)
{
    Feature* selector = make("TriggerSelector");
    Feature* source = make("TriggerSource");
    const QStringList entries = selector->data(role(FeatureRole::EntrySymbolicsRole)).toStringList();
    ASSERT_GE(entries.size(), 2);
    EXPECT_TRUE(source->data(role(FeatureRole::UnavailableEntryDisplayNamesRole)).toStringList().isEmpty());
    // Moving the selector to its second entry changes which sources the device offers.
    ASSERT_TRUE(selector->setValue(entries.at(1)));
    // Source was read under the former entry, so it must read again before its lists can show the
    // change.
    source->reload(false);
    EXPECT_EQ(source->data(role(FeatureRole::UnavailableEntryDisplayNamesRole)).toStringList(),
              QStringList{QStringLiteral("Line 1")});
    // The unavailable entry is taken out of the ordinary list, which keeps the other three.
    EXPECT_EQ(source->data(role(FeatureRole::EntryDisplayNamesRole)).toStringList().size(), 3);
}

TEST_F(FeatureTest, RolesOutsideTheTableAreInvalid)
{
    Feature* width = make("Width");
    // 280 lies within the range of known roles but has no value for Width, so it gives an invalid
    // variant without a journal line. 300 lies outside and is reported.
    EXPECT_FALSE(width->data(280).isValid());
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(width->data(300).isValid());
    const auto lines = journal();
    // Asserted, not just expected, because front() needs a line to read. A single line also shows
    // that the request for 280 added none.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().message, "300");
    EXPECT_EQ(lines.front().title, "Unknown Role");
    // The root has no node to read from, so it answers each role from 257 to 294 with an invalid
    // variant, while nodeType() still gives a number.
    for (int r = 257; r <= 294; ++r) {
        EXPECT_FALSE(root->data(r).isValid()) << r;
    }
    EXPECT_EQ(root->nodeType(), 5);
}

// The limits are variants so that one struct serves both node types: qint64 for Width, double for
// ExposureTime. An empty expected list means that the feature offers no list at all.
struct ValueListCase {
    const char* name;
    QVariant minimum, maximum, increment;
    QStringList expected;
};

void PrintTo(const ValueListCase& c, std::ostream* os)
{
    *os << c.name << " " << c.minimum.toString().toStdString() << ".." << c.maximum.toString().toStdString() << " by "
        << c.increment.toString().toStdString();
}

class ValueList : public FeatureTest, public ::testing::WithParamInterface<ValueListCase> {};

// The list a numeric feature offers as entries, bounded so that a range of many steps or
// a step of 0 cannot run without end.
TEST_P(ValueList, StepsFromMinimumToMaximum)
{
    const ValueListCase& c = GetParam();
    Feature* feature = make(c.name);
    // The feature's cache is its child object. Writing the limits there lets a case use ranges and
    // steps that the simulated node does not have.
    auto* cache = feature->findChild<PropertiesCache*>();
    ASSERT_NE(cache, nullptr);
    cache->setCachedValue(role(FeatureRole::MinimumRole), c.minimum);
    cache->setCachedValue(role(FeatureRole::MaximumRole), c.maximum);
    cache->setCachedValue(role(FeatureRole::IncrementRole), c.increment);
    EXPECT_EQ(feature->data(role(FeatureRole::EntryDisplayNamesRole)).toStringList(), c.expected);
    EXPECT_TRUE(feature->data(role(FeatureRole::UnavailableEntryDisplayNamesRole)).toStringList().isEmpty());
}

// Includes both ends: numbers(16, 64, 16) gives 16, 32, 48, 64. The step must be positive, or the
// loop does not end.
QStringList numbers(int from, int to, int step)
{
    QStringList list;
    for (int i = from; i <= to; i += step) {
        list << QString::number(i);
    }
    return list;
}

// The bound lies at 10,000 entries: 0 to 9999 by 1 is listed in full, while 0 to 10000 would make
// 10,001 and gives nothing. The case from the smallest to the largest qint64 has a span that does
// not fit into qint64, so a plain maximum minus minimum would overflow. Steps of 0 and -2 never
// reach the maximum and also give an empty list. The ExposureTime texts carry no trailing zeros:
// "1", not "1.00".
INSTANTIATE_TEST_SUITE_P(
    Numeric, ValueList,
    ::testing::Values(
        ValueListCase{"Width", qint64(16), qint64(64), qint64(16), numbers(16, 64, 16)},
        ValueListCase{"Width", qint64(0), qint64(9999), qint64(1), numbers(0, 9999, 1)},
        ValueListCase{"Width", qint64(0), qint64(10000), qint64(1), {}},
        ValueListCase{"Width", qint64(0), qint64(10), qint64(0), {}},
        ValueListCase{"Width", qint64(0), qint64(10), qint64(-2), {}},
        ValueListCase{"Width", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), qint64(1), {}},
        ValueListCase{"ExposureTime", 1.0, 1.5, 0.25, {"1", "1.25", "1.5"}},
        ValueListCase{"ExposureTime", 0.0, 1.0e9, 0.01, {}}, ValueListCase{"ExposureTime", 0.0, 1.0, 0.0, {}}));

}  // namespace
}  // namespace liblumeyard::test
