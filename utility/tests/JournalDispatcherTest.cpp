/*
 * Checks how a JournalDispatcher hands the entries of a Journal to registered callbacks from a
 * thread of its own. Each test makes the Journal before the dispatcher that refers to it,
 * registers callbacks and holds the returned handles for as long as calls are wanted. As
 * deliveries run beside the test, it polls with Eventually or calls Flush before it looks at
 * results, which cross the threads in atomics or in a Recorder guarded by its mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crumbix/log/JournalDispatcher.h"

namespace {

using crumbix::CallbackHandle;
using crumbix::log::Journal;
using crumbix::log::JournalDispatcher;
using crumbix::log::Level;
using Clock = std::chrono::steady_clock;
using Batch = JournalDispatcher::Batch;

void LogPlainText(Journal& journal, const std::string& message)
{
    journal.Log(message, "", "", "", Level::Info, 0);
}

// Polls `done` until it holds or a generous deadline passes.
template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        // The time is looked at only after `done` has failed, so a condition that already holds is
        // accepted even with a limit of zero.
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records every batch a callback receives.
struct Recorder {
    // Guards `batches`, which the dispatcher's thread extends while the test's thread reads it.
    // Code that touches `batches` directly must hold it too.
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches;

    JournalDispatcher::Callback Callback()
    {
        // The closure keeps a plain pointer to this Recorder, so the Recorder must neither move
        // nor end before the last call made through it.
        return [this](const Batch& batch) {
            std::vector<std::string> messages;
            for (const auto& e : batch) {
                messages.push_back(e.message);
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Empty batches are stored as well; that is what lets Calls count the cycles without
            // entries.
            batches.push_back(std::move(messages));
        };
    }
    std::size_t Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.size();
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Joins the batches in the order of their arrival: an empty batch, {first}, another empty
        // batch and {second} give {first, second}.
        std::vector<std::string> all;
        for (const auto& b : batches) {
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

TEST(JournalDispatcher, CallsEveryCallbackAboutEveryCycleEvenWithoutEntries)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    Recorder recorder;
    const auto handle = dispatcher.RegisterCallback(recorder.Callback());
    EXPECT_TRUE(Eventually([&] { return recorder.Calls() >= 3; }));
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(JournalDispatcher, DeliversLinesLoggedBeforeAnyCallbackInOneOrderedBatch)
{
    Journal journal;
    LogPlainText(journal, "before the dispatcher");
    JournalDispatcher dispatcher(journal);
    // Several idle cycles pass without a callback; nothing may be discarded meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    LogPlainText(journal, "a");
    LogPlainText(journal, "b");
    Recorder recorder;
    const auto handle = dispatcher.RegisterCallback(recorder.Callback());
    ASSERT_TRUE(Eventually([&] { return !recorder.Messages().empty(); }));
    // The dispatcher goes on appending idle batches while the loop below walks the vector.
    // Messages and Calls lock this same non-recursive mutex, so they must not be called from here
    // on.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // One batch is compared, not the result of Messages: lines split over two cycles would look
    // the same once joined, and the test would no longer show that they came together.
    std::vector<std::string> firstNonEmpty;
    for (const auto& b : recorder.batches) {
        if (!b.empty()) {
            firstNonEmpty = b;
            break;
        }
    }
    EXPECT_EQ(firstNonEmpty, (std::vector<std::string>{"before the dispatcher", "a", "b"}));
}

TEST(JournalDispatcher, ReleasedCallbacksAreDestroyedAndNeverCalledAgain)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    auto token = std::make_shared<int>(0);
    // After token.reset() only the closure owns the int, so `watch` expires just when the
    // dispatcher's last copy of the callback is destroyed.
    std::weak_ptr<int> watch = token;
    std::atomic<int> calls{0};
    auto handle = dispatcher.RegisterCallback([token, &calls](const Batch&) { ++calls; });
    token.reset();
    ASSERT_TRUE(Eventually([&] { return calls > 0; }));

    handle->Release();
    dispatcher.Flush();  // a delivery running during Release has ended now
    EXPECT_TRUE(watch.expired());
    // Read after the flush, when no call is under way any more; otherwise a late increment would
    // look like a call after the release.
    const int after = calls;
    LogPlainText(journal, "x");
    dispatcher.Flush();
    dispatcher.Flush();
    EXPECT_EQ(calls, after);
    handle->Release();  // a second release does nothing
}

TEST(JournalDispatcher, ACallbackMayReleaseItsOwnHandle)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The callback may run before RegisterCallback has returned and `handle` is set. It therefore
    // takes the pointer from this atomic and does nothing while it is null.
    std::atomic<CallbackHandle*> self{nullptr};
    std::atomic<int> callsAfterRelease{0};
    std::atomic<bool> released{false};
    std::atomic<bool> tokenAliveDuringCall{false};
    auto handle = dispatcher.RegisterCallback([&, token](const Batch&) {
        if (released) {
            ++callsAfterRelease;
            return;
        }
        if (CallbackHandle* h = self.load()) {
            h->Release();
            released = true;
            tokenAliveDuringCall = !watch.expired();  // the running call keeps its captures
        }
    });
    token.reset();
    self = handle.get();
    ASSERT_TRUE(Eventually([&] { return released.load(); }));
    // `released` is set before tokenAliveDuringCall, so waiting for it alone is not enough. The
    // flushes let the releasing call end before the second flag is read.
    dispatcher.Flush();
    dispatcher.Flush();
    EXPECT_TRUE(tokenAliveDuringCall);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(callsAfterRelease, 0);
}

TEST(JournalDispatcher, AThrowingCallbackDoesNotStopTheOthers)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    std::atomic<int> throws{0};
    const auto thrower = dispatcher.RegisterCallback([&](const Batch&) {
        ++throws;
        // An int is thrown because a handler for std::exception alone would not catch it.
        throw 42;
    });
    Recorder recorder;
    const auto handle = dispatcher.RegisterCallback(recorder.Callback());
    LogPlainText(journal, "first");
    ASSERT_TRUE(Eventually([&] { return recorder.Messages().size() == 1; }));
    // Logged only once "first" has arrived, so the lines come in separate deliveries and the
    // second shows that the thread outlived the exception.
    LogPlainText(journal, "second");
    ASSERT_TRUE(Eventually([&] { return recorder.Messages().size() == 2; }));
    EXPECT_EQ(recorder.Messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_GE(throws, 2);
}

TEST(JournalDispatcher, EveryEntryReachesEachCallbackExactlyOnce)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    Recorder first;
    Recorder second;
    const auto h1 = dispatcher.RegisterCallback(first.Callback());
    const auto h2 = dispatcher.RegisterCallback(second.Callback());
    constexpr int kPerThread = 400;  // below the capacity, so nothing may be dropped
    // Both threads together log 800 entries, which fit into the thousand a Journal holds even if
    // no cycle empties it meanwhile.
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i)
            LogPlainText(journal, "a" + std::to_string(i));
    });
    std::thread b([&] {
        for (int i = 0; i < kPerThread; ++i)
            LogPlainText(journal, "b" + std::to_string(i));
    });
    a.join();
    b.join();
    dispatcher.Flush();
    dispatcher.Flush();
    for (Recorder* r : {&first, &second}) {
        const auto messages = r->Messages();
        EXPECT_EQ(messages.size(), 2u * kPerThread);
        // The set finds duplicates that the size alone would miss: one line lost and another
        // doubled still make 800 messages, but only 799 different ones.
        EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()).size(), 2u * kPerThread);
    }
}

TEST(JournalDispatcher, FlushNeverHangs)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    const auto start = Clock::now();
    dispatcher.Flush();  // no callback registered
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    std::atomic<bool> flushedInside{false};
    const auto handle = dispatcher.RegisterCallback([&](const Batch&) {
        dispatcher.Flush();  // from the dispatcher thread: returns at once
        // Reached only if the nested Flush returns. Were it to wait for the cycle it is part of,
        // the flag would stay false.
        flushedInside = true;
    });
    EXPECT_TRUE(Eventually([&] { return flushedInside.load(); }));
}

TEST(JournalDispatcher, AnEmptyRegistrationIsSkipped)
{
    Journal journal;
    JournalDispatcher dispatcher(journal);
    const auto empty = dispatcher.RegisterCallback(JournalDispatcher::Callback());
    Recorder recorder;
    const auto handle = dispatcher.RegisterCallback(recorder.Callback());
    LogPlainText(journal, "x");
    EXPECT_TRUE(Eventually([&] { return recorder.Messages().size() == 1; }));
}

TEST(JournalDispatcher, DestructionIsBoundedAndSkipsReleasedCallbacks)
{
    Journal journal;
    std::atomic<int> calls{0};
    auto dispatcher = std::make_unique<JournalDispatcher>(journal);
    Recorder live;
    const auto liveHandle = dispatcher->RegisterCallback(live.Callback());
    auto handle = dispatcher->RegisterCallback([&](const Batch&) { ++calls; });
    ASSERT_TRUE(Eventually([&] { return calls > 0; }));
    // Destroying the handle ends the registration just as Release does. The flush then lets a
    // running call finish before the count is read.
    handle.reset();
    dispatcher->Flush();
    const int before = calls;
    LogPlainText(journal, "last words");
    const auto start = Clock::now();
    // liveHandle still exists here, so a handle has to cope with outliving its dispatcher.
    dispatcher.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(calls, before);
}

}  // namespace
