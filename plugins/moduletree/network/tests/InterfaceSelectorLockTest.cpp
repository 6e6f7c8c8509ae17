/*
 * Checks that a lock taken for one interface key shuts out other threads using that key, lets its
 * own thread in again and leaves other keys alone. One test probes the mutex behind a key from a
 * second thread. The other lets two threads write and re-read one shared variable under the lock
 * and counts the times a foreign value shows up.
 */
#include "libtarn/InterfaceSelectorLock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using libtarn::backend::InterfaceSelectorLock;
using libtarn::backend::InterfaceSelectorMutex;

namespace {

// The probe needs a thread of its own because the mutex is recursive: on the holding thread
// try_lock would succeed and prove nothing.
bool lockableElsewhere(const std::string& key)
{
    return std::async(std::launch::async,
                      [&] {
                          std::recursive_mutex& mutex = InterfaceSelectorMutex(key);
                          const bool locked = mutex.try_lock();
                          if (locked)
                              mutex.unlock();
                          return locked;
                      })
        .get();
}

TEST(InterfaceSelectorLockTest, HoldsOffOtherThreadsOfTheSameInterfaceOnly)
{
    {
        const InterfaceSelectorLock lock("sys::gev0");
        EXPECT_FALSE(lockableElsewhere("sys::gev0"));
        EXPECT_TRUE(lockableElsewhere("sys::gev1"));
        // A walk inside an operation that already holds the interface takes it again.
        const InterfaceSelectorLock again("sys::gev0");
        EXPECT_FALSE(lockableElsewhere("sys::gev0"));
    }
    EXPECT_TRUE(lockableElsewhere("sys::gev0"));
}

TEST(InterfaceSelectorLockTest, ReadsAtTheSelectorPositionSeeTheirOwnWalk)
{
    // Stands for the interface's node map: the shared selector and the values read at it.
    int selector = 0;
    std::vector<int> mismatches(2, 0);
    auto walker = [&](int device, int& misses) {
        for (int i = 0; i < 20000; ++i) {
            const InterfaceSelectorLock lock("sys::gev-walk");
            selector = device;
            // Yielding between the write and the check invites the other walker in; without the
            // lock its value would show up here as a miss.
            std::this_thread::yield();
            if (selector != device)
                ++misses;
        }
    };
    std::thread first(walker, 1, std::ref(mismatches[0]));
    std::thread second(walker, 2, std::ref(mismatches[1]));
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0] + mismatches[1], 0);
}

}  // namespace
