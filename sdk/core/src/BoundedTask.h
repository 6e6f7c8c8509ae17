// Work on a thread of its own that its waiter may leave behind: a producer call that never
// returns holds up nobody. The thread owns everything it uses, so it may outlive the wait,
// the update and the waiter; whoever keeps the task takes the result when it comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kestrel::core::detail {

template <class Result>
class BoundedTask {
public:
    using Clock = std::chrono::steady_clock;

    // The work's own copies (captures) are destroyed before the task counts as finished, so
    // that nothing of it runs on that thread once the result was taken.
    template <class Work>
    static std::shared_ptr<BoundedTask> Start(Work work)
    {
        auto task = std::make_shared<BoundedTask>();
        // Held in an optional so that reset() ends the captures: a move would only copy those
        // captured const, which would then live until the thread ends, after the waiter went on.
        std::thread([task, work = std::optional<Work>(std::move(work))]() mutable {
            Result result{};
            std::exception_ptr failure;
            try {
                result = (*work)();
            } catch (...) {
                failure = std::current_exception();
            }
            work.reset();
            const std::lock_guard<std::mutex> lock(task->mutex_);
            task->result_ = std::move(result);
            task->failure_ = failure;
            task->finished_ = true;
            task->done_.notify_all();
        }).detach();
        return task;
    }

    // True when the work has finished by then.
    bool WaitUntil(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_until(lock, deadline, [this] { return finished_; });
    }

    bool Finished()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

    // Once, after it has finished: the result, or the exception that left the work.
    Result Take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
        return std::move(result_);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    Result result_{};
    std::exception_ptr failure_;
};

}  // namespace kestrel::core::detail
