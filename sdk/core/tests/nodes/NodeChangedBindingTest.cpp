// Node-changed callbacks through the binding.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "BindingTestCamera.h"

namespace kestrel::core::test {
namespace {

using namespace kestrel::core::nodes;
using Callbacks = BindingTestCamera;

// Exercises changed callbacks on nodes of one camera node map: what they receive, when they stop
// arriving, and how registering and unregistering behave with the node-map lock held or free.
// Deliveries run on another thread, so a test writes a node and then blocks until a Latch or
// BlockingReader reports the call, giving up after five seconds. To show that something did not
// arrive, a test triggers a marker callback on another node and waits for that, relying on
// deliveries running in order. Many callbacks capture locals by reference, so they must be
// unregistered before those locals are destroyed.
class Latch {
public:
    void Hit(const std::shared_ptr<Node>& node)
    {
        // Node and count change under one lock, so a waiter that sees the new count also sees a
        // node at least as recent.
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = node;
        ++hits_;
        cv_.notify_all();
    }
    // Waits for a running total, not for new hits: one that came before the call counts, and
    // WaitFor(1) returns at once if hits_ is already 1. Returns false when five seconds pass
    // first.
    bool WaitFor(int hits)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return hits_ >= hits; });
    }
    int Hits()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return hits_;
    }
    std::shared_ptr<Node> Last()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // A strong reference, so a latch that was hit keeps that node alive until the latch itself
    // goes.
    std::shared_ptr<Node> last_;
    int hits_ = 0;
};

TEST_F(Callbacks, DeliverTheNodeObjectUntilUnregistered)
{
    const auto payload = map->LookupNode("PayloadSize");
    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    Latch latch;
    Latch marker;
    const auto handle = payload->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { latch.Hit(n); });
    const auto markerHandle = exposure->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { marker.Hit(n); });
    // PayloadSize is computed from Width, so this write fires its callback without PayloadSize
    // being written.
    map->LookupNode<IntegerNode>("Width")->SetValue(512);
    ASSERT_TRUE(latch.WaitFor(1));
    // Compares pointers: the callback gets the very object the lookup returned, not a second
    // wrapper of the same node.
    EXPECT_EQ(latch.Last(), payload);

    payload->UnregisterChangedCallback(handle);
    map->LookupNode<IntegerNode>("Width")->SetValue(256);
    // Had the Width change above still been delivered, it would have come before this one. Once
    // the marker has been hit, a count of 1 shows that the unregister held.
    exposure->SetValue(900);
    ASSERT_TRUE(marker.WaitFor(1));
    EXPECT_EQ(latch.Hits(), 1);
    exposure->UnregisterChangedCallback(markerHandle);  // before the marker goes out of scope
}

TEST_F(Callbacks, AThrowingCallbackStaysInsideTheTrampoline)
{
    const auto payload = map->LookupNode("PayloadSize");
    Latch latch;
    std::atomic<int> calls{0};
    const auto handle = payload->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) {
        // fetch_add returns the count before the call, so the first delivery sees 0 and throws,
        // and the second sees 1 and reaches the latch.
        if (calls.fetch_add(1) == 0) {
            throw std::runtime_error("first call fails");
        }
        latch.Hit(n);
    });
    map->LookupNode<IntegerNode>("Width")->SetValue(512);
    // The throwing call never hits the latch, so the test polls the counter instead, for at least
    // 2500 times 2 ms, or five seconds.
    for (int i = 0; i < 2500 && calls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(calls.load(), 1);
    map->LookupNode<IntegerNode>("Width")->SetValue(256);
    EXPECT_TRUE(latch.WaitFor(1));
    payload->UnregisterChangedCallback(handle);
}

TEST_F(Callbacks, ARegistrationKeepsItsNodeAlive)
{
    std::weak_ptr<Node> watched;
    KESTREL_CALLBACK_HANDLE handle = 0;
    {
        const auto payload = map->LookupNode("PayloadSize");
        watched = payload;
        handle = payload->RegisterChangedCallback([](const std::shared_ptr<Node>&) {});
    }
    // The local pointer went with its scope and the map's own reference goes here, leaving the
    // registration as the owner that lets the lock() below succeed.
    map.reset();
    auto node = watched.lock();
    ASSERT_TRUE(node);
    node->UnregisterChangedCallback(handle);
    // The pointer obtained from lock() is an owner too and has to go before the expiry check means
    // anything.
    node.reset();
    EXPECT_TRUE(watched.expired());
}

// Runs `work` on a thread of its own; a deadlock ends the program, since nothing could join
// the stuck thread.
void FinishesWithin(const char* name, std::chrono::seconds bound, const std::function<void()>& work)
{
    auto done = std::async(std::launch::async, [&] {
        pthread_setname_np(pthread_self(), name);
        work();
    });
    if (done.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish within %lld s: deadlock\n", name,
                     static_cast<long long>(bound.count()));
        // Returning or throwing would run the future's destructor, which blocks until the stuck
        // thread ends. _Exit leaves without running destructors.
        std::_Exit(1);
    }
    // Rethrows on the calling thread whatever the work threw.
    done.get();
}

// A callback that stops inside its delivery until released, then reads a node of the map.
class BlockingReader {
public:
    explicit BlockingReader(std::shared_ptr<IntegerNode> read) : read_(std::move(read)) {}
    void operator()(const std::shared_ptr<Node>&)
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            cv_.notify_all();
            // The time limit keeps a test that failed before Release() from blocking the delivery
            // thread for good.
            cv_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
        }
        // Read with mutex_ released, because it can block on the node-map lock. Keeping mutex_
        // here would also block a thread that holds the node-map lock and calls Finished() or
        // Release().
        read_->Value();  // needs the node-map lock
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }
    bool WaitEntered() { return Wait(entered_); }
    bool WaitFinished() { return Wait(finished_); }
    bool Finished()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    // The flag comes by reference so that the predicate reads the member afresh after each
    // wake-up; a copy would keep the value it had at the call.
    bool Wait(const bool& flag)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return flag; });
    }
    std::shared_ptr<IntegerNode> read_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // The three flags are guarded by mutex_ and go from false to true once, so one reader can hold
    // up one delivery; a later one would pass straight through.
    bool entered_ = false;
    bool released_ = false;
    bool finished_ = false;
};

TEST_F(Callbacks, UnregisterUnderTheLockDoesNotWaitForARunningDeliveryThatNeedsTheLock)
{
    const auto payload = map->LookupNode("PayloadSize");
    const auto width = map->LookupNode<IntegerNode>("Width");
    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    auto reader = std::make_shared<BlockingReader>(width);
    // The delivery keeps what it uses alive; the test drops its own copy early.
    const auto handle = payload->RegisterChangedCallback([reader](const std::shared_ptr<Node>& n) { (*reader)(n); });
    Latch after;
    width->SetValue(512);
    // From here on the callback is known to be running, so the unregister below meets a delivery
    // in progress and not one still queued.
    ASSERT_TRUE(reader->WaitEntered());

    FinishesWithin("unregister", std::chrono::seconds(10), [&] {
        auto lock = map->Lock();
        reader->Release();  // the delivery now waits for this lock
        // If this waited for the delivery, neither side could go on: the delivery needs the lock
        // that this thread holds until the work ends.
        payload->UnregisterChangedCallback(handle);
        // No delivery starts after the unregister returned, even for a change made at once.
        width->SetValue(256);
    });
    EXPECT_TRUE(reader->WaitFinished());
    const auto marker = exposure->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { after.Hit(n); });
    // The reader sets finished_ before its callback has returned, so the callback's copy of the
    // reader may still exist. A later delivery having run shows that the earlier one is over,
    // which the expiry check below depends on.
    exposure->SetValue(700);
    ASSERT_TRUE(after.WaitFor(1));
    exposure->UnregisterChangedCallback(marker);
    std::weak_ptr<BlockingReader> gone = reader;
    reader.reset();
    EXPECT_TRUE(gone.expired());
}

TEST_F(Callbacks, UnregisterWithoutTheLockWaitsForTheRunningDelivery)
{
    const auto payload = map->LookupNode("PayloadSize");
    const auto width = map->LookupNode<IntegerNode>("Width");
    // Can be a plain local captured by reference because the unregister returns only after the
    // delivery has ended.
    BlockingReader reader(width);
    const auto handle = payload->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { reader(n); });
    width->SetValue(512);
    ASSERT_TRUE(reader.WaitEntered());
    // The release has to come from another thread, as this one is blocked inside the unregister.
    // The short sleep gives the unregister time to start waiting first.
    std::thread release([&] {
        pthread_setname_np(pthread_self(), "release");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reader.Release();
    });
    payload->UnregisterChangedCallback(handle);
    EXPECT_TRUE(reader.Finished());  // the unregister waited for it
    release.join();
}

// The selector walk of a cache that re-reads a node under the lock: it unregisters the
// node's callback, switches the selector through its entries and back, and registers again.
TEST_F(Callbacks, AChangeWhileNoCallbackWasRegisteredNeverReachesALaterRegistration)
{
    struct Row {
        const char* name;
        bool keepAnother;       // a callback that stayed registered all the while
        bool changeAfterwards;  // one more switch after registering again, still under the lock
        int expectedNew;
        int expectedKept;
    };
    // The second row makes four switches under one lock and expects a single call of the kept
    // callback, so changes made in one locked stretch arrive as one. The third row makes a fifth
    // switch after registering again: the new callback gets 1 and the kept one still 1.
    const Row rows[] = {
        {"walk only", false, false, 0, 0},
        {"walk with another callback kept", true, false, 0, 1},
        {"walk, then a real change", true, true, 1, 1},
    };
    const auto selector = map->LookupNode<EnumerationNode>("GainSelector");
    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Done before this round registers anything, so returning from the DigitalRed that the
        // last row leaves behind is not counted.
        selector->SetCurrentEntry(std::string("AnalogAll"));
        Latch first;
        Latch kept;
        Latch fresh;
        Latch marker;
        const auto firstHandle =
            selector->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { first.Hit(n); });
        KESTREL_CALLBACK_HANDLE keptHandle = 0;
        if (row.keepAnother) {
            keptHandle = selector->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { kept.Hit(n); });
        }
        KESTREL_CALLBACK_HANDLE freshHandle = 0;
        {
            // Held from the unregister to the new registration, so the walk's changes are still
            // undelivered when the new callback is added.
            auto lock = map->Lock();
            selector->UnregisterChangedCallback(firstHandle);
            for (const char* entry : {"DigitalRed", "DigitalGreen", "DigitalBlue", "AnalogAll"}) {
                selector->SetCurrentEntry(std::string(entry));
            }
            freshHandle = selector->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { fresh.Hit(n); });
            if (row.changeAfterwards) {
                selector->SetCurrentEntry(std::string("DigitalRed"));
            }
        }
        // Deliveries run in order on one thread: once the marker's has run, so has any other.
        const auto markerHandle =
            exposure->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { marker.Hit(n); });
        // The pointer difference is the row's index, giving 600, 700 and 800: each round writes a
        // value different from the round before, so the marker fires.
        exposure->SetValue(600 + 100 * (&row - rows));
        ASSERT_TRUE(marker.WaitFor(1));
        EXPECT_EQ(first.Hits(), 0);
        EXPECT_EQ(fresh.Hits(), row.expectedNew);
        EXPECT_EQ(kept.Hits(), row.expectedKept);
        exposure->UnregisterChangedCallback(markerHandle);
        selector->UnregisterChangedCallback(freshHandle);
        if (row.keepAnother) {
            selector->UnregisterChangedCallback(keptHandle);
        }
    }
}

// The same walk, repeated while the map changes on another thread and the deliveries of
// those changes read a node; neither a deadlock nor a stale notification may result.
TEST_F(Callbacks, TheSelectorWalkRunsBesideDeliveriesThatReadTheMap)
{
    const auto selector = map->LookupNode<EnumerationNode>("GainSelector");
    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    const auto gain = map->LookupNode<FloatNode>("Gain");
    std::atomic<int> selectorHits{0};
    std::atomic<int> exposureHits{0};
    const auto onSelector = [&](const std::shared_ptr<Node>&) { ++selectorHits; };
    const auto onExposure = [&](const std::shared_ptr<Node>&) {
        ++exposureHits;
        gain->Value();  // a read under the node-map lock, from the delivery thread
    };
    auto selectorHandle = selector->RegisterChangedCallback(onSelector);
    auto exposureHandle = exposure->RegisterChangedCallback(onExposure);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        pthread_setname_np(pthread_self(), "device");
        for (int i = 0; !stop.load(); ++i) {
            // Cycles through 1000 to 1049, so consecutive writes differ and keep exposure
            // deliveries coming during the walk.
            exposure->SetValue(1000 + (i % 50));
            std::this_thread::yield();
        }
    });
    FinishesWithin("cache", std::chrono::seconds(60), [&] {
        for (int round = 0; round < 40; ++round) {
            auto lock = map->Lock();
            // An exposure delivery may be waiting in gain->Value() for the lock held here, so
            // neither unregister may wait for a running delivery.
            selector->UnregisterChangedCallback(selectorHandle);
            exposure->UnregisterChangedCallback(exposureHandle);
            for (const char* entry : {"DigitalRed", "DigitalGreen", "DigitalBlue", "AnalogAll"}) {
                selector->SetCurrentEntry(std::string(entry));
                gain->Value();
            }
            selectorHandle = selector->RegisterChangedCallback(onSelector);
            exposureHandle = exposure->RegisterChangedCallback(onExposure);
        }
    });
    stop = true;
    // Joined before the marker is set up, so no further exposure changes are made behind it.
    device.join();
    Latch marker;
    const auto width = map->LookupNode<IntegerNode>("Width");
    const auto markerHandle =
        map->LookupNode("PayloadSize")->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { marker.Hit(n); });
    // Picks whichever of the two widths is not current, so PayloadSize is sure to change and the
    // marker to fire.
    width->SetValue(width->Value() == 512 ? 256 : 512);
    ASSERT_TRUE(marker.WaitFor(1));
    // Every selector switch fell between an unregister and the next registration, so over all 40
    // rounds none may have been reported.
    EXPECT_EQ(selectorHits.load(), 0);
    map->LookupNode("PayloadSize")->UnregisterChangedCallback(markerHandle);
    selector->UnregisterChangedCallback(selectorHandle);
    exposure->UnregisterChangedCallback(exposureHandle);
}

}  // namespace
}  // namespace kestrel::core::test
