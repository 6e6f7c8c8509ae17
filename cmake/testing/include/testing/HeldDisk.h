// A disk as slow as the test makes it: each file written through over() waits until the test
// lets it through, so that writes queue up behind it. A file waits at most kHoldBound, so that
// a test that fails before it lets them through still ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace testsupport {

class HeldDisk {
public:
    static constexpr std::chrono::seconds kHoldBound{60};

    HeldDisk() = default;
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    // The writer `real`, each of its calls held here first.
    template <typename Writer>
    Writer over(Writer real)
    {
        return [this, real](const auto&... args) {
            hold();
            return real(args...);
        };
    }
    // Lets that many more files through.
    void let(int files)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        passes_ += files;
        changed_.notify_all();
    }
    // Lets every file through from now on.
    void open() { let(1 << 30); }
    // The files that have come to the disk, held or through.
    int arrived() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        if (changed_.wait_for(lock, kHoldBound, [&] { return passes_ > 0; })) {
            --passes_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int passes_ = 0;
};

}  // namespace testsupport
