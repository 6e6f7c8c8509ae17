#include "shell/AcquisitionToolButton.h"

#include <QAction>
#include <QActionGroup>
#include <utility>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/AcquisitionStateUseCase.h>
#include <liblumeyard/CameraInterface.h>
#include <liblumeyard/CameraProxy.h>

namespace {

const QString kContinuous = QStringLiteral("Continuous");
const QString kSingleFrame = QStringLiteral("SingleFrame");
const QString kMultiFrame = QStringLiteral("MultiFrame");
const QString kAcquisitionMode = QStringLiteral("AcquisitionMode");

constexpr int kValueRole = 269;
constexpr int kEntriesRole = 279;
constexpr int kAccessRole = 290;
constexpr int kReadWrite = 4;

int accessStatus(const QVariant& value)
{
    bool ok = false;
    const int status = value.toInt(&ok);
    return ok ? status : 0;
}

}  // namespace

AcquisitionToolButton::AcquisitionToolButton(const AcquisitionModeActions& actions,
                                             liblumeyard::CameraInterface* camera, QWidget* parent)
    : QToolButton(parent),
      actions_(actions),
      camera_(camera),
      acquisitionState_(new liblumeyard::AcquisitionStateUseCase(camera, this))
{
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    group->addAction(actions_.continuous);
    group->addAction(actions_.singleFrame);
    group->addAction(actions_.multiFrame);
    auto* separator = new QAction(this);
    separator->setSeparator(true);

    setIcon(actions_.continuous->icon());
    setEnabled(false);
    setCheckable(true);
    setToolTip(tr("Acquisition mode"));
    setPopupMode(QToolButton::MenuButtonPopup);
    addAction(actions_.continuous);
    addAction(separator);
    addAction(actions_.singleFrame);
    addAction(actions_.multiFrame);

    connect(this, &QToolButton::clicked, this, &AcquisitionToolButton::onClicked, Qt::DirectConnection);
    // The group, not the button's own menu signal: the Camera menu holds the same actions, and a
    // mode chosen there must stop the acquisition first as well.
    connect(group, &QActionGroup::triggered, this, &AcquisitionToolButton::onModeActionTriggered);
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
        connect(proxy, &liblumeyard::CameraProxy::cameraChanged, this, &AcquisitionToolButton::onCameraChanged);
        connect(proxy, &liblumeyard::CameraProxy::cameraAcquisitionChanged, this,
                &AcquisitionToolButton::onAcquisitionChanged);
    }
    connect(camera_, qOverload<const QString&, const QVector<int>&>(&liblumeyard::CameraInterface::dataChanged), this,
            &AcquisitionToolButton::onDataChanged);
}

void AcquisitionToolButton::onClicked(bool checked)
{
    liblumeyard::AcquisitionController* controller = camera_->acquisitionController();
    const bool wasRunning = controller != nullptr && controller->isAcquisitionRunning();
    camera_->setData(checked ? QStringLiteral("AcquisitionStart") : QStringLiteral("AcquisitionStop"), QVariant(),
                     kValueRole);
    // A refused start or stop sends no acquisition change, so the click's own mark would lie.
    // A stop shows once it is reported, when the camera's counts are final: the stream may
    // end in the background before that.
    setChecked(wasRunning || (controller != nullptr && controller->isAcquisitionRunning()));
}

void AcquisitionToolButton::showRunningState()
{
    setChecked(acquisitionState_->isAcquisitionRunning());
}

QString AcquisitionToolButton::modeOf(const QAction* action) const
{
    if (action == actions_.continuous) {
        return kContinuous;
    }
    if (action == actions_.singleFrame) {
        return kSingleFrame;
    }
    if (action == actions_.multiFrame) {
        return kMultiFrame;
    }
    return QString();
}

void AcquisitionToolButton::onModeActionTriggered(QAction* action)
{
    const QString mode = modeOf(action);
    setIcon(action->icon());
    // The background writer takes its pending writes in name order, which would put the mode
    // before the stop and restart the acquisition in the new mode: while the controller
    // acquires, the mode waits until the stop is reported. The cached "TLParamsLocked" may lag
    // behind a start that has just happened; the controller knows at once.
    liblumeyard::AcquisitionController* controller = camera_->acquisitionController();
    if (controller != nullptr && controller->isAcquisitionRunning()) {
        pendingMode_ = mode;
        camera_->setData(QStringLiteral("AcquisitionStop"), QVariant(), kValueRole);
        return;
    }
    if (acquisitionState_->isAcquisitionRunning()) {
        camera_->setData(QStringLiteral("AcquisitionStop"), QVariant(), kValueRole);
    }
    if (!mode.isEmpty()) {
        camera_->setData(kAcquisitionMode, mode, kValueRole);
    }
}

void AcquisitionToolButton::onAcquisitionChanged(bool started)
{
    setChecked(started);
    // The report of the start that preceded the stop may still be on its way.
    if (started) {
        return;
    }
    const QString mode = std::exchange(pendingMode_, QString());
    if (!mode.isEmpty()) {
        camera_->setData(kAcquisitionMode, mode, kValueRole);
    }
}

bool AcquisitionToolButton::isModeAvailable(const QString& mode) const
{
    return camera_->data(kAcquisitionMode, kEntriesRole).toStringList().contains(mode, Qt::CaseSensitive);
}

void AcquisitionToolButton::updateModeAction()
{
    const QString mode = camera_->data(kAcquisitionMode, kValueRole).toString();
    QAction* shown = actions_.continuous;
    if (mode == kSingleFrame) {
        shown = actions_.singleFrame;
    } else if (mode == kMultiFrame) {
        shown = actions_.multiFrame;
    }
    shown->setChecked(true);
    setIcon(shown->icon());
}

void AcquisitionToolButton::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    // A mode waiting for the previous camera's stop is not this camera's.
    pendingMode_.clear();
    liblumeyard::AcquisitionController* controller = camera != nullptr ? camera->acquisitionController() : nullptr;
    const bool usable =
        camera != nullptr && !camera->key().isEmpty() && controller != nullptr && controller->hasDataStream();
    if (usable) {
        actions_.singleFrame->setEnabled(isModeAvailable(kSingleFrame));
        actions_.multiFrame->setEnabled(isModeAvailable(kMultiFrame));
    }
    updateModeAction();
    setEnabled(usable);
    showRunningState();
}

void AcquisitionToolButton::onDataChanged(QString name, QVector<int> roles)
{
    if (name != kAcquisitionMode || !roles.contains(kValueRole)) {
        return;
    }
    if (accessStatus(camera_->data(kAcquisitionMode, kAccessRole)) == kReadWrite) {
        updateModeAction();
    }
}
