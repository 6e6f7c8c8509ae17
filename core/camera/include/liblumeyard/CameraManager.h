// The opened cameras of the program by device key, the selected key, and their removal:
// at once, or staged so that a camera's teardown never blocks the GUI thread.
#pragma once

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

#include "liblumeyard/CameraManagerLink.h"
#include "liblumeyard/DeviceManager.h"

namespace liblumeyard {

class Camera;

class CameraManager : public QObject, public std::enable_shared_from_this<CameraManager> {
    Q_OBJECT
public:
    // How long the destructor lets staged teardowns finish before it gives up on them.
    static constexpr int kTeardownWaitMs = 10000;
    // How long no camera must have been opened or closed before the heap goes back to the
    // system: a camera opened again at once finds its pages still there. Longer than the
    // image library keeps idle frames, so that theirs go back with it.
    static constexpr int kHeapReleaseIdleMs = 2000;

    CameraManager();
    ~CameraManager() override;

    bool addCamera(const QString& key);
    int cameraCount() const;
    DeviceManager& deviceManager() { return deviceManager_; }
    Camera* camera(const QString& key) const;
    Camera* selectedCamera() const;
    bool hasCamera(const QString& key) const;
    void selectCamera(const QString& key);
    void requestAsyncRemoval(const QString& key);
    void removeAllCameras();
    void removeCamera(const QString& key);

    const std::shared_ptr<CameraManagerLink>& link() const { return link_; }
    // A closed camera's device, let go on the pool: the device is opened again after it.
    void noteDeviceRelease(const QString& key, QFuture<void> release);

signals:
    void cameraAdded(QString key);
    void cameraSelected(QString key);
    void cameraAsyncRemovalRequested(QString key);
    void cameraAboutToBeRemoved(QString key);
    void cameraRemoved(QString key);

private slots:
    void onCameraAsyncRemovalRequested(QString key);
    void onCameraReadyForDeletion(QString key);

private:
    bool isHeld(const QString& key) const { return cameras_.contains(key); }
    void removeAtOnce(const QString& key);
    void waitForPendingTeardowns();
    void releaseHeapWhenIdle();
    void onHeapReleaseIdle();

    DeviceManager deviceManager_;
    QString selectedKey_;
    QMap<QString, Camera*> cameras_;
    QMap<QString, bool> pendingRemovals_;
    // Cameras whose teardown has finished and whose deletion is queued.
    QList<QPointer<Camera>> finished_;
    QMap<QString, QFuture<void>> releases_;
    QTimer heapRelease_;
    std::shared_ptr<CameraManagerLink> link_;
};

}  // namespace liblumeyard
