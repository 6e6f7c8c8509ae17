// One GenICam node of a camera as a toolkit object: read by role from its properties
// cache, written under the node map's lock or in the background through the submitter.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <memory>
#include <string>

#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/Node.h"
#include "liblumeyard/FeatureRole.h"

class QStringList;

namespace liblumeyard {

class PropertiesCache;
class Submitter;

class Feature : public QObject {
    Q_OBJECT
public:
    // The node-less root of a feature tree.
    Feature(std::string prefix, const QString& name, QObject* parent);
    // The cache's full read runs here, on the constructing thread.
    Feature(std::string prefix, std::shared_ptr<kestrel::core::NodeMap> nodeMap,
            std::shared_ptr<kestrel::core::nodes::Node> node, Submitter* submitter, Feature* parentFeature);
    ~Feature() override;

    Feature* child(int row) const;
    int childCount() const { return children_.size(); }
    void addChild(Feature* feature) { children_.append(feature); }
    Feature* parentFeature() const { return parentFeature_; }
    int row() const;
    bool removeChildren(int row, int count);
    bool hasNode() const { return node_ != nullptr; }
    bool isReadyForDeletion() const { return readyForDeletion_; }
    QString name() const { return name_; }
    const std::shared_ptr<kestrel::core::nodes::Node>& node() const { return node_; }
    // Null for the node-less root.
    PropertiesCache* cache() const { return cache_; }

    // Re-reads the node first while the feature is not asynchronous.
    QVariant data(int role) const;
    QVariant roleData(int role) const;
    int nodeType() const;
    bool isVisibleAt(int level) const;
    bool isWritable() const;
    bool isCachedWritable() const;
    bool isAsynchronous() const { return asynchronous_; }
    void setAsynchronous(bool asynchronous) { asynchronous_ = asynchronous; }
    bool isNotify() const { return notify_; }
    void setNotify(bool notify) { notify_ = notify; }
    // Off for a value that follows the program rather than the camera: its changes get no line.
    void setValueChangesLogged(bool logged) { valueChangesLogged_ = logged; }

    void submitValue(const QVariant& value);
    bool submit() { return true; }
    bool setValue(const QVariant& value);
    void setCacheData(int role, const QVariant& value);
    bool setSelectorData(Feature* selector, const QVariant& selectorValue, const QVariant& value);
    SelectorValues selectorData(const Feature* selector, const QVariant& selectorValue) const;
    // Whether the node named so selects this feature's node.
    bool hasSelector(const QString& selectorName) const;

    // After a write that failed: the editors fall back to the cached value.
    void announceUnchanged();
    void notifyAll(bool recursive);
    void reload(bool recursive);
    void update(bool recursive);
    void requestDeletion();

    // Value list of role 283 for numeric features; empty for a step of 0 or less and for
    // more than this many values.
    static constexpr int kMaxListedValues = 10000;

signals:
    void dataChanged(QString name, QVector<int> roles);
    void readyForDeletion();

private slots:
    void onCacheUpdated(QVector<int> roles);

private:
    bool writeValue(const QVariant& value);
    // Whether the camera's selector is on `entry` now; false for a selector that is no enumeration.
    bool showsEntry(const QVariant& entry) const;
    // Sets the roles together and announces them once.
    void setCacheData(const QMap<int, QVariant>& values);
    QStringList valueList() const;
    void updateParentSelectorTable(const QVector<int>& roles);

    std::string prefix_;
    QString displayName_;
    QString name_;
    std::shared_ptr<kestrel::core::nodes::Node> node_;
    Submitter* submitter_ = nullptr;
    Feature* parentFeature_ = nullptr;
    PropertiesCache* cache_ = nullptr;
    // Read by the submitter's pool task.
    std::atomic<bool> asynchronous_{true};
    QList<Feature*> children_;
    bool deletionRequested_ = false;
    bool readyForDeletion_ = false;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::atomic<bool> notify_{true};
    bool valueChangesLogged_ = true;
};

}  // namespace liblumeyard
