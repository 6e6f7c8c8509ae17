#include "liblumeyard/NodeMapPoller.h"

#include <chrono>

#include "crumbix/CustomException.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/NodeMap.h"

namespace kestrel_common {

NodeMapPoller::NodeMapPoller(const std::shared_ptr<kestrel::core::NodeMap>& nodeMap, int64_t intervalMs,
                             std::string logTitle)
    : nodeMap_(nodeMap), intervalMs_(intervalMs), logTitle_(std::move(logTitle))
{
    if (!nodeMap_) {
        throw crumbix::MakeModuleException<Modules::NodeMap>(
            crumbix::StatusCode::InvalidParameter,
            crumbix::MakeLocation("kestrel_common::NodeMapPoller::NodeMapPoller", 20), "nodemap == nullptr");
    }
    task_ = std::async(std::launch::async, [this] { PollLoop(); });
}

NodeMapPoller::~NodeMapPoller()
{
    Stop();
}

void NodeMapPoller::Stop()
{
    {
        // Under the mutex, so that a stop between the task's check and its wait is not lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (task_.valid()) {
        task_.wait();
    }
}

void NodeMapPoller::PollLoop()
{
    while (!stop_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (intervalMs_ > 0) {
                wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stop_.load(); });
            }
        }
        if (stop_) {
            return;
        }
        PollOnce();
    }
}

void NodeMapPoller::PollOnce()
{
    try {
        nodeMap_->Poll(intervalMs_);
        failing_ = false;
    } catch (const std::exception& e) {
        // A lost device fails every poll until it comes back: one line per run of failures.
        if (!failing_) {
            crumbix::log::Journal::Instance().Log(std::string("Polling failed: ") + e.what(), logTitle_, "", "",
                                                  crumbix::log::Level::Warning, 0);
        }
        failing_ = true;
    }
}

}  // namespace kestrel_common
