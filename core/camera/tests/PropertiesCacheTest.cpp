// Background refreshes of the properties cache: coalescing, stop, and the selector walk
// that must not feed itself.
#include "FeatureFixture.h"
#include "kestrel/core/nodes/TypedNodes.h"

namespace liblumeyard::test {
namespace {

using Cache = FeatureTest;

// Lets queued signals and finished refreshes through for a short, bounded time.
void settle(int milliseconds = 300)
{
    QTest::qWait(milliseconds);
}

TEST_F(Cache, NodeChangeReachesTheCacheWithTheChangedRoles)
{
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode("Width"), nullptr);
    QSignalSpy updated(&cache, &PropertiesCache::cacheUpdated);
    remote->nodeMap()->LookupNode<kestrel::core::nodes::IntegerNode>("Width")->SetValue(1024);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updated.count() > 0; }, 5000));
    EXPECT_EQ(updated.at(0).at(0).value<QVector<int>>(), QVector<int>{role(FeatureRole::ValueRole)});
    EXPECT_EQ(cache.value(role(FeatureRole::ValueRole)).toLongLong(), 1024);
    settle();
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(Cache, RefreshOfUnchangedValuesAnnouncesNothing)
{
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode("Width"), nullptr);
    QSignalSpy updated(&cache, &PropertiesCache::cacheUpdated);
    cache.onNodeChanged(nullptr);
    settle();
    EXPECT_EQ(updated.count(), 0);
}

// The selector table switches "GainSelector" through its entries with the callback off:
// those switches must not come back as a change, or the cache refreshes itself for ever.
// Every refresh of a selector announces role 270, so the announcements count the refreshes.
TEST_F(Cache, TwoChangesDuringARefreshGiveOneMoreAndNoneAfter)
{
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode("GainSelector"), nullptr);
    settle();
    QSignalSpy updated(&cache, &PropertiesCache::cacheUpdated);
    cache.onNodeChanged(nullptr);
    cache.onNodeChanged(nullptr);
    cache.onNodeChanged(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updated.count() >= 2; }, 5000));
    settle(500);
    EXPECT_EQ(updated.count(), 2);
    for (const auto& arguments : updated) {
        EXPECT_TRUE(arguments.at(0).value<QVector<int>>().contains(role(FeatureRole::SelectorBlockRole)));
    }
}

TEST_F(Cache, OneTableBuildLeadsToNoFurtherRefresh)
{
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode("GainSelector"), nullptr);
    QSignalSpy updated(&cache, &PropertiesCache::cacheUpdated);
    settle(500);
    EXPECT_EQ(updated.count(), 0);
    cache.onNodeChanged(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updated.count() >= 1; }, 5000));
    settle(500);
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(Cache, NothingAfterStopAndReadyOnlyAfterTheRunningRefresh)
{
    PropertiesCache cache(prefix(), remote->nodeMap(), remote->findNode("GainSelector"), nullptr);
    settle();
    QStringList order;
    QObject::connect(&cache, &PropertiesCache::cacheUpdated, [&] { order << "updated"; });
    QObject::connect(&cache, &PropertiesCache::readyForDeletion, [&] { order << "ready"; });
    cache.onNodeChanged(nullptr);
    cache.stop();
    cache.onNodeChanged(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.isReadyForDeletion(); }, 5000));
    remote->nodeMap()->LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(1);
    settle();
    EXPECT_EQ(order, (QStringList{"updated", "ready"}));
}

// A camera whose device went while a refresh was due: the refresh fails to lock the node map.
// Stopping the cache and deleting it afterwards must end quietly, not rethrow that failure
// from the stop task and the destructor, which ended the program.
TEST_F(Cache, AFailedRefreshLetsTheCacheStopAndGo)
{
    auto cache = std::make_unique<PropertiesCache>(prefix(), remote->nodeMap(), remote->findNode("Width"), nullptr);
    remote.reset();
    device.reset();
    devices->closeDevice(key);
    journal();
    cache->onNodeChanged(nullptr);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    settle();
    const auto lines = journal();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.level == crumbix::log::Level::Warning && line.message.rfind("Couldn't update value: ", 0) == 0;
    })) << "the failed refresh is reported when it finishes";
    cache->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache->isReadyForDeletion(); }, 5000));
    cache.reset();
}

// The role table keeps what a map of roles kept: roles outside the feature roles, keys in
// ascending order, copies that do not share later changes, and the diff's changed-then-added.
TEST(RoleTable, BehavesAsTheMapOfRolesItReplaces)
{
    RoleMap roles;
    EXPECT_TRUE(roles.isEmpty());
    roles[role(FeatureRole::ValueRole)] = 5;
    roles[Qt::DisplayRole] = QStringLiteral("shown");
    roles[1000] = true;
    roles[role(FeatureRole::NameRole)] = QStringLiteral("Gain");
    EXPECT_EQ(roles.keys(),
              (QVector<int>{Qt::DisplayRole, role(FeatureRole::NameRole), role(FeatureRole::ValueRole), 1000}));
    EXPECT_FALSE(roles.contains(role(FeatureRole::UnitRole)));
    EXPECT_FALSE(roles.value(role(FeatureRole::UnitRole)).isValid());
    EXPECT_FALSE(roles.replace(role(FeatureRole::UnitRole), QStringLiteral("dB")));
    EXPECT_FALSE(roles.contains(role(FeatureRole::UnitRole)));

    const RoleMap before = roles;
    EXPECT_TRUE(roles.replace(role(FeatureRole::ValueRole), 6));
    roles[role(FeatureRole::UnitRole)] = QStringLiteral("dB");
    EXPECT_EQ(before.value(role(FeatureRole::ValueRole)).toInt(), 5);
    EXPECT_EQ(PropertiesCache::diff(before, roles),
              (QVector<int>{role(FeatureRole::ValueRole), role(FeatureRole::UnitRole)}));
    EXPECT_TRUE(PropertiesCache::diff(roles, roles).isEmpty());
}

}  // namespace
}  // namespace liblumeyard::test
