/*
 * Checks the Journal by itself: what it stores, how much it holds, and how waits end. Entries go
 * in through Log and come out together through TakeAll, which leaves the journal empty.
 * WaitForEntries answers true when entries are there and false when time or a wake ended the wait,
 * and the timed tests pair that answer with an upper limit on a steady clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "crumbix/log/Journal.h"

namespace {

using crumbix::log::Journal;
using crumbix::log::Level;
using Clock = std::chrono::steady_clock;

void LogText(Journal& journal, const std::string& message)
{
    journal.Log(message, "title", "", "", Level::Info, 0);
}

TEST(Journal, KeepsEveryFieldAndAnyLevelValue)
{
    Journal journal;
    // The level is a bare number cast to the enum and the code is negative, to show that both are
    // stored unchanged, not checked or clamped.
    journal.Log("message", "[cam]", "channel", "f()@1", static_cast<Level>(5), -1009);
    const auto entries = journal.TakeAll();
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries.front();
    EXPECT_EQ(e.message, "message");
    EXPECT_EQ(e.title, "[cam]");
    EXPECT_EQ(e.channel, "channel");
    EXPECT_EQ(e.location, "f()@1");
    EXPECT_EQ(static_cast<int>(e.level), 5);
    EXPECT_EQ(e.code, -1009);
}

TEST(Journal, HoldsTheNewestThousandAndEmptiesOnTake)
{
    Journal journal;
    EXPECT_TRUE(journal.TakeAll().empty());
    // Writes "0" to "1000", which is 1001 entries. The last one pushes out the oldest, so the take
    // below starts at "1".
    for (int i = 0; i <= 1000; ++i) {
        LogText(journal, std::to_string(i));
    }
    const auto entries = journal.TakeAll();
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().message, "1");
    EXPECT_EQ(entries.back().message, "1000");
    EXPECT_TRUE(journal.TakeAll().empty());
}

TEST(Journal, WaitReturnsAtOnceWhenEntriesAreHeldOrNoTimeIsGiven)
{
    for (const std::int64_t timeout : {0, -5, 100}) {
        Journal journal;
        // With 100 the empty journal would really wait, which the next test covers, so only 0 and
        // -5 are tried before the entry is logged.
        if (timeout <= 0) {
            EXPECT_FALSE(journal.WaitForEntries(timeout)) << timeout;
        }
        LogText(journal, "x");
        const auto start = Clock::now();
        EXPECT_TRUE(journal.WaitForEntries(timeout)) << timeout;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50)) << timeout;
    }
}

TEST(Journal, WaitTimesOutOnAnEmptyJournal)
{
    Journal journal;
    const auto start = Clock::now();
    EXPECT_FALSE(journal.WaitForEntries(100));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(Journal, WaitEndsWhenAnotherThreadLogs)
{
    Journal journal;
    const auto start = Clock::now();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        LogText(journal, "late");
    });
    // The entry comes after about 20 ms and the timeout after 10 s, so a return within 5 s can
    // only be due to the entry.
    EXPECT_TRUE(journal.WaitForEntries(10000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    writer.join();
}

TEST(Journal, WakeEndsAWaitWithoutEntries)
{
    Journal journal;
    std::atomic<bool> done{false};
    std::thread waker([&] {
        // A wake that falls before the wait begins is lost, so keep waking until it ends.
        while (!done) {
            journal.Wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = Clock::now();
    // A wake ends the wait but brings no entry, so the answer is false, as on a timeout; only the
    // short time tells the two apart.
    EXPECT_FALSE(journal.WaitForEntries(10000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    done = true;
    waker.join();
}

TEST(Journal, ConcurrentWritersKeepTheirOrderAndTimeStampsNeverDecrease)
{
    Journal journal;
    // Four writers with 200 entries each make 800, below the thousand held, so nothing is dropped
    // and the count can be exact.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&journal, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The title names the writer and the message is its own counter, so mixed entries
                // can be traced back to their writers.
                journal.Log(std::to_string(i), std::to_string(t), "", "", Level::Info, 0);
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    const auto entries = journal.TakeAll();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    std::int64_t lastStamp = entries.front().timestamp;
    for (const auto& e : entries) {
        const int t = std::stoi(e.title);
        // next[t] is the number writer t must show next. Writers may mix freely, but an entry
        // lost, doubled or swapped within one writer breaks its sequence.
        EXPECT_EQ(std::stoi(e.message), next[t]++);
        EXPECT_GE(e.timestamp, lastStamp);
        lastStamp = e.timestamp;
    }
}

}  // namespace
