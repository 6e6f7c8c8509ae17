// The read of every feature of a camera that is back after a loss, or of a tree whose mode
// ended its "Once". A camera holds thousands of features: one pool task reads a step of
// them, and the GUI thread takes the step's reads in one pass before the next step is read,
// so that no pass of the event loop has the whole camera behind it. A loss cuts the refresh short without a line per feature; the next
// return starts it over.
#pragma once

#include <QFutureWatcher>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "liblumeyard/PropertiesCache.h"

namespace liblumeyard {

class Features;

class ReturnRefresh {
public:
    ReturnRefresh();
    ~ReturnRefresh();
    ReturnRefresh(const ReturnRefresh&) = delete;
    ReturnRefresh& operator=(const ReturnRefresh&) = delete;

    // Any thread; the reconnect handler's callback calls it as soon as the link is gone,
    // before the GUI thread hears of it, so that a step under way ends at the first read it
    // loses.
    void noteLoss() { ++losses_; }
    // From the first feature of the first tree on, also when a refresh is under way.
    void start(const std::vector<Features*>& trees);
    void abandon();
    // Abandons the refresh and waits for a step under way; the features may go afterwards.
    void stop();
    // `done` runs once no step is under way any more: at once, or when the step has ended.
    void whenIdle(std::function<void()> done);

    // Features read in one step.
    static constexpr size_t kStepFeatures = 64;

private:
    struct Pending {
        PropertiesCache* cache;
        PropertiesCache::Snapshot before;
    };
    struct Read {
        PropertiesCache* cache;
        quint64 since;
        PropertiesCache::UpdateResult result;
        std::optional<std::string> failure;
    };
    struct Step {
        unsigned generation;
        unsigned losses;
        std::vector<Read> reads;
    };

    void next();
    Step readStep(const std::vector<Pending>& pending, unsigned generation, unsigned losses) const;
    void onStepRead();
    bool takeStep(Step step);
    void reportUnreported() const;

    std::vector<PropertiesCache*> caches_;
    size_t position_ = 0;
    bool stepping_ = false;
    // The losses counted when the refresh began; one more cuts it short.
    unsigned startLosses_ = 0;
    std::atomic<unsigned> generation_{0};
    std::atomic<unsigned> losses_{0};
    QFutureWatcher<Step> watcher_;
    std::function<void()> whenIdle_;
    size_t failedReads_ = 0;
    struct Unreported {
        std::string prefix;
        RoleMap partial;
        std::string failure;
    };
    Unreported lastFailure_;
};

}  // namespace liblumeyard
