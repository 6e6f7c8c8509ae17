/*
 * Connects the device manager to a single modal dialog and opens that dialog for the device with a
 * given key. The dialog is created once in the constructor and reused, so device lost and found
 * signals reach it even while it is hidden. Failures while looking up the device or filling the
 * dialog end here as an information box.
 */
#include "OpenNetworkConfigDialogUseCase.h"

#include <QCoreApplication>
#include <exception>
#include <stdexcept>

#include "NetworkConfigDialogs.h"
#include "crumbix/CustomException.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/DeviceManager.h"

OpenNetworkConfigDialogUseCase::OpenNetworkConfigDialogUseCase(
    std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* dock,
    NetworkConfigDialog::PauseUpdates pauseUpdates)
    : liblumeyard::UseCaseController(dock),
      cameraManager_(std::move(cameraManager)),
      dock_(dock),
      dialogs_(std::make_shared<NetworkConfigDialogs>()),
      dialog_(new NetworkConfigDialog(dock, std::move(pauseUpdates)))
{
    auto& devices = cameraManager_->deviceManager();
    connect(&devices, &liblumeyard::DeviceManager::deviceLost, dialog_, &NetworkConfigDialog::onDeviceLost);
    connect(&devices, &liblumeyard::DeviceManager::deviceFound, dialog_, &NetworkConfigDialog::onDeviceFound);
    dialog_->setModal(true);
    setObjectName(QStringLiteral("OpenNetworkConfigDialogUseCase"));
}

// The QPointer is null if the dock has already deleted its child, and the delete then does
// nothing.
OpenNetworkConfigDialogUseCase::~OpenNetworkConfigDialogUseCase()
{
    // The dialog waits for its job, whose end resumes the dock's updates: that has to happen
    // while the dock and its updater still exist.
    delete dialog_.data();
}

void OpenNetworkConfigDialogUseCase::setDialogs(std::shared_ptr<NetworkConfigDialogs> dialogs)
{
    // Copied first, because the next line moves the pointer away; both then share one set of
    // boxes.
    dialogs_ = dialogs;
    dialog_->setDialogs(std::move(dialogs));
}

void OpenNetworkConfigDialogUseCase::openNetworkConfigDialog(QString key)
{
    const QString title = tr("Information");
    try {
        dialog_->showForDevice(cameraManager_->deviceManager().findDeviceDescriptor(key));
    } catch (const crumbix::CustomModuleException&) {
        dialogs_->information(dock_, title, tr("Device not found or not accessible."));
    } catch (const std::invalid_argument& e) {
        // The exception's text serves as the lookup key in the dialog's translation context, so it
        // must match the source string there.
        dialogs_->information(dock_, title, QCoreApplication::translate("NetworkConfigDialog", e.what()));
    } catch (const std::exception&) {
        dialogs_->information(dock_, title, tr("The TL doesn't support network configuration."));
    }
}
