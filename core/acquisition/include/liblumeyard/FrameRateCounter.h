// Frames per second over a sliding window of the most recent time stamps.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace kestrel_common {

class FrameRateCounter {
public:
    explicit FrameRateCounter(std::uint64_t window);

    // Records one event now; returns the tick count after it.
    std::uint64_t Tick();
    // The same with a given steady-clock reading in nanoseconds.
    std::uint64_t TickAt(std::int64_t steadyNanoseconds);
    double Rate() const;
    std::uint64_t Count() const;
    void Reset();

private:
    const std::uint64_t window_;
    std::deque<std::int64_t> stamps_;
    std::uint64_t ticks_ = 0;
    double rate_ = 0.0;
    mutable std::mutex mutex_;
};

}  // namespace kestrel_common
