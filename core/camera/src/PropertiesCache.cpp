#include "liblumeyard/PropertiesCache.h"

#include <QFutureInterface>
#include <QtConcurrent/QtConcurrentRun>

#include "CameraLog.h"
#include "NodeRoleReader.h"

namespace liblumeyard {

namespace {

// Once per process: a registration by name normalises the name each time, which a camera
// with thousands of features would pay for every cache.
void registerCacheTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<std::shared_ptr<kestrel::core::nodes::Node>>("std::shared_ptr<kestrel::core::nodes::Node>");
        qRegisterMetaType<QVector<int>>("QVector<int>");
        registerFeatureTypes();
        return true;
    }();
    (void)registered;
}

}  // namespace

PropertiesCache::PropertiesCache(std::string prefix, std::shared_ptr<kestrel::core::NodeMap> nodeMap,
                                 std::shared_ptr<kestrel::core::nodes::Node> node, QObject* parent)
    : QObject(parent), prefix_(std::move(prefix)), nodeMap_(std::move(nodeMap)), node_(std::move(node))
{
    registerCacheTypes();
    roles_ = readAll();
    setCallbackRegistered(true);
    connect(&updateWatcher_, &QFutureWatcher<UpdateResult>::finished, this, &PropertiesCache::onUpdateFinished,
            Qt::DirectConnection);
    // An already finished, empty refresh: changes that arrive before its finish has been
    // taken on this thread are kept pending, as during any refresh, without a pool task per node.
    QFutureInterface<UpdateResult> none;
    none.reportStarted();
    none.reportResult(UpdateResult{});
    none.reportFinished();
    updateWatcher_.setFuture(none.future());
    connect(&stopWatcher_, &QFutureWatcher<void>::finished, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion();
    });
}

PropertiesCache::~PropertiesCache()
{
    // A refresh still queued on the pool is dropped rather than run here: waiting would run it
    // on this thread, reading the device for a result nobody takes while the camera goes.
    updateWatcher_.future().cancel();
    awaitQuietly(updateWatcher_.future());
    awaitQuietly(stopWatcher_.future());
    try {
        setCallbackRegistered(false);
    } catch (const std::exception& e) {
        logLine(std::string("Couldn't update value: ") + e.what(), prefix_ + " ", crumbix::log::Level::Warning);
    }
}

// Waiting rethrows what the task threw. A refresh that failed was reported when it finished
// (or is of no interest once the cache goes), so here the wait alone matters: a rethrow from
// the destructor or the stop task would end the program.
void PropertiesCache::awaitQuietly(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
    }
}

PropertiesCache::RoleMap PropertiesCache::readAll()
{
    return readNodeRoles(NodeReadContext{prefix_, nodeMap_, node_, selectorNames_,
                                         [this](bool registered) { setCallbackRegistered(registered); }});
}

void PropertiesCache::reload()
{
    RoleMap fresh = readAll();
    QMutexLocker locker(&rolesMutex_);
    roles_ = std::move(fresh);
}

PropertiesCache::RoleMap PropertiesCache::roles() const
{
    QMutexLocker locker(&rolesMutex_);
    return roles_;
}

QVariant PropertiesCache::value(int role) const
{
    QMutexLocker locker(&rolesMutex_);
    return roles_.value(role);
}

QVector<int> PropertiesCache::allRoles() const
{
    return diff(RoleMap(), roles());
}

void PropertiesCache::setCachedValue(int role, const QVariant& value)
{
    QMutexLocker locker(&rolesMutex_);
    auto it = roles_.find(role);
    if (it != roles_.end()) {
        it.value() = value;
    }
}

void PropertiesCache::setCallbackRegistered(bool registered)
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (registered && handle_ == 0) {
        connect(&relay_, &NodeChangedCallbackHelper::NodeChanged, this, &PropertiesCache::onNodeChanged,
                Qt::UniqueConnection);
        NodeChangedCallbackHelper* relay = &relay_;
        handle_ = node_->RegisterChangedCallback(
            [relay](const std::shared_ptr<kestrel::core::nodes::Node>& changed) { emit relay->NodeChanged(changed); });
    } else if (!registered && handle_ != 0) {
        const auto handle = handle_;
        handle_ = 0;
        node_->UnregisterChangedCallback(handle);
        disconnect(&relay_, &NodeChangedCallbackHelper::NodeChanged, this, &PropertiesCache::onNodeChanged);
    }
}

void PropertiesCache::onNodeChanged(std::shared_ptr<kestrel::core::nodes::Node>)
{
    if (stopped_) {
        return;
    }
    if (!updateWatcher_.isFinished()) {
        pending_ = true;
        return;
    }
    RoleMap before = roles();
    updateWatcher_.setFuture(QtConcurrent::run([this, before] {
        RoleMap after = readAll();
        QVector<int> changed = diff(before, after);
        return UpdateResult{std::move(after), std::move(changed)};
    }));
    pending_ = false;
}

void PropertiesCache::onUpdateFinished()
{
    UpdateResult result;
    try {
        result = updateWatcher_.result();
    } catch (const std::exception& e) {
        // The node map's lock could not be taken: nothing to swap, nothing pending to run.
        logLine(std::string("Couldn't update value: ") + e.what(), prefix_ + " ", crumbix::log::Level::Warning);
        return;
    }
    if (!result.changedRoles.isEmpty() && !result.values.isEmpty()) {
        {
            QMutexLocker locker(&rolesMutex_);
            roles_ = std::move(result.values);
        }
        emit cacheUpdated(result.changedRoles);
    }
    if (pending_ && !stopped_) {
        onNodeChanged(node_);
    }
}

void PropertiesCache::stop()
{
    if (stopped_) {
        return;
    }
    stopped_ = true;
    QFuture<UpdateResult> running = updateWatcher_.future();
    stopWatcher_.setFuture(QtConcurrent::run([this, running]() mutable {
        awaitQuietly(running);
        try {
            setCallbackRegistered(false);
        } catch (const std::exception& e) {
            logLine(std::string("Couldn't update value: ") + e.what(), prefix_ + " ", crumbix::log::Level::Warning);
        }
    }));
}

QVector<int> PropertiesCache::diff(const RoleMap& before, const RoleMap& after)
{
    QVector<int> changed;
    QVector<int> added;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend()) {
            added << it.key();
        } else if (!(old.value() == it.value())) {
            changed << it.key();
        }
    }
    return changed + added;
}

}  // namespace liblumeyard
