// Every role of one feature as last read from its node, refreshed in the background when
// the camera SDK reports a change of the node.
#pragma once

#include <QFutureWatcher>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/Node.h"
#include "liblumeyard/RoleMap.h"

namespace liblumeyard {

struct LeftSelector;
class LinkState;
struct NodeReadContext;

class PropertiesCache : public QObject {
    Q_OBJECT
public:
    using RoleMap = liblumeyard::RoleMap;
    struct UpdateResult {
        RoleMap values;
        QVector<int> changedRoles;
    };
    struct Snapshot {
        RoleMap roles;
        // Counts the changes of the role map: a read compared with `roles` is current while
        // the count stands.
        quint64 version = 0;
    };

    PropertiesCache(std::string prefix, std::shared_ptr<kestrel::core::NodeMap> nodeMap,
                    std::shared_ptr<kestrel::core::nodes::Node> node, QObject* parent);
    ~PropertiesCache() override;

    // Reads a new role map from the node without touching the stored one; any thread. Given
    // `failure`, a failed read hands its reason back there instead of logging it.
    RoleMap readAll(std::optional<std::string>* failure = nullptr);
    Snapshot snapshot() const;
    const std::string& prefix() const { return prefix_; }
    // A read of the node made elsewhere, compared with the snapshot of `since`: taken as a
    // refresh of the cache's own is, failure and all. One that began before the roles last
    // changed, or while a refresh of the cache's own runs, has the cache read again instead.
    void takeRead(UpdateResult read, quint64 since, const std::optional<std::string>& failure);
    // Replaces the role map with a fresh read on the calling thread, announcing nothing.
    void reload();
    // A selector's entry a cut read left owed goes back to the camera; any thread.
    void putBackOwed();
    QVariant value(int role) const;
    QVector<int> allRoles() const;
    // Changes a role that is present; an absent role is not added.
    void setCachedValue(int role, const QVariant& value);
    void stop();
    bool isReadyForDeletion() const { return readyForDeletion_; }
    void setCallbackRegistered(bool registered);
    // The camera's link, so that a read the camera's going fails writes no line; set before
    // the first refresh.
    void setLinkState(std::shared_ptr<const LinkState> link) { link_ = std::move(link); }
    // On an interface's node map: the camera's own device, whose rows the cache reads (see
    // NodeReadContext); read again at once.
    void setPinnedDevice(const std::string& deviceId);

    static QVector<int> diff(const RoleMap& before, const RoleMap& after);

    // While one is open on a thread, the caches made there settle together: one posted call
    // for all of them instead of one each. `context` receives that call and must own them.
    class Batch {
    public:
        explicit Batch(QObject* context);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        QObject* context_;
        std::shared_ptr<void> outer_;
    };

public slots:
    void onNodeChanged(std::shared_ptr<kestrel::core::nodes::Node> changedNode);

signals:
    void cacheUpdated(QVector<int> roles);
    void readyForDeletion();

private:
    struct SettleGroup;

    static void awaitQuietly(QFuture<void> future);
    NodeReadContext readContext();
    KESTREL_CALLBACK_HANDLE subscribe();
    // Lets change notices start refreshes from now on, and runs one that was held back.
    void settle();
    bool refreshing() const;
    void onUpdateFinished();
    // Swaps in a refresh's read and announces what it changed.
    void accept(UpdateResult result);
    RoleMap roles() const;

    std::string prefix_;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::shared_ptr<kestrel::core::nodes::Node> node_;
    std::mutex handleMutex_;
    KESTREL_CALLBACK_HANDLE handle_ = 0;
    bool pending_ = false;
    // Until the event loop has run once after construction, notices are only collected: the
    // changes a camera's open makes to its own nodes give one refresh each afterwards, not a
    // pool task per notice while the open goes on.
    bool settled_ = false;
    std::shared_ptr<SettleGroup> group_;
    size_t groupSlot_ = 0;
    // The submitter's pool task reads and writes the map while the GUI thread swaps it.
    mutable QMutex rolesMutex_;
    RoleMap roles_;
    quint64 version_ = 0;
    // Made when first needed: a camera holds thousands of caches, most never refreshed.
    std::unique_ptr<QFutureWatcher<UpdateResult>> updateWatcher_;
    bool stopped_ = false;
    bool readyForDeletion_ = false;
    std::unique_ptr<QFutureWatcher<void>> stopWatcher_;
    const QStringList selectorNames_{QStringLiteral("GainSelector")};
    std::unique_ptr<LeftSelector> left_;
    std::shared_ptr<const LinkState> link_;
    std::string pinnedDevice_;
};

}  // namespace liblumeyard

Q_DECLARE_METATYPE(std::shared_ptr<kestrel::core::nodes::Node>)
