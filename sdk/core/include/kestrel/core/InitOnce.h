// Lazy, once-only set-up of binding objects: the first accessor that needs library data
// runs it, concurrent callers wait for that run, and a run that throws is tried again by
// the next caller.
#pragma once

#include <atomic>
#include <mutex>
#include <system_error>
#include <exception>

namespace kestrel::core {

// A once-flag that, unlike std::call_once, has well-defined retry semantics after a
// throwing run on every platform.
class OnceFlag {
public:
    template <class Function>
    void Run(Function&& function)
    {
        if (done_.load(std::memory_order_acquire)) {
            return;
        }
        try {
            mutex_.lock();
        } catch (const std::system_error&) {
            // Without a working lock nothing guarantees a single run; carrying on would hand
            // out half-built objects.
            std::terminate();
        }
        std::lock_guard<std::mutex> lock(mutex_, std::adopt_lock);
        if (done_.load(std::memory_order_relaxed)) {
            return;
        }
        function();
        done_.store(true, std::memory_order_release);
    }

private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
};

class InitOnce {
public:
    virtual ~InitOnce();
    InitOnce(const InitOnce&) = delete;
    InitOnce& operator=(const InitOnce&) = delete;

    // Runs Initialize once per object; after a throwing run the next call runs it again.
    void EnsureInitialized();

protected:
    InitOnce();
    virtual void Initialize() = 0;

private:
    OnceFlag once_;
};

}  // namespace kestrel::core
