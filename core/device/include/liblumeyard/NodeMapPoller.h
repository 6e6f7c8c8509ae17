// Keeps one SDK node map polled from a thread of its own, so that nodes with a polling
// time follow the camera without anyone asking.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace kestrel::core {
class NodeMap;
}

namespace kestrel_common {

class NodeMapPoller {
public:
    // Starts polling at once. An empty node map throws crumbix::CustomModuleException
    // (InvalidParameter, "nodemap == nullptr"). Failing polls are journaled under
    // `logTitle`, once per run of failures, and polling goes on, so a device that comes
    // back is polled again.
    NodeMapPoller(const std::shared_ptr<kestrel::core::NodeMap>& nodeMap, int64_t intervalMs,
                  std::string logTitle = {});
    ~NodeMapPoller();
    NodeMapPoller(const NodeMapPoller&) = delete;
    NodeMapPoller& operator=(const NodeMapPoller&) = delete;

    // Ends the task and waits for it; must not run on the polling thread.
    void Stop();

private:
    void PollLoop();
    void PollOnce();

    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::atomic<bool> stop_{false};
    int64_t intervalMs_;
    std::string logTitle_;
    bool failing_ = false;  // only touched by the task
    std::mutex mutex_;
    std::condition_variable wake_;
    std::future<void> task_;
};

}  // namespace kestrel_common
