#include "liblumeyard/Features.h"

#include <algorithm>

#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/Feature.h"
#include "OnceWatch.h"
#include "liblumeyard/NodeMap.h"
#include "liblumeyard/PropertiesCache.h"
#include "liblumeyard/Submitter.h"

namespace liblumeyard {

namespace nodes = kestrel::core::nodes;

namespace {

constexpr unsigned kPollingIntervalMs = 200;
// Features stopped in one pass of the event loop: a camera holds thousands.
constexpr int kStopsPerPass = 100;

}  // namespace

Features::Features(std::string prefix, const QString& moduleName, std::shared_ptr<NodeMap> nodeMap,
                   AcquisitionController* controller, std::shared_ptr<CameraManagerLink> cameraManager, QObject* parent,
                   std::shared_ptr<const LinkState> link, std::string pinnedDevice)
    : QObject(parent),
      prefix_(std::move(prefix)),
      root_(new Feature(prefix_, QStringLiteral("Root"), nullptr)),
      submitter_(new Submitter(this, controller, std::move(cameraManager))),
      onceWatch_(new OnceWatch(this, kPollingIntervalMs)),
      nodeMap_(std::move(nodeMap)),
      link_(std::move(link)),
      pinnedDevice_(std::move(pinnedDevice)),
      moduleName_(moduleName)
{
    try {
        buildTree();
    } catch (...) {
        // A map that cannot be walked throws before the destructor would own these.
        delete submitter_;
        delete root_;
        throw;
    }
    connect(submitter_, &Submitter::readyForDeletion, this, &Features::onSubmitterReady);
    connect(this, &Features::dataChanged, onceWatch_, &OnceWatch::onDataChanged);
    for (Feature* feature : qAsConst(index_)) {
        connect(feature, &Feature::readyForDeletion, this, &Features::onFeatureReady);
    }
}

Features::~Features()
{
    delete submitter_;
    delete root_;
}

bool Features::contains(const QString& name) const
{
    return name == QLatin1String("Root") || index_.contains(name);
}

Feature* Features::feature(const QString& name) const
{
    if (name == QLatin1String("Root")) {
        return root_;
    }
    return index_.value(name, nullptr);
}

QVariant Features::data(const QString& name, int role) const
{
    const Feature* found = feature(name);
    return found != nullptr ? found->data(role) : QVariant();
}

SelectorValues Features::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                      const QString& featureName) const
{
    const Feature* selector = feature(selectorName);
    const Feature* found = feature(featureName);
    if (selector == nullptr || found == nullptr) {
        return {};
    }
    return found->selectorData(selector, selectorValue);
}

bool Features::setData(const QString& name, const QVariant& value, int role)
{
    Feature* found = feature(name);
    if (found == nullptr) {
        return false;
    }
    if (role == toInt(FeatureRole::AsynchronousRole)) {
        found->setAsynchronous(value.toBool());
        return true;
    }
    if (role == toInt(FeatureRole::NotifyRole)) {
        found->setNotify(value.toBool());
        return true;
    }
    if (found->isAsynchronous()) {
        found->submitValue(value);
        return found->submit();
    }
    return found->setValue(value);
}

bool Features::setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                               const QVariant& value, int role)
{
    Feature* selector = feature(selectorName);
    Feature* found = feature(featureName);
    if (selector == nullptr || found == nullptr) {
        return false;
    }
    if (role == toInt(FeatureRole::AsynchronousRole)) {
        found->setAsynchronous(value.toBool());
        return true;
    }
    if (role == toInt(FeatureRole::NotifyRole)) {
        found->setNotify(value.toBool());
        return true;
    }
    // An edit still waiting in the background was made under the selector's entry of its
    // time; this write changes the entry, so it goes after it.
    if (submitter_->isBusy()) {
        submitter_->enqueueUnder(selector, selectorValue, found, value);
        return true;
    }
    return found->setSelectorData(selector, selectorValue, value);
}

void Features::notifyAll()
{
    root_->notifyAll(true);
}

void Features::reloadAll()
{
    root_->reload(true);
}

void Features::updateAll()
{
    root_->update(true);
}

bool Features::isPollingDisabled() const
{
    return !nodeMap_->hasPoller();
}

void Features::setPollingDisabled(bool disabled)
{
    if (disabled) {
        nodeMap_->stopPolling();
    } else {
        nodeMap_->startPolling(kPollingIntervalMs);
    }
}

void Features::buildTree()
{
    const PropertiesCache::Batch batch(this);
    std::unordered_set<std::string> selected;
    walkCategory(nodeMap_->findNode("Root"), root_, selected);
}

void Features::walkCategory(const NodePtr& node, Feature* parent, std::unordered_set<std::string>& selected)
{
    const auto category = std::dynamic_pointer_cast<nodes::CategoryNode>(node);
    if (!category) {
        return;
    }
    for (const auto& sub : category->SubNodes()) {
        // Only names a selector walk took are skipped: with none taken, the name is not asked for.
        if (!sub || (!selected.empty() && selected.count(sub->Name()) > 0)) {
            continue;
        }
        Feature* feature = createFeature(sub, parent);
        if (sub->Type() == nodes::NodeType::Category) {
            walkCategory(sub, feature, selected);
        } else if (!sub->SelectedNodes().empty()) {
            std::unordered_set<std::string> path{sub->Name()};
            walkSelector(sub, feature, selected, path);
        }
    }
}

// `path` holds the selectors from the category down to this one: a node map whose selectors
// select each other in a circle would otherwise be walked without end.
void Features::walkSelector(const NodePtr& selector, Feature* parent, std::unordered_set<std::string>& selected,
                            std::unordered_set<std::string>& path)
{
    for (const auto& node : selector->SelectedNodes()) {
        if (!node || !node->IsFeature()) {
            continue;
        }
        const std::string name = node->Name();
        if (path.count(name) > 0) {
            continue;
        }
        Feature* feature = createFeature(node, parent);
        selected.insert(name);
        if (!node->SelectedNodes().empty()) {
            path.insert(name);
            walkSelector(node, feature, selected, path);
            path.erase(name);
        }
    }
}

Feature* Features::createFeature(const NodePtr& node, Feature* parent)
{
    auto* feature = new Feature(prefix_, nodeMap_->nodeMap(), node, submitter_, parent);
    if (link_ && feature->cache() != nullptr) {
        feature->cache()->setLinkState(link_);
    }
    if (!pinnedDevice_.empty() && feature->cache() != nullptr) {
        feature->cache()->setPinnedDevice(pinnedDevice_);
        // The camera's entry moves as other devices join or leave the list.
        feature->setValueChangesLogged(feature->name() != QLatin1String("DeviceSelector"));
    }
    index_.insert(feature->name(), feature);
    connect(feature, &Feature::dataChanged, this, &Features::dataChanged);
    return feature;
}

void Features::enqueueJob(std::function<bool()> start)
{
    submitter_->enqueueJob(std::move(start));
}

void Features::endJob()
{
    submitter_->endJob();
}

void Features::requestDeletion()
{
    deletionRequested_ = true;
    onceWatch_->stop();
    submitter_->requestDeletion();
}

void Features::onSubmitterReady()
{
    if (index_.isEmpty()) {
        readyForDeletion_ = true;
        emit readyForDeletion();
        return;
    }
    stopFeatures(0);
}

void Features::stopFeatures(int from)
{
    const int end = std::min(from + kStopsPerPass, static_cast<int>(index_.size()));
    auto it = index_.cbegin() + from;
    for (int i = from; i < end; ++i, ++it) {
        it.value()->requestDeletion();
    }
    if (end < index_.size()) {
        QMetaObject::invokeMethod(
            this, [this, end] { stopFeatures(end); }, Qt::QueuedConnection);
    }
}

void Features::onFeatureReady()
{
    if (++featuresReady_ == index_.size()) {
        readyForDeletion_ = true;
        emit readyForDeletion();
    }
}

}  // namespace liblumeyard
