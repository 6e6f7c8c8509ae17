// What the features of one camera know of its link. A read that fails while the camera is
// lost, or just before its loss is heard, failed because the camera went: the loss has a
// line of its own and the return reads every feature again, so the read writes none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace liblumeyard {

class LinkState {
public:
    // Any thread: the reconnect handler's, as it hears the link.
    void set(bool connected)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lost_ = !connected;
        }
        changed_.notify_all();
    }
    // Whether the camera is lost, given `wait` for a loss under way to be heard: a read fails
    // at the port a moment before the transport reports the loss.
    bool lost(std::chrono::milliseconds wait) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, wait, [this] { return lost_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool lost_ = false;
};

}  // namespace liblumeyard
