/*
 * Follows enumerations whose value reads "Once" and starts a refresh of the feature tree when one
 * changes to something else. watchRunning picks up those already there, and onDataChanged adds and
 * removes names as values change. While a name is listed, a timer updates its feature.
 */
#include "OnceWatch.h"

#include "kestrel/core/nodes/Node.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/Features.h"

namespace liblumeyard {

OnceWatch::OnceWatch(Features* tree, int intervalMs) : QObject(tree), tree_(tree)
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &OnceWatch::readModes);
}

namespace {

bool isEnumeration(const Feature* feature)
{
    return feature != nullptr && feature->nodeType() == static_cast<int>(kestrel::core::nodes::NodeType::Enumeration);
}

// Needs a feature that is not null; callers test isEnumeration first, which rejects null.
bool readsOnce(const Feature* feature)
{
    return feature->roleData(toInt(FeatureRole::ValueRole)).toString() == QLatin1String("Once");
}

}  // namespace

void OnceWatch::watchRunning()
{
    const auto& index = tree_->index();
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (isEnumeration(it.value()) && readsOnce(it.value())) {
            watch(it.key());
        }
    }
}

void OnceWatch::watch(const QString& name)
{
    running_.insert(name);
    // A running timer is not restarted, so a new name does not delay the next tick.
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void OnceWatch::onDataChanged(const QString& name, const QVector<int>& roles)
{
    if (stopped_ || !roles.contains(toInt(FeatureRole::ValueRole))) {
        return;
    }
    Feature* feature = tree_->feature(name);
    if (!isEnumeration(feature)) {
        return;
    }
    if (readsOnce(feature)) {
        watch(name);
    } else if (running_.remove(name)) {
        if (running_.isEmpty()) {
            timer_.stop();
        }
        refresh_.start({tree_});
    }
}

void OnceWatch::stop()
{
    // Makes onDataChanged ignore later changes, which could otherwise start the timer or a refresh
    // again.
    stopped_ = true;
    running_.clear();
    timer_.stop();
    refresh_.abandon();
}

void OnceWatch::readModes()
{
    for (const QString& name : qAsConst(running_)) {
        if (Feature* feature = tree_->feature(name)) {
            feature->update(false);
        }
    }
}

}  // namespace liblumeyard
