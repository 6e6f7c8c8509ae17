// The one camera interface the rest of the program holds: it forwards every operation to
// the camera the camera manager has selected and answers with empty values without one.
#pragma once

#include <QJsonObject>
#include <QMutex>
#include <memory>

#include "liblumeyard/CameraInterface.h"

namespace liblumeyard {

class CameraManager;
class Device;

class CameraProxy : public CameraInterface {
    Q_OBJECT
public:
    CameraProxy(std::shared_ptr<CameraManager> cameraManager, QObject* parent = nullptr);
    ~CameraProxy() override;

    void selectCamera(const QString& key);
    void sendData(const QJsonObject& json);

    void requestDeletion() override;
    QString key() const override;
    QString modelName() const override;
    QString serialNumber() const override;
    AcquisitionController* acquisitionController() const override;
    std::vector<Features*> features() const override;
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
    // The file operations may run on pool threads: each resolves the selected camera once,
    // on the proxy's thread, and holds what the transfer needs until it ends.
    void downloadFile(const QString& fileName, std::ostream& output, ProgressCallback progress) override;
    void downloadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) override;
    void uploadFile(const QString& fileName, std::istream& input, ProgressCallback progress) override;
    void uploadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) override;
    void deleteFile(const QString& fileName) override;
    int64_t fileSize(const QString& fileName) override;
    int64_t maxFileSize(const QString& fileName) override;

    using CameraInterface::dataChanged;

signals:
    void cameraChanged(CameraInterface* camera);
    void cameraAcquisitionChanged(bool started);
    void dataChanged(QJsonObject json);

private slots:
    void onCameraChanged(QString key);

private:
    CameraInterface* selected() const;
    void detach(CameraInterface* camera);
    // What a file transfer needs of the selected camera, taken on the proxy's thread when
    // the selection changes and copied by each transfer when it starts.
    struct FileTarget {
        CameraInterface* other = nullptr;
        std::shared_ptr<Device> device;
        bool selected = false;
    };
    void updateFileTarget();
    FileTarget fileTarget() const;

    std::shared_ptr<CameraManager> cameraManager_;
    mutable QMutex fileTargetMutex_;
    FileTarget fileTarget_;
};

}  // namespace liblumeyard
