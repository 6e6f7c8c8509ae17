/*
 * Stands in for whichever camera the manager has selected, so that users can hold one object while
 * the selection changes. Identity, feature and polling calls look the selected camera up afresh
 * and pass the call on, with an empty, null or false result when there is none. File calls work
 * from a mutex-guarded copy of the target instead, which is refreshed when the manager reports a
 * selection or a removal. The signal connections move with the selection: selectCamera makes them,
 * and detach undoes them before the switch or before the camera is removed.
 */
#include "liblumeyard/CameraProxy.h"

#include <QMutexLocker>
#include <stdexcept>

#include "liblumeyard/CameraFiles.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"

namespace liblumeyard {

namespace {

// Thrown as the message of fileSize and maxFileSize when no camera is selected; the file calls
// without a result return quietly instead.
const char* const kNoCamera = "Internal state is corrupted!";

}  // namespace

CameraProxy::CameraProxy(std::shared_ptr<CameraManager> cameraManager, QObject* parent)
    : CameraInterface(parent), cameraManager_(std::move(cameraManager))
{
    // A removal runs the same slot as a selection, also when the removed camera was not the
    // selected one; the target is then worked out again with the same outcome.
    connect(cameraManager_.get(), &CameraManager::cameraSelected, this, &CameraProxy::onCameraChanged);
    connect(cameraManager_.get(), &CameraManager::cameraRemoved, this, &CameraProxy::onCameraChanged);
    // This has to hang on the announcement, not on cameraRemoved: the manager clears its selected
    // key between the two signals, and selected() would no longer find the camera to detach.
    connect(cameraManager_.get(), &CameraManager::cameraAboutToBeRemoved, this, [this](const QString& key) {
        CameraInterface* camera = selected();
        if (camera != nullptr && camera->key() == key) {
            detach(camera);
        }
    });
}

CameraProxy::~CameraProxy() = default;

// The camera belongs to the manager and may be deleted by it, so the pointer is fetched for each
// call and not stored. Null means that nothing is selected.
CameraInterface* CameraProxy::selected() const
{
    return cameraManager_->selectedCamera();
}

// The key is ignored, since the manager is asked for the selection. The file target comes first,
// so that a listener of cameraChanged that starts a transfer already reaches the new camera.
void CameraProxy::onCameraChanged(QString)
{
    updateFileTarget();
    emit cameraChanged(this);
}

// Undoes the connections selectCamera made and empties the file target, so file calls that start
// from here on find nothing selected. A call already running keeps the copy it took.
void CameraProxy::detach(CameraInterface* camera)
{
    if (AcquisitionController* controller = camera->acquisitionController()) {
        disconnect(controller, &AcquisitionController::acquisitionChanged, this,
                   &CameraProxy::cameraAcquisitionChanged);
        disconnect(controller, &AcquisitionController::dataChanged, this,
                   qOverload<QJsonObject>(&CameraProxy::dataChanged));
    }
    disconnect(camera, &CameraInterface::dataChanged, this, &CameraInterface::dataChanged);
    {
        QMutexLocker locker(&fileTargetMutex_);
        fileTarget_ = FileTarget{};
    }
}

void CameraProxy::selectCamera(const QString& key)
{
    // An unknown key or the camera already selected ends here, before anything is detached. Going
    // on with the current camera would tear down and rebuild its connections for nothing.
    CameraInterface* current = selected();
    if (!cameraManager_->hasCamera(key) || (current != nullptr && current->key() == key)) {
        return;
    }
    if (current != nullptr) {
        detach(current);
    }
    // The manager emits cameraSelected inside this call. With both objects in one thread,
    // onCameraChanged has therefore finished before the connections below are made.
    cameraManager_->selectCamera(key);
    CameraInterface* camera = selected();
    if (camera == nullptr) {
        return;
    }
    connect(camera, &CameraInterface::dataChanged, this, &CameraInterface::dataChanged);
    // Comes after the connect above, so that what the camera announces about its state reaches the
    // proxy's listeners; in the other order they would miss it.
    camera->notifyAll();
    if (AcquisitionController* controller = camera->acquisitionController()) {
        connect(controller, &AcquisitionController::acquisitionChanged, this, &CameraProxy::cameraAcquisitionChanged);
        connect(controller, &AcquisitionController::dataChanged, this,
                qOverload<QJsonObject>(&CameraProxy::dataChanged));
    }
}

void CameraProxy::sendData(const QJsonObject& json)
{
    if (AcquisitionController* controller = acquisitionController()) {
        controller->onDataChanged(json);
    }
}

// Deliberately without effect on the selected camera: the manager owns the cameras, and their
// removal goes through it.
void CameraProxy::requestDeletion() {}

QString CameraProxy::key() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->key() : QString();
}

QString CameraProxy::modelName() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->modelName() : QString();
}

QString CameraProxy::serialNumber() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->serialNumber() : QString();
}

// Null has two causes, no selected camera or a camera without a controller, so callers have to
// test the result as sendData does.
AcquisitionController* CameraProxy::acquisitionController() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->acquisitionController() : nullptr;
}

std::vector<Features*> CameraProxy::features() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->features() : std::vector<Features*>();
}

void CameraProxy::notifyAll()
{
    if (CameraInterface* camera = selected()) {
        camera->notifyAll();
    }
}

bool CameraProxy::hasFeature(const QString& name) const
{
    const CameraInterface* camera = selected();
    return camera != nullptr && camera->hasFeature(name);
}

QVariant CameraProxy::data(const QString& name, int role) const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->data(name, role) : QVariant();
}

SelectorValues CameraProxy::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                         const QString& featureName) const
{
    const CameraInterface* camera = selected();
    return camera != nullptr ? camera->selectorData(selectorName, selectorValue, featureName) : SelectorValues{};
}

// False covers both a missing camera and a camera that refused the value; the caller can't tell
// them apart here.
bool CameraProxy::setData(const QString& name, const QVariant& value, int role)
{
    CameraInterface* camera = selected();
    return camera != nullptr && camera->setData(name, value, role);
}

bool CameraProxy::setSelectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName, const QVariant& value, int role)
{
    CameraInterface* camera = selected();
    return camera != nullptr && camera->setSelectorData(selectorName, selectorValue, featureName, value, role);
}

void CameraProxy::notifyFeature(const QString& name, bool recursive)
{
    if (CameraInterface* camera = selected()) {
        camera->notifyFeature(name, recursive);
    }
}

void CameraProxy::updateFeature(const QString& name, bool recursive)
{
    if (CameraInterface* camera = selected()) {
        camera->updateFeature(name, recursive);
    }
}

bool CameraProxy::isPollingDisabled() const
{
    const CameraInterface* camera = selected();
    return camera != nullptr && camera->isPollingDisabled();
}

void CameraProxy::setPollingDisabled(bool disabled)
{
    if (CameraInterface* camera = selected()) {
        camera->setPollingDisabled(disabled);
    }
}

// Builds the new target before taking the lock, so the mutex is held just for the assignment and
// no camera code runs under it.
void CameraProxy::updateFileTarget()
{
    FileTarget target;
    if (CameraInterface* camera = selected()) {
        target.selected = true;
        // A Camera is reduced to its device, which lets the cameraFiles functions work without the
        // Camera object. Another kind of CameraInterface is kept as a plain pointer and does its
        // own transfers.
        if (auto* concrete = qobject_cast<Camera*>(camera)) {
            target.device = concrete->device();
        } else {
            target.other = camera;
        }
    }
    QMutexLocker locker(&fileTargetMutex_);
    fileTarget_ = std::move(target);
}

// Returns a copy, so a long transfer doesn't hold the mutex and a change of selection midway
// doesn't redirect it.
CameraProxy::FileTarget CameraProxy::fileTarget() const
{
    QMutexLocker locker(&fileTargetMutex_);
    return fileTarget_;
}

// The other pointer is tested first because selected is true for it as well. With neither set,
// nothing is written to the output and no error is raised.
void CameraProxy::downloadFile(const QString& fileName, std::ostream& output, ProgressCallback progress)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        target.other->downloadFile(fileName, output, std::move(progress));
    } else if (target.selected) {
        cameraFiles::download(target.device, fileName, output, std::move(progress));
    }
}

void CameraProxy::downloadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        target.other->downloadFile(fileName, hostPath, std::move(progress));
    } else if (target.selected) {
        cameraFiles::download(target.device, fileName, hostPath, std::move(progress));
    }
}

void CameraProxy::uploadFile(const QString& fileName, std::istream& input, ProgressCallback progress)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        target.other->uploadFile(fileName, input, std::move(progress));
    } else if (target.selected) {
        cameraFiles::upload(target.device, fileName, input, std::move(progress));
    }
}

void CameraProxy::uploadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        target.other->uploadFile(fileName, hostPath, std::move(progress));
    } else if (target.selected) {
        cameraFiles::upload(target.device, fileName, hostPath, std::move(progress));
    }
}

void CameraProxy::deleteFile(const QString& fileName)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        target.other->deleteFile(fileName);
    } else if (target.selected) {
        cameraFiles::remove(target.device, fileName);
    }
}

// Unlike the transfers, this has to give back a number, so a missing camera is reported as an
// exception and can't be mistaken for a size.
int64_t CameraProxy::fileSize(const QString& fileName)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        return target.other->fileSize(fileName);
    }
    if (!target.selected) {
        throw std::runtime_error(kNoCamera);
    }
    return cameraFiles::size(target.device, fileName);
}

int64_t CameraProxy::maxFileSize(const QString& fileName)
{
    const FileTarget target = fileTarget();
    if (target.other != nullptr) {
        return target.other->maxFileSize(fileName);
    }
    if (!target.selected) {
        throw std::runtime_error(kNoCamera);
    }
    return cameraFiles::maxSize(target.device, fileName);
}

}  // namespace liblumeyard
