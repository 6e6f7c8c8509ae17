#include "liblumeyard/Features.h"

#include <algorithm>

#include "CameraLog.h"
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
// Far below what a stack holds, far above any camera's nesting.
constexpr int kMaxTreeDepth = 64;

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
    onceWatch_->watchRunning();
    for (Feature* feature : qAsConst(index_)) {
        connect(feature, &Feature::readyForDeletion, this, &Features::onFeatureReady);
    }
}

Features::~Features()
{
    // Before the features it may read go.
    delete onceWatch_;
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

// What one build of the tree has seen. A description whose categories list each other, or
// that nests them without end, would otherwise be walked until the stack runs out; the depth
// bound also keeps every later walk over the tree (teardown, views) shallow.
struct Features::Walk {
    std::unordered_set<std::string> selected;  // names a selector walk took
    std::unordered_set<std::string> entered;   // categories walked
    std::unordered_set<std::string> path;      // categories from Root down to the one walked
    bool tooDeepNamed = false;
};

void Features::buildTree()
{
    const PropertiesCache::Batch batch(this);
    Walk walk;
    walkCategory(nodeMap_->findNode("Root"), root_, walk, 1);
}

bool Features::withinDepth(const std::string& name, int depth, Walk& walk) const
{
    if (depth <= kMaxTreeDepth) {
        return true;
    }
    if (!walk.tooDeepNamed) {
        walk.tooDeepNamed = true;
        logLine(QStringLiteral("%1: \"%2\" lies more than %3 levels below Root; what it lists is left out.")
                    .arg(moduleName_, QString::fromStdString(name))
                    .arg(kMaxTreeDepth),
                prefix_, crumbix::log::Level::Warning);
    }
    return false;
}

void Features::walkCategory(const NodePtr& node, Feature* parent, Walk& walk, int depth)
{
    const auto category = std::dynamic_pointer_cast<nodes::CategoryNode>(node);
    if (!category) {
        return;
    }
    const std::string name = category->Name();
    if (!withinDepth(name, depth, walk)) {
        return;
    }
    walk.entered.insert(name);
    walk.path.insert(name);
    for (const auto& sub : category->SubNodes()) {
        // Only names a selector walk took are skipped: with none taken, the name is not asked for.
        if (!sub || (!walk.selected.empty() && walk.selected.count(sub->Name()) > 0)) {
            continue;
        }
        const bool isCategory = sub->Type() == nodes::NodeType::Category;
        if (isCategory && !enterOnce(sub->Name(), walk)) {
            continue;
        }
        Feature* feature = createFeature(sub, parent);
        if (isCategory) {
            walkCategory(sub, feature, walk, depth + 1);
        } else if (!sub->SelectedNodes().empty() && withinDepth(sub->Name(), depth + 1, walk)) {
            std::unordered_set<std::string> path{sub->Name()};
            walkSelector(sub, feature, walk, path, depth + 1);
        }
    }
    walk.path.erase(name);
}

// A category is shown at the first place that lists it. Listed again below itself, it would
// be walked without end: that is named.
bool Features::enterOnce(const std::string& name, Walk& walk) const
{
    if (walk.entered.count(name) == 0) {
        return true;
    }
    if (walk.path.count(name) > 0) {
        logLine(QStringLiteral("%1: the category \"%2\" is listed below itself; it is shown once.")
                    .arg(moduleName_, QString::fromStdString(name)),
                prefix_, crumbix::log::Level::Warning);
    }
    return false;
}

// `path` holds the selectors from the category down to this one: a node map whose selectors
// select each other in a circle would otherwise be walked without end.
void Features::walkSelector(const NodePtr& selector, Feature* parent, Walk& walk,
                            std::unordered_set<std::string>& path, int depth)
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
        walk.selected.insert(name);
        if (!node->SelectedNodes().empty() && withinDepth(name, depth + 1, walk)) {
            path.insert(name);
            walkSelector(node, feature, walk, path, depth + 1);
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
    // A refresh's step under way reads the features: they go only once it has ended.
    onceWatch_->whenIdle([this] { submitter_->requestDeletion(); });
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
