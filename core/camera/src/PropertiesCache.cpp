#include "liblumeyard/PropertiesCache.h"

#include <QtConcurrent/QtConcurrentRun>
#include <utility>
#include <vector>

#include "CameraLog.h"
#include "LinkState.h"
#include "NodeRoleReader.h"
#include "OpenReads.h"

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

// The caches of one batch; a cache that goes before the batch settles empties its slot.
struct PropertiesCache::SettleGroup {
    std::vector<PropertiesCache*> members;
};

namespace {

// The innermost open batch of this thread; a SettleGroup.
thread_local std::shared_ptr<void> openBatch;

}  // namespace

PropertiesCache::Batch::Batch(QObject* context)
    : context_(context), outer_(std::exchange(openBatch, std::make_shared<SettleGroup>()))
{
}

PropertiesCache::Batch::~Batch()
{
    auto group = std::static_pointer_cast<SettleGroup>(std::exchange(openBatch, std::move(outer_)));
    if (group->members.empty()) {
        return;
    }
    QMetaObject::invokeMethod(
        context_,
        [group] {
            for (PropertiesCache* member : group->members) {
                if (member != nullptr) {
                    member->settle();
                }
            }
        },
        Qt::QueuedConnection);
}

PropertiesCache::PropertiesCache(std::string prefix, std::shared_ptr<kestrel::core::NodeMap> nodeMap,
                                 std::shared_ptr<kestrel::core::nodes::Node> node, QObject* parent)
    : QObject(parent), prefix_(std::move(prefix)), nodeMap_(std::move(nodeMap)), node_(std::move(node))
{
    registerCacheTypes();
    OpenReads* open = OpenReads::current();
    std::optional<std::string> failure;
    {
        // One hold of the lock: no change falls between the state read and the one the change
        // reports start from, and the latter is the former, not a second evaluation of the node.
        const auto lock = nodeMap_->Lock();
        roles_ = open != nullptr ? readAll(&failure) : readAll();
        // No other thread knows this cache yet, so the handle needs no guard here; taking it
        // under the map's lock would order the two locks against every later registration.
        if (handle_ == 0) {
            handle_ = subscribe();
        }
    }
    if (open != nullptr) {
        const bool category = roles_.value(toInt(FeatureRole::TypeRole)).toInt() ==
                              static_cast<int>(kestrel::core::nodes::NodeType::Category);
        open->noteRead(this, nodeMap_.get(), failure,
                       !category && roles_.value(toInt(FeatureRole::ValueRole)).isValid());
    }
    if (openBatch) {
        group_ = std::static_pointer_cast<SettleGroup>(openBatch);
        groupSlot_ = group_->members.size();
        group_->members.push_back(this);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { settle(); }, Qt::QueuedConnection);
    }
}

PropertiesCache::~PropertiesCache()
{
    if (group_) {
        group_->members[groupSlot_] = nullptr;
    }
    // A refresh still queued on the pool is dropped rather than run here: waiting would run it
    // on this thread, reading the device for a result nobody takes while the camera goes.
    if (updateWatcher_) {
        updateWatcher_->future().cancel();
        awaitQuietly(updateWatcher_->future());
    }
    if (stopWatcher_) {
        awaitQuietly(stopWatcher_->future());
    }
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

NodeReadContext PropertiesCache::readContext()
{
    return NodeReadContext{prefix_, nodeMap_, node_, selectorNames_,
                           [this](bool registered) { setCallbackRegistered(registered); }, &left_,
                           link_, pinnedDevice_};
}

PropertiesCache::RoleMap PropertiesCache::readAll(std::optional<std::string>* failure)
{
    return readNodeRoles(readContext(), failure);
}

void PropertiesCache::putBackOwed()
{
    liblumeyard::putBackOwed(readContext());
}

void PropertiesCache::setPinnedDevice(const std::string& deviceId)
{
    pinnedDevice_ = deviceId;
    reload();
}

void PropertiesCache::reload()
{
    RoleMap fresh = readAll();
    QMutexLocker locker(&rolesMutex_);
    roles_ = std::move(fresh);
    ++version_;
}

PropertiesCache::Snapshot PropertiesCache::snapshot() const
{
    QMutexLocker locker(&rolesMutex_);
    return Snapshot{roles_, version_};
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
    if (roles_.replace(role, value)) {
        ++version_;
    }
}

void PropertiesCache::setCallbackRegistered(bool registered)
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (registered && handle_ == 0) {
        handle_ = subscribe();
    } else if (!registered && handle_ != 0) {
        const auto handle = handle_;
        handle_ = 0;
        node_->UnregisterChangedCallback(handle);
    }
}

KESTREL_CALLBACK_HANDLE PropertiesCache::subscribe()
{
    // Called on this thread (a write made here), the notice is taken at once; from any other,
    // it is queued to this one.
    return node_->RegisterChangedCallback([this](const std::shared_ptr<kestrel::core::nodes::Node>& changed) {
        QMetaObject::invokeMethod(
            this, [this, changed] { onNodeChanged(changed); }, Qt::AutoConnection);
    });
}

void PropertiesCache::settle()
{
    settled_ = true;
    group_.reset();
    if (pending_ && !stopped_) {
        onNodeChanged(node_);
    }
}

bool PropertiesCache::refreshing() const
{
    return updateWatcher_ && !updateWatcher_->isFinished();
}

void PropertiesCache::onNodeChanged(std::shared_ptr<kestrel::core::nodes::Node>)
{
    if (stopped_) {
        return;
    }
    if (!settled_ || refreshing()) {
        pending_ = true;
        return;
    }
    if (!updateWatcher_) {
        updateWatcher_ = std::make_unique<QFutureWatcher<UpdateResult>>();
        connect(updateWatcher_.get(), &QFutureWatcher<UpdateResult>::finished, this, &PropertiesCache::onUpdateFinished,
                Qt::DirectConnection);
    }
    RoleMap before = roles();
    updateWatcher_->setFuture(QtConcurrent::run([this, before] {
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
        result = updateWatcher_->result();
    } catch (const std::exception& e) {
        // The node map's lock could not be taken: nothing to swap, nothing pending to run.
        logLine(std::string("Couldn't update value: ") + e.what(), prefix_ + " ", crumbix::log::Level::Warning);
        return;
    }
    accept(std::move(result));
    if (pending_ && !stopped_) {
        onNodeChanged(node_);
    }
}

void PropertiesCache::accept(UpdateResult result)
{
    if (result.changedRoles.isEmpty() || result.values.isEmpty()) {
        return;
    }
    {
        QMutexLocker locker(&rolesMutex_);
        roles_ = std::move(result.values);
        ++version_;
    }
    emit cacheUpdated(result.changedRoles);
}

void PropertiesCache::takeRead(UpdateResult read, quint64 since, const std::optional<std::string>& failure)
{
    if (stopped_) {
        return;
    }
    if (failure) {
        logReadFailure(prefix_, read.values, *failure);
    }
    if (!settled_ || refreshing() || snapshot().version != since) {
        // Held back or started here as any change notice is.
        onNodeChanged(node_);
        return;
    }
    accept(std::move(read));
}

void PropertiesCache::stop()
{
    if (stopped_) {
        return;
    }
    stopped_ = true;
    QFuture<UpdateResult> running = updateWatcher_ ? updateWatcher_->future() : QFuture<UpdateResult>();
    stopWatcher_ = std::make_unique<QFutureWatcher<void>>();
    connect(stopWatcher_.get(), &QFutureWatcher<void>::finished, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion();
    });
    stopWatcher_->setFuture(QtConcurrent::run([this, running]() mutable {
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
    for (const int role : after.keys()) {
        if (!before.contains(role)) {
            added << role;
        } else if (!(before.value(role) == after.value(role))) {
            changed << role;
        }
    }
    return changed + added;
}

}  // namespace liblumeyard
