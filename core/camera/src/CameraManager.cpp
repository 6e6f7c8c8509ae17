#include "liblumeyard/CameraManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>

#include "CameraLog.h"
#include "crumbix/HeapRelease.h"
#include "liblumeyard/Camera.h"

namespace liblumeyard {

CameraManager::CameraManager() : link_(std::make_shared<CameraManagerLink>(this))
{
    connect(this, &CameraManager::cameraAsyncRemovalRequested, this, &CameraManager::onCameraAsyncRemovalRequested);
    heapRelease_.setSingleShot(true);
    heapRelease_.setInterval(kHeapReleaseIdleMs);
    connect(&heapRelease_, &QTimer::timeout, this, &CameraManager::onHeapReleaseIdle);
}

CameraManager::~CameraManager()
{
    removeAllCameras();
    waitForPendingTeardowns();
    for (const QPointer<Camera>& finished : qAsConst(finished_)) {
        delete finished.data();
    }
    // The devices closed cameras let go of are gone before the SDK may close.
    for (QFuture<void>& release : releases_) {
        release.waitForFinished();
    }
    // A teardown that did not end in time keeps its camera: freeing it under its running
    // tasks would be worse than the leak.
    link_->sever();
    for (Camera* camera : qAsConst(cameras_)) {
        camera->disconnect(this);
        camera->setParent(nullptr);
        logLine("Camera teardown did not finish in time; the camera is left behind.",
                "[" + camera->key().toStdString() + "]", crumbix::log::Level::Error);
    }
    cameras_.clear();
}

void CameraManager::waitForPendingTeardowns()
{
    QElapsedTimer timer;
    timer.start();
    while (!pendingRemovals_.isEmpty() && timer.elapsed() < kTeardownWaitMs) {
        // The stages continue through queued signals of this thread and pool tasks.
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::sendPostedEvents();
    }
}

bool CameraManager::addCamera(const QString& key)
{
    if (isHeld(key)) {
        return false;
    }
    // Bounded by the release of one device; only a camera opened as it closes waits.
    if (releases_.contains(key)) {
        releases_.take(key).waitForFinished();
    }
    if (!deviceManager_.openDevice(key, 3, std::string())) {
        return false;
    }
    Camera* camera = nullptr;
    try {
        camera = new Camera(shared_from_this(), key, this);
    } catch (const std::bad_weak_ptr&) {
        deviceManager_.closeDevice(key);
        throw;
    } catch (const std::exception& e) {
        // A half-built camera must not keep its device open, or no later open succeeds.
        deviceManager_.closeDevice(key);
        logLine(std::string("Couldn't create the camera: ") + e.what(), "[" + key.toStdString() + "]",
                crumbix::log::Level::Error);
        return false;
    }
    connect(camera, &Camera::readyForDeletion, this, &CameraManager::onCameraReadyForDeletion);
    cameras_.insert(key, camera);
    // What an earlier close left behind serves this camera; a failed open lets it go.
    heapRelease_.stop();
    emit cameraAdded(key);
    return true;
}

int CameraManager::cameraCount() const
{
    int count = 0;
    for (const Camera* camera : cameras_) {
        if (!pendingRemovals_.contains(camera->key())) {
            ++count;
        }
    }
    return count;
}

Camera* CameraManager::camera(const QString& key) const
{
    return cameras_.value(key, nullptr);
}

Camera* CameraManager::selectedCamera() const
{
    return cameras_.value(selectedKey_, nullptr);
}

bool CameraManager::hasCamera(const QString& key) const
{
    return isHeld(key) && !pendingRemovals_.contains(key);
}

void CameraManager::selectCamera(const QString& key)
{
    if (!hasCamera(key) || selectedKey_ == key) {
        return;
    }
    selectedKey_ = key;
    emit cameraSelected(key);
}

void CameraManager::requestAsyncRemoval(const QString& key)
{
    if (hasCamera(key)) {
        emit cameraAsyncRemovalRequested(key);
    }
}

void CameraManager::onCameraAsyncRemovalRequested(QString key)
{
    if (!isHeld(key)) {
        return;
    }
    emit cameraAboutToBeRemoved(key);
    if (selectedKey_ == key) {
        selectedKey_.clear();
    }
    pendingRemovals_.insert(key, true);
    cameras_.value(key)->requestDeletion();
    emit cameraRemoved(key);
}

void CameraManager::onCameraReadyForDeletion(QString key)
{
    pendingRemovals_.remove(key);
    Camera* camera = cameras_.take(key);
    if (camera != nullptr) {
        // Deleted once its own signal has returned.
        finished_.erase(std::remove_if(finished_.begin(), finished_.end(),
                                       [](const QPointer<Camera>& done) { return done.isNull(); }),
                        finished_.end());
        finished_.append(camera);
        // Queued, the wait for the heap's release starts once the camera is gone entirely,
        // children included.
        connect(camera, &QObject::destroyed, this, &CameraManager::releaseHeapWhenIdle, Qt::QueuedConnection);
        camera->deleteLater();
    }
}

void CameraManager::noteDeviceRelease(const QString& key, QFuture<void> release)
{
    for (auto it = releases_.begin(); it != releases_.end();) {
        it = it.value().isFinished() ? releases_.erase(it) : std::next(it);
    }
    releases_.insert(key, std::move(release));
}

void CameraManager::removeAllCameras()
{
    bool removed = false;
    for (const QString& key : cameras_.keys()) {
        if (hasCamera(key)) {
            removeAtOnce(key);
            removed = true;
        }
    }
    if (removed) {
        releaseHeapWhenIdle();
    }
}

void CameraManager::removeCamera(const QString& key)
{
    if (hasCamera(key)) {
        removeAtOnce(key);
        releaseHeapWhenIdle();
    }
}

void CameraManager::releaseHeapWhenIdle()
{
    heapRelease_.start();
}

// Cameras still in their teardown or devices still being let go of free more soon; the
// release waits for them.
void CameraManager::onHeapReleaseIdle()
{
    const bool releasing = std::any_of(releases_.begin(), releases_.end(),
                                       [](const QFuture<void>& release) { return !release.isFinished(); });
    if (!pendingRemovals_.isEmpty() || releasing) {
        heapRelease_.start();
        return;
    }
    crumbix::releaseFreeHeap();
}

void CameraManager::removeAtOnce(const QString& key)
{
    emit cameraAboutToBeRemoved(key);
    if (selectedKey_ == key) {
        selectedKey_.clear();
    }
    delete cameras_.take(key);
    emit cameraRemoved(key);
}

}  // namespace liblumeyard
