// The feature tree of one node-map module of a camera: one feature per offered node, hung
// below a node-less "Root" in the shape of the node map's categories and selectors.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "liblumeyard/FeatureRole.h"

namespace kestrel::core::nodes {
class Node;
}

namespace liblumeyard {

class AcquisitionController;
class CameraManagerLink;
class Feature;
class LinkState;
class NodeMap;
class OnceWatch;
class Submitter;

class Features : public QObject {
    Q_OBJECT
public:
    // Camera builds one tree per node map and hands the same controller, manager link and link
    // state to each. It passes pinnedDevice for the interface's tree alone; the other trees keep
    // the empty default.
    Features(std::string prefix, const QString& moduleName, std::shared_ptr<NodeMap> nodeMap,
             AcquisitionController* controller, std::shared_ptr<CameraManagerLink> cameraManager,
             QObject* parent = nullptr, std::shared_ptr<const LinkState> link = nullptr,
             std::string pinnedDevice = std::string());
    ~Features() override;

    // More than a label: Camera compares this text to leave "System" and "Interface" out of its
    // lookups and to find "Remote Device" for polling. A renamed module changes both.
    QString name() const { return moduleName_; }
    const std::string& prefix() const { return prefix_; }
    // True must mean that feature(name) is not null: Camera calls through that pointer after this
    // check alone.
    bool contains(const QString& name) const;
    Feature* feature(const QString& name) const;
    Feature* root() const { return root_; }
    // Every indexed feature by name.
    const QMap<QString, Feature*>& index() const { return index_; }
    QVariant data(const QString& name, int role) const;
    SelectorValues selectorData(const QString& selectorName, const QVariant& selectorValue,
                                const QString& featureName) const;
    bool setData(const QString& name, const QVariant& value, int role);
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role);
    void notifyAll();
    void reloadAll();
    void updateAll();
    bool isPollingDisabled() const;
    void setPollingDisabled(bool disabled);
    // A job on the node map that keeps its place among the edits: see Submitter::enqueueJob.
    void enqueueJob(std::function<bool()> start);
    // Needed after a job that runs, since the edits made after the job wait for this call.
    void endJob();
    // Only starts the teardown. The owner goes on when readyForDeletion() arrives; Camera asks its
    // controller to go after the last tree has reported.
    void requestDeletion();
    bool isReadyForDeletion() const { return readyForDeletion_; }

signals:
    void dataChanged(QString name, QVector<int> roles);
    // To be emitted once per tree: Camera counts these signals against its number of trees, so a
    // second one from the same tree would stand in for a tree that is still busy.
    void readyForDeletion();

private:
    using NodePtr = std::shared_ptr<kestrel::core::nodes::Node>;
    void buildTree();
    struct Walk;
    void walkCategory(const NodePtr& node, Feature* parent, Walk& walk, int depth);
    // The depth goes by value, so each call has its own, while walk and path are references
    // through which nested calls can share what was already met.
    void walkSelector(const NodePtr& selector, Feature* parent, Walk& walk, std::unordered_set<std::string>& path,
                      int depth);
    bool enterOnce(const std::string& name, Walk& walk) const;
    bool withinDepth(const std::string& name, int depth, Walk& walk) const;
    Feature* createFeature(const NodePtr& node, Feature* parent);
    void onSubmitterReady();
    void stopFeatures(int from);
    void onFeatureReady();

    std::string prefix_;
    Feature* root_;
    Submitter* submitter_;
    OnceWatch* onceWatch_;
    QMap<QString, Feature*> index_;
    std::shared_ptr<NodeMap> nodeMap_;
    std::shared_ptr<const LinkState> link_;
    // See NodeReadContext::pinnedDevice.
    std::string pinnedDevice_;
    QString moduleName_;
    bool deletionRequested_ = false;
    bool readyForDeletion_ = false;
    int featuresReady_ = 0;
};

}  // namespace liblumeyard
