#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "NetworkConfigDialog.h"
#include "liblumeyard/UseCaseController.h"

class NetworkConfigDialogs;
class QWidget;

namespace liblumeyard {
class CameraManager;
}

// Opens the one network configuration dialog of the module tree dock for a listed device.
class OpenNetworkConfigDialogUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    // The dialog is the dock's child and lives as long as the dock.
    OpenNetworkConfigDialogUseCase(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* dock,
                                   NetworkConfigDialog::PauseUpdates pauseUpdates);
    // Deletes the dialog at once; the dock deletes its use case before its updater.
    ~OpenNetworkConfigDialogUseCase() override;

    void setDialogs(std::shared_ptr<NetworkConfigDialogs> dialogs);
    NetworkConfigDialog* dialog() const { return dialog_; }

public slots:
    void openNetworkConfigDialog(QString key);

private:
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    QWidget* dock_;
    std::shared_ptr<NetworkConfigDialogs> dialogs_;
    QPointer<NetworkConfigDialog> dialog_;
};
