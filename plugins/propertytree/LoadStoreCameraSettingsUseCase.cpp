#include "LoadStoreCameraSettingsUseCase.h"

#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "crumbix/ReadFile.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionControllerLink.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/Features.h"
#include "liblumeyard/NodeMap.h"

namespace {

const char* const kFirmwareReason =
    "Only available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to use this feature.";
const char* const kUnsupportedReason = "This feature is not supported by the selected camera.";

void log(const QString& message, const std::string& cameraLabel, crumbix::log::Level level)
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), cameraLabel.empty() ? "" : "[" + cameraLabel + "]",
                                          std::string(), std::string(), level, 0);
}

int valueRole()
{
    return static_cast<int>(liblumeyard::FeatureRole::ValueRole);
}

// True when the firmware text names a version below 2.7; a text without two numbers and a
// further dot is not held against the camera.
bool firmwareTooOld(const QString& firmware)
{
    static const QRegularExpression version(QStringLiteral("(\\d+)\\.(\\d+)\\..*"));
    const QRegularExpressionMatch match = version.match(firmware);
    if (!match.hasMatch()) {
        return false;
    }
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    return major < 2 || (major == 2 && minor < 7);
}

// A load may have changed the pixel format: the pipeline takes it before the camera streams
// again, whether the job stopped it or the user starts it, rather than refusing the change the
// tree's refresh brings once streaming.
void followPixelFormat(const LoadStoreCameraSettingsUseCase::Task& task)
{
    try {
        const auto format = task.nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("PixelFormat");
        const auto entry = format ? format->CurrentEntry() : nullptr;
        if (entry) {
            const QString symbolic = QString::fromStdString(entry->SymbolicValue());
            task.controller->with([&symbolic](liblumeyard::AcquisitionController& controller) {
                // Started by the user meanwhile: that start has taken the camera's format.
                if (!controller.isAcquisitionRunning()) {
                    controller.setInputPixelFormat(symbolic);
                }
            });
        }
    } catch (const std::exception&) {
        // A camera without a readable pixel format keeps the one the pipeline has.
    }
}

// Why the SDK would refuse the file for its size unread, asked before the camera stops and its
// node map is held for the load; empty otherwise. A file that cannot be opened is the load's to
// report.
QString refusalBeforeLoad(const std::string& path)
{
    crumbix::ReadFile file(path);
    if (file.open() && static_cast<uint64_t>(file.size()) > kestrel::core::NodeMap::kMaxSettingsFileBytes) {
        return QStringLiteral("'%1' is not a camera settings file: it holds %2 bytes, more than the %3 of the "
                              "largest one; nothing was applied")
            .arg(QString::fromStdString(path))
            .arg(file.size())
            .arg(kestrel::core::NodeMap::kMaxSettingsFileBytes);
    }
    return {};
}

// What the user reads of an SDK failure: its description, without the code the journal keeps,
// and short enough for a message box.
QString failureForUser(const QString& failure)
{
    constexpr int kMaxLength = 1500;
    const QString marker = QStringLiteral("Error-Description: ");
    const int at = failure.indexOf(marker);
    QString text = at < 0 ? failure : failure.mid(at + marker.size());
    if (text.size() > kMaxLength) {
        text = text.left(kMaxLength) + QStringLiteral("...");
    }
    return text;
}

bool hasStreamableNode(kestrel::core::NodeMap& nodeMap)
{
    nodeMap.EnsureInitialized();
    for (const auto& node : nodeMap.Nodes()) {
        if (node && node->IsStreamable()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void SettingsJobLink::post(const QString& message)
{
    with([&message](MessageSignalProvider& messages) { emit messages.messageChanged(message); });
}

LoadStoreCameraSettingsUseCase::LoadStoreCameraSettingsUseCase(QWidget* parent)
    : liblumeyard::UseCaseController(parent),
      parentWidget_(parent),
      filter_(QStringLiteral("Camera Settings (*") + QLatin1String(kSuffix) + QLatin1Char(')')),
      documents_(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
      progress_(new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)),
      label_(new QLabel(progress_)),
      dialogs_(std::make_unique<SettingsFileDialogs>())
{
    progress_->setModal(true);
    // The job's messages name files and features: shown as written.
    label_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(progress_);
    layout->addWidget(label_);
    connect(&messages_, &MessageSignalProvider::messageChanged, this,
            [this](const QString& message) { label_->setText(message); });
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, &LoadStoreCameraSettingsUseCase::onJobFinished);
    watcher_.setFuture(QtConcurrent::run([] { return Outcome(); }));
}

LoadStoreCameraSettingsUseCase::~LoadStoreCameraSettingsUseCase()
{
    // A running job ends on its own against the device it holds, and the pool is drained
    // before the SDK closes; waiting here would hold the GUI thread for a whole feature walk.
    if (job_) {
        job_->sever();
    }
    if (jobTree_) {
        jobTree_->endJob();
    }
    if (!jobKey_.isNull()) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void LoadStoreCameraSettingsUseCase::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager)
{
    if (manager_) {
        disconnect(manager_.get(), nullptr, this, nullptr);
    }
    manager_ = manager;
    if (manager_) {
        // Direct: the running job learns before the camera goes that it restarts nothing.
        connect(manager_.get(), &liblumeyard::CameraManager::cameraAboutToBeRemoved, this,
                &LoadStoreCameraSettingsUseCase::onCameraAboutToBeRemoved, Qt::DirectConnection);
    }
}

void LoadStoreCameraSettingsUseCase::setDialogs(std::unique_ptr<SettingsFileDialogs> dialogs)
{
    if (dialogs) {
        dialogs_ = std::move(dialogs);
    }
}

QString LoadStoreCameraSettingsUseCase::progressText() const
{
    return label_->text();
}

QString LoadStoreCameraSettingsUseCase::modeName(int mode)
{
    switch (mode) {
        case 0:
            return QStringLiteral("loading");
        case 1:
            return QStringLiteral("saving");
        default:
            return QStringLiteral("Invalid");
    }
}

bool LoadStoreCameraSettingsUseCase::checkAvailability(const QString& key, std::string& reason)
{
    reason.clear();
    liblumeyard::Camera* camera = manager_ ? manager_->camera(key) : nullptr;
    if (camera == nullptr) {
        return false;
    }
    const std::shared_ptr<liblumeyard::Device> device = manager_->deviceManager().device(key);
    if (!device || !device->nodeMaps() || !device->nodeMaps()->remoteDeviceNodeMap()) {
        return false;
    }
    try {
        const QString vendor = camera->data(QStringLiteral("DeviceVendorName"), valueRole()).toString();
        const auto tlType = device->nodeMaps()
                                ->systemNodeMap()
                                ->nodeMap()
                                ->LookupNode<kestrel::core::nodes::EnumerationNode>("TLType")
                                ->CurrentEntry()
                                ->SymbolicValue();
        if (vendor.startsWith(QLatin1String("QVR")) && (tlType == "GigEVision" || tlType == "USB3Vision")) {
            const QString firmware = camera->data(QStringLiteral("DeviceFirmwareVersion"), valueRole()).toString();
            if (firmwareTooOld(firmware)) {
                reason = kFirmwareReason;
                return false;
            }
        }
        if (hasStreamableNode(*device->nodeMaps()->remoteDeviceNodeMap()->nodeMap())) {
            return true;
        }
        reason = kUnsupportedReason;
        return false;
    } catch (const std::exception& e) {
        log(tr("Unable to determine node streaming support. ") + QString::fromUtf8(e.what()), std::string(),
            crumbix::log::Level::Warning);
        return false;
    }
}

void LoadStoreCameraSettingsUseCase::loadCameraSettings()
{
    request(0);
}

void LoadStoreCameraSettingsUseCase::saveCameraSettings()
{
    request(1);
}

void LoadStoreCameraSettingsUseCase::request(int mode)
{
    liblumeyard::Camera* camera = manager_ ? manager_->selectedCamera() : nullptr;
    if (camera == nullptr) {
        return;
    }
    const QString key = camera->key();
    const std::shared_ptr<liblumeyard::Device> device = manager_->deviceManager().device(key);
    if (!device || !device->nodeMaps() || !device->nodeMaps()->remoteDeviceNodeMap()) {
        return;
    }
    const QString suffix = QString::fromLatin1(kSuffix);
    QString path;
    if (mode == 0) {
        // Exactly the chosen file: the dialog has already added the suffix to a bare name.
        path = dialogs_->openFileName(parentWidget_, QStringLiteral("Load camera settings"), documents_, filter_,
                                      suffix.mid(1));
    } else {
        path = dialogs_->saveFileName(parentWidget_, QStringLiteral("Save current camera settings"),
                                      QDir::cleanPath(documents_ + QDir::separator() + "camera_settings" + suffix),
                                      filter_, suffix.mid(1));
        if (!path.isEmpty() && !path.endsWith(suffix, Qt::CaseInsensitive)) {
            path += suffix;
        }
    }
    if (path.isEmpty()) {
        return;
    }
    Task task;
    task.nodeMap = device->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
    task.device = device;
    if (liblumeyard::AcquisitionController* controller = camera->acquisitionController()) {
        task.controller = controller->link();
    }
    task.cameraKey = key;
    task.cameraLabel = liblumeyard::deviceSerialNumberOrNa(device->sdkDevice());
    task.filePath = path.toStdString();
    task.mode = mode;
    startTask(task);
}

void LoadStoreCameraSettingsUseCase::startTask(const Task& task)
{
    if (isRunning()) {
        log(QStringLiteral("Error while %1 camera settings: Can't load/save in parallel.").arg(modeName(task.mode)),
            task.cameraLabel, crumbix::log::Level::Error);
        return;
    }
    jobKey_ = task.cameraKey;
    jobMode_ = task.mode;
    job_ = std::make_shared<SettingsJobLink>(&messages_);
    dialogs_->showProgress(progress_);
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    launched_ = false;
    jobTree_ = remoteTree(task.cameraKey);
    if (!jobTree_) {
        launch(task);
        return;
    }
    // Behind the tree's edits made before it, and ahead of those made after it, as the user
    // made them; the GUI thread goes on meanwhile.
    const QPointer<LoadStoreCameraSettingsUseCase> self(this);
    const std::shared_ptr<SettingsJobLink> link = job_;
    jobTree_->enqueueJob([self, task, link] {
        if (self && self->job_ == link && !self->launched_) {
            self->launch(task);
            return true;
        }
        // The use case went meanwhile: the job still ends against the device it holds.
        if (!self) {
            QtConcurrent::run([task, link] { runTask(task, *link); });
        }
        return false;
    });
}

void LoadStoreCameraSettingsUseCase::launch(const Task& task)
{
    launched_ = true;
    const std::shared_ptr<SettingsJobLink> link = job_;
    watcher_.setFuture(QtConcurrent::run([task, link] { return runTask(task, *link); }));
}

liblumeyard::Features* LoadStoreCameraSettingsUseCase::remoteTree(const QString& key) const
{
    liblumeyard::Camera* camera = manager_ ? manager_->camera(key) : nullptr;
    if (camera == nullptr) {
        return nullptr;
    }
    for (liblumeyard::Features* tree : camera->features()) {
        if (tree->name() == QLatin1String("Remote Device")) {
            return tree;
        }
    }
    return nullptr;
}

LoadStoreCameraSettingsUseCase::Outcome LoadStoreCameraSettingsUseCase::runTask(const Task& task, SettingsJobLink& link)
{
    const QString path = QString::fromStdString(task.filePath);
    const QString mode = modeName(task.mode);
    const QString label = QString::fromStdString(task.cameraLabel);
    bool wasRunning = false;
    QString note;
    QString failure = task.mode == 0 ? refusalBeforeLoad(task.filePath) : QString();
    const bool refusedUnread = !failure.isNull();
    // Nothing of the camera is touched for a file refused unread.
    if (!refusedUnread) {
        try {
            if (task.controller && !link.isCameraGone()) {
                // The forced stop lets its failure through, to end the job like a failing file.
                task.controller->with([&wasRunning](liblumeyard::AcquisitionController& controller) {
                    wasRunning = controller.isAcquisitionRunning();
                    if (wasRunning) {
                        controller.stopAcquisition();
                        controller.forceStopAcquisition();
                    }
                });
            }
            if (task.mode == 0) {
                link.post(QStringLiteral("Loading camera settings from \"%1\" to camera [%2]").arg(path, label));
                auto lock = task.nodeMap->Lock();
                note = QString::fromStdString(task.nodeMap->LoadFromFile(task.filePath));
            } else if (task.mode == 1) {
                link.post(QStringLiteral("Saving camera settings from camera [%1] to \"%2\"").arg(label, path));
                auto lock = task.nodeMap->Lock();
                task.nodeMap->StoreToFile(task.filePath);
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // Restarted whatever happened: a failed load must not leave the camera stopped, nor a camera
    // lost meanwhile once it is back. The controller journals a failing start itself. A camera
    // removed meanwhile stays stopped.
    if (task.mode == 0 && !refusedUnread && task.controller && !link.isCameraGone()) {
        followPixelFormat(task);
    }
    if (wasRunning && !link.isCameraGone()) {
        task.controller->with([](liblumeyard::AcquisitionController& controller) { controller.restartAcquisition(); });
    }
    if (failure.isNull()) {
        log(QStringLiteral("Finished %1 camera settings: %2").arg(mode, path), task.cameraLabel,
            crumbix::log::Level::Info);
        if (note.isEmpty()) {
            return {};
        }
        log(note, task.cameraLabel, crumbix::log::Level::Warning);
        return {QStringLiteral("Loaded camera settings from \"%1\".").arg(path) + QStringLiteral("\n\n") +
                    failureForUser(note),
                false};
    }
    log(QStringLiteral("Error while %1 camera settings: %2").arg(mode, failure), task.cameraLabel,
        crumbix::log::Level::Error);
    const QString what = task.mode == 0 ? QStringLiteral("Couldn't load camera settings from \"%1\".")
                                        : QStringLiteral("Couldn't save camera settings to \"%1\".");
    return {what.arg(path) + QStringLiteral("\n\n") + failureForUser(failure), true};
}

void LoadStoreCameraSettingsUseCase::onCameraAboutToBeRemoved(QString key)
{
    if (key == jobKey_ && job_) {
        job_->markCameraGone();
    }
}

void LoadStoreCameraSettingsUseCase::onJobFinished()
{
    // A job still waiting for the edits before it: the future that ended was an earlier one.
    if (!jobKey_.isNull() && !launched_) {
        return;
    }
    if (jobTree_) {
        jobTree_->endJob();
    }
    jobTree_ = nullptr;
    launched_ = false;
    // The construction-time empty task set no cursor and showed no dialog.
    const bool ran = !jobKey_.isNull();
    if (ran) {
        QGuiApplication::restoreOverrideCursor();
        dialogs_->hideProgress(progress_);
    }
    jobKey_ = QString();
    job_.reset();
    const Outcome outcome = ran ? watcher_.result() : Outcome();
    const QString title =
        jobMode_ == 0 ? QStringLiteral("Load camera settings") : QStringLiteral("Save current camera settings");
    if (outcome.failed) {
        dialogs_->showError(parentWidget_, title, outcome.text);
    } else if (!outcome.text.isEmpty()) {
        dialogs_->showNote(parentWidget_, title, outcome.text);
    }
    emit finished();
}
