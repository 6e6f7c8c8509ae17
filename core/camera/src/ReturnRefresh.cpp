#include "ReturnRefresh.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

#include "NodeRoleReader.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"

namespace liblumeyard {

namespace {

void collectCaches(const Feature* feature, std::vector<PropertiesCache*>& out)
{
    for (int row = 0; row < feature->childCount(); ++row) {
        const Feature* child = feature->child(row);
        if (child->cache() != nullptr) {
            out.push_back(child->cache());
        }
        collectCaches(child, out);
    }
}

}  // namespace

ReturnRefresh::ReturnRefresh()
{
    QObject::connect(&watcher_, &QFutureWatcher<Step>::finished, &watcher_, [this] { onStepRead(); });
}

ReturnRefresh::~ReturnRefresh()
{
    stop();
}

void ReturnRefresh::start(const std::vector<Features*>& trees)
{
    abandon();
    startLosses_ = losses_;
    for (const Features* tree : trees) {
        collectCaches(tree->root(), caches_);
    }
    next();
}

void ReturnRefresh::abandon()
{
    ++generation_;
    caches_.clear();
    position_ = 0;
    failedReads_ = 0;
}

void ReturnRefresh::stop()
{
    abandon();
    whenIdle_ = nullptr;
    // The step ends at its next read.
    watcher_.waitForFinished();
}

void ReturnRefresh::whenIdle(std::function<void()> done)
{
    if (stepping_) {
        whenIdle_ = std::move(done);
    } else {
        done();
    }
}

void ReturnRefresh::next()
{
    if (stepping_) {
        return;
    }
    if (position_ >= caches_.size()) {
        if (!caches_.empty()) {
            reportUnreported();
        }
        abandon();
        if (whenIdle_) {
            std::exchange(whenIdle_, nullptr)();
        }
        return;
    }
    std::vector<Pending> pending;
    const size_t end = std::min(position_ + kStepFeatures, caches_.size());
    for (size_t i = position_; i < end; ++i) {
        pending.push_back(Pending{caches_[i], caches_[i]->snapshot()});
    }
    stepping_ = true;
    const unsigned generation = generation_;
    const unsigned losses = startLosses_;
    watcher_.setFuture(QtConcurrent::run(
        [this, pending = std::move(pending), generation, losses] { return readStep(pending, generation, losses); }));
}

// Pool thread. A failed read ends the step: the GUI thread tells the loss of the link,
// which ends the refresh, from a failure of the feature itself, after which it goes on.
ReturnRefresh::Step ReturnRefresh::readStep(const std::vector<Pending>& pending, unsigned generation,
                                            unsigned losses) const
{
    Step step{generation, losses, {}};
    for (const Pending& item : pending) {
        if (generation_ != generation || losses_ != losses) {
            break;
        }
        Read read{item.cache, item.before.version, {}, std::nullopt};
        try {
            read.result.values = item.cache->readAll(&read.failure);
        } catch (const std::exception& e) {
            // The node map's lock could not be taken.
            read.failure = e.what();
        }
        read.result.changedRoles = PropertiesCache::diff(item.before.roles, read.result.values);
        const bool failed = read.failure.has_value();
        step.reads.push_back(std::move(read));
        if (failed) {
            break;
        }
    }
    return step;
}

void ReturnRefresh::onStepRead()
{
    stepping_ = false;
    Step step = watcher_.result();
    if (step.generation == generation_ && !takeStep(std::move(step))) {
        abandon();
    }
    next();
}

// False when the link was lost since the refresh began: what the step read after that is
// of no use, and the next return reads it again. A link that fails before its loss is
// reported fails every read meanwhile: only the refresh's first failure has a line of its
// own, the others are counted in one line at its end.
bool ReturnRefresh::takeStep(Step step)
{
    for (Read& read : step.reads) {
        if (read.failure && losses_ != step.losses) {
            return false;
        }
        std::optional<std::string> shown = read.failure;
        if (read.failure && ++failedReads_ > 1) {
            lastFailure_ = Unreported{read.cache->prefix(), read.result.values, *read.failure};
            shown.reset();
        }
        read.cache->takeRead(std::move(read.result), read.since, shown);
        ++position_;
    }
    return losses_ == step.losses;
}

void ReturnRefresh::reportUnreported() const
{
    if (failedReads_ > 1) {
        logReadFailure(lastFailure_.prefix, lastFailure_.partial,
                       lastFailure_.failure + " (the last of " + std::to_string(failedReads_ - 1) +
                           " further features the camera's return could not read)");
    }
}

}  // namespace liblumeyard
