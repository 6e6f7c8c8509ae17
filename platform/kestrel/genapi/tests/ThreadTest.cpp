/*
 * Exercises the map's locking from several threads: when change listeners run relative to the
 * lock, who may unlock, and whether parallel writers and parallel map creation stay consistent. A
 * locked section may nest, and the changes made inside it reach the listener as one batch after
 * the last unlock. Worker threads only count or store results, and the checks on them run after
 * join.
 */
#include "FixtureCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrel_genapi::test {
namespace {

TEST_F(FixtureCamera, ChangesArriveAfterTheOutermostUnlock)
{
    // Starts true so that only the probe thread can clear it. If the listener ran with the lock
    // still held, the probe would block in Lock and join would never return.
    std::atomic<bool> lockedWhenCalled{true};
    std::vector<std::vector<NodeMap::Change>> batches;
    map->SetChangeListener([&](const std::vector<NodeMap::Change>& changed) {
        // Another thread can take the lock only if this thread does not hold it.
        std::thread probe([&] {
            map->Lock();
            map->Unlock();
            lockedWhenCalled = false;
        });
        probe.join();
        batches.push_back(changed);
    });
    map->Lock();
    map->Lock();
    map->SetInteger(N("Width"), 512);
    map->SetInteger(N("Height"), 512);
    map->Unlock();
    EXPECT_TRUE(batches.empty());
    map->Unlock();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(lockedWhenCalled);
    std::set<NodeIndex> names;
    for (const auto& change : batches[0])
        names.insert(change.node);
    // PayloadSize was never written here; it is in the batch because its value follows from the
    // two that were.
    EXPECT_TRUE(names.count(N("Width")) && names.count(N("Height")) && names.count(N("PayloadSize")));
    EXPECT_EQ(names.size(), batches[0].size()) << "a node is reported once per batch";
}

TEST_F(FixtureCamera, UnlockWithoutTheLockFailsCleanly)
{
    try {
        map->Unlock();
        ADD_FAILURE() << "unlock without lock succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::InvalidArgument);
    }
    map->Lock();
    // The lock is held at this point, so the throw comes from the wrong thread asking. The owner's
    // own Unlock afterwards must still succeed.
    std::thread other([&] { EXPECT_THROW(map->Unlock(), Error); });
    other.join();
    map->Unlock();
}

TEST_F(FixtureCamera, ConcurrentWritersAreSerialised)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                NodeMapGuard guard(*map);
                map->SetInteger(N("Width"), 16 * (1 + t + i % 8));
                map->GetInteger(N("PayloadSize"));
                map->SetFloat(N("Gain"), 0.25 * t);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Which thread finishes last is open, so Width is read back, not assumed. Each thread ends
    // with i = 49, where 49 % 8 = 1, leaving 16 * (2 + t): 32, 48, 64 or 80.
    EXPECT_EQ(map->GetInteger(N("PayloadSize")), map->GetInteger(N("Width")) * 768);
}

// The description parser Aravis gives us keeps its state in one static.
TEST_F(FixtureCamera, DescriptionsParsedAtOnceGiveWholeMaps)
{
    const std::string description = ReadFile(GENAPI_FIXTURE);
    const size_t nodes = map->NodeCount();
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    if (NodeMap::Create(port, description)->NodeCount() != nodes)
                        ++broken;
                } catch (const Error&) {
                    ++broken;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace kestrel_genapi::test
