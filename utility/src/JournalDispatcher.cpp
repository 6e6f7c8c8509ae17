#include "crumbix/log/JournalDispatcher.h"

#include <chrono>

namespace crumbix::log {

namespace {
constexpr auto kCycle = std::chrono::milliseconds(100);
}

JournalDispatcher::JournalDispatcher(Journal& journal) : journal_(journal), running_(true), thread_([this] { Run(); })
{
}

JournalDispatcher::~JournalDispatcher()
{
    if (running_.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            registered_.notify_all();
            cycleDone_.notify_all();
        }
        journal_.Wake();
        thread_.join();
    }
}

std::unique_ptr<CallbackHandle> JournalDispatcher::RegisterCallback(const Callback& callback)
{
    auto ref = std::make_shared<Ref>(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.push_back(ref);
    registered_.notify_all();
    return std::make_unique<TCallbackHandle<const Batch&>>(std::move(ref));
}

void JournalDispatcher::Flush()
{
    if (!running_ || std::this_thread::get_id() == thread_.get_id()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t start = cycles_;
    registered_.notify_all();
    journal_.Wake();
    // A cycle that ends after this point began its delivery after we took the lock.
    while (cycles_ == start && running_) {
        cycleDone_.wait_for(lock, kCycle);
    }
}

bool JournalDispatcher::PruneLocked()
{
    callbacks_.remove_if([](const std::weak_ptr<Ref>& ref) { return ref.expired(); });
    return !callbacks_.empty();
}

void JournalDispatcher::Run()
{
    while (running_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!PruneLocked()) {
                // Nobody to deliver to: leave the entries where they are.
                registered_.wait_for(lock, kCycle);
                ++cycles_;
                cycleDone_.notify_all();
                continue;
            }
        }

        journal_.WaitForEntries(kCycle.count());
        Batch batch = journal_.TakeAll();

        std::lock_guard<std::mutex> lock(mutex_);
        PruneLocked();
        for (const auto& weak : callbacks_) {
            const std::shared_ptr<Ref> ref = weak.lock();
            if (!ref) {
                continue;  // released since the prune
            }
            try {
                if (ref->Get()) {  // an empty registration is skipped
                    ref->Get()(batch);
                }
            } catch (...) {
                // A failing callback loses this batch; the others still get it.
            }
        }
        ++cycles_;
        cycleDone_.notify_all();
    }
}

}  // namespace crumbix::log
