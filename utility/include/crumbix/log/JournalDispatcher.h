#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "crumbix/CallbackHandle.h"
#include "crumbix/log/Journal.h"

namespace crumbix::log {

// Carries the journal's entries to registered callbacks on a thread of its own, at least
// every 100 ms. While no callback is registered it leaves the entries in the journal, so
// the lines logged at start-up reach the first callback.
class JournalDispatcher {
public:
    using Batch = std::list<JournalEntry>;
    using Callback = std::function<void(const Batch&)>;

    explicit JournalDispatcher(Journal& journal);
    ~JournalDispatcher();

    JournalDispatcher(const JournalDispatcher&) = delete;
    JournalDispatcher& operator=(const JournalDispatcher&) = delete;

    // Registers a copy of `callback` (an empty one is never called). The callback runs on the dispatcher thread and
    // must not register, flush or destroy this dispatcher.
    std::unique_ptr<CallbackHandle> RegisterCallback(const Callback& callback);

    // Returns once a full cycle has run after the call; at once when the dispatcher thread
    // is not running or when called from a callback.
    void Flush();

private:
    using Ref = CallbackRef<const Batch&>;

    void Run();
    bool PruneLocked();  // true when a registration is left

    Journal& journal_;
    std::atomic<bool> running_;
    std::mutex mutex_;
    std::condition_variable cycleDone_;
    std::condition_variable registered_;
    std::uint64_t cycles_ = 0;
    std::list<std::weak_ptr<Ref>> callbacks_;
    std::thread thread_;  // started last, so the thread never sees an unbuilt member
};

}  // namespace crumbix::log
