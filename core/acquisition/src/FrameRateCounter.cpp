/*
 * Measures a rate from the time stamps of the latest ticks, with a running total beside it. Tick()
 * reads the steady clock and hands over to TickAt(), which recomputes the rate for Rate() to
 * return; one mutex guards all state.
 */
#include "liblumeyard/FrameRateCounter.h"

#include <chrono>

namespace kestrel_common {

FrameRateCounter::FrameRateCounter(std::uint64_t window) : window_(window) {}

std::uint64_t FrameRateCounter::Tick()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return TickAt(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

std::uint64_t FrameRateCounter::TickAt(std::int64_t steadyNanoseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++ticks_;
    stamps_.push_back(steadyNanoseconds);
    // With a window of 0 or 1, two stamps are never left, so the rate stays 0.
    while (stamps_.size() > window_) {
        stamps_.pop_front();
    }
    rate_ = 0.0;
    if (stamps_.size() >= 2) {
        const double spanMs = static_cast<double>(stamps_.back() - stamps_.front()) / 1000000.0;
        // Equal stamps give no span to divide by; the rate stays finite.
        if (spanMs > 0.0) {
            // Five stamps spanning 40 ms hold four intervals: 4 * 1000 / 40 = 100 per second.
            rate_ = static_cast<double>(stamps_.size() - 1) * 1000.0 / spanMs;
        }
    }
    return ticks_;
}

double FrameRateCounter::Rate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

std::uint64_t FrameRateCounter::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ticks_;
}

void FrameRateCounter::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_ = 0;
    stamps_.clear();
    rate_ = 0.0;
}

}  // namespace kestrel_common
