// One opened camera: its host features, its acquisition controller and one feature tree
// per node-map module, merged into one name space of features.
#pragma once

#include <QFutureWatcher>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/DeviceSerialNumber.h"

namespace kestrel::core {
class DeviceDescriptor;
}

namespace liblumeyard {

class CameraManager;
class CameraManagerLink;
class Device;
class Feature;
class HostFeatures;
class LinkState;
class ReturnRefresh;

// The descriptor's model name; "n.a." when it is missing or unreadable.
std::string modelNameOrNa(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor);

// For a staged removal, requestDeletion() starts the teardown, and isReadyForDeletion() together
// with the readyForDeletion signal tells when it is over. Deleting the object between the two
// would cut into a teardown that is still running.
class Camera : public CameraInterface {
    Q_OBJECT
public:
    Camera(std::shared_ptr<CameraManager> cameraManager, const QString& key, QObject* parent = nullptr);
    // Has to be defined where ReturnRefresh is a complete type: refresh_ is a unique_ptr to a
    // class that is only declared here.
    ~Camera() override;

    // Shared ownership lets a holder outlast the camera, as CameraProxy's file transfers do with
    // their own copy.
    std::shared_ptr<Device> device() const;
    std::shared_ptr<kestrel::core::DeviceDescriptor> deviceDescriptor() const;
    bool isReadyForDeletion() const { return readyForDeletion_; }
    HostFeatures* hostFeatures() const { return hostFeatures_; }

    void requestDeletion() override;
    QString key() const override { return key_; }
    QString modelName() const override;
    QString serialNumber() const override;
    AcquisitionController* acquisitionController() const override { return controller_; }
    // Returns a copy of the list, but the pointers in it are the camera's own and do not keep the
    // trees alive.
    std::vector<Features*> features() const override { return trees_; }
    void notifyAll() override;
    bool hasFeature(const QString& name) const override;
    QVariant data(const QString& name, int role) const override;
    SelectorValues selectorData(const QString& selectorName, const QVariant& selectorValue,
                                const QString& featureName) const override;
    bool setData(const QString& name, const QVariant& value, int role) override;
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role) override;
    void notifyFeature(const QString& name, bool recursive) override;
    void updateFeature(const QString& name, bool recursive) override;
    bool isPollingDisabled() const override;
    void setPollingDisabled(bool disabled) override;
    void downloadFile(const QString& fileName, std::ostream& output, ProgressCallback progress) override;
    void downloadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) override;
    void uploadFile(const QString& fileName, std::istream& input, ProgressCallback progress) override;
    void uploadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) override;
    void deleteFile(const QString& fileName) override;
    int64_t fileSize(const QString& fileName) override;
    int64_t maxFileSize(const QString& fileName) override;

signals:
    void readyForDeletion(QString key);
    void connectionStatusChanged(bool connected);
    void pixelFormatChanged(QString newPixelFormat);

private slots:
    // The parameters match Feature::dataChanged. The roles are FeatureRole numbers, so a changed
    // value arrives as 269.
    void onFeatureDataChanged(QString name, QVector<int> roles);
    void onConnectionStatusChanged(bool connected);

private:
    void construct(const std::shared_ptr<CameraManager>& cameraManager);
    void release();
    void createFeatures(const std::string& prefix, const std::shared_ptr<CameraManager>& cameraManager);
    Features* searchedTree(const QString& name) const;
    void requestTreesDeletion();
    void onTreeReady();
    void onControllerReady();
    void handleConnectionStatus(bool connected, const std::string& prefix);

    // The constructor is handed a shared manager, yet only this link stays. A stored shared_ptr
    // would keep the manager alive for as long as a camera it lists exists.
    std::shared_ptr<CameraManagerLink> link_;
    QString key_;
    std::vector<Features*> trees_;
    HostFeatures* hostFeatures_ = nullptr;
    Feature* pixelFormat_ = nullptr;
    AcquisitionController* controller_ = nullptr;
    bool deletionRequested_ = false;
    bool readyForDeletion_ = false;
    // With several trees, one being ready is not enough: at 2 of 3 the teardown still has a tree
    // to wait for.
    int treesReady_ = 0;
    // Its signals are delivered through the event loop of the thread it lives in. Destroying it
    // neither cancels nor waits for the future.
    QFutureWatcher<void> deletionWatcher_;
    std::unique_ptr<ReturnRefresh> refresh_;
    // Declared last, so this reference is dropped first on destruction, then refresh_, while link_
    // goes last.
    std::shared_ptr<LinkState> linkState_;
};

}  // namespace liblumeyard
