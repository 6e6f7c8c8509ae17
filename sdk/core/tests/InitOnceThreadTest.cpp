/*
 * Starts eight threads that call EnsureInitialized on one shared object and counts the runs of
 * Initialize, the callers that got its exception and those that saw the value. Two rounds are
 * played, one whose first run succeeds and one whose first run throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kestrel/core/InitOnce.h"

namespace {

using kestrel::core::InitOnce;

class SlowInit : public InitOnce {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> fail{false};
    // Written by the run, read by every caller after EnsureInitialized returned.
    int value = 0;

protected:
    void Initialize() override
    {
        ++runs;
        // Keeps the run open long enough for the other threads to arrive while it is still in
        // progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The exchange clears the flag while reading it, so the repeated run gets past this point
        // and sets the value.
        if (fail.exchange(false)) {
            throw std::runtime_error("first run fails");
        }
        value = 42;
    }
};

TEST(InitOnceThreadTest, ConcurrentFirstCallsRunOnceAndWaitForIt)
{
    for (const bool firstRunFails : {false, true}) {
        SCOPED_TRACE(firstRunFails);
        SlowInit object;
        object.fail = firstRunFails;
        std::atomic<int> thrown{0};
        std::atomic<int> sawValue{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                try {
                    object.EnsureInitialized();
                    if (object.value == 42) {
                        ++sawValue;
                    }
                } catch (const std::runtime_error&) {
                    ++thrown;
                }
            });
        }
        // The threads hold references to the locals above, so they must end before the counters
        // are read and the round's objects go away.
        for (auto& thread : threads) {
            thread.join();
        }
        // A failed run is seen by its own caller only; one of the waiters runs it again.
        EXPECT_EQ(object.runs, firstRunFails ? 2 : 1);
        EXPECT_EQ(thrown, firstRunFails ? 1 : 0);
        EXPECT_EQ(sawValue, firstRunFails ? 7 : 8);
    }
}

}  // namespace
