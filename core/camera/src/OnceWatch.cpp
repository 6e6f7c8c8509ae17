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

void OnceWatch::onDataChanged(const QString& name, const QVector<int>& roles)
{
    if (stopped_ || !roles.contains(toInt(FeatureRole::ValueRole))) {
        return;
    }
    Feature* feature = tree_->feature(name);
    if (feature == nullptr || feature->nodeType() != static_cast<int>(kestrel::core::nodes::NodeType::Enumeration)) {
        return;
    }
    if (feature->roleData(toInt(FeatureRole::ValueRole)).toString() == QLatin1String("Once")) {
        running_.insert(name);
        if (!timer_.isActive()) {
            timer_.start();
        }
    } else if (running_.remove(name)) {
        if (running_.isEmpty()) {
            timer_.stop();
        }
        tree_->updateAll();
    }
}

void OnceWatch::stop()
{
    stopped_ = true;
    running_.clear();
    timer_.stop();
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
