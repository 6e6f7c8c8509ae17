#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "NetworkConfigActions.h"

class NetworkConfigDialogs;
class QLineEdit;
class Ui_NetworkConfigDialog;

namespace kestrel::core {
class DeviceDescriptor;
}

namespace libtarn::backend {
struct GEVDeviceDescriptor;
struct GEVInterfaceDescriptor;
}  // namespace libtarn::backend

// Shows and changes the network settings of one GigE device. Each action runs as one job
// on the global thread pool while the module updates are paused; the dialog refills itself
// from the device when the job has ended.
class NetworkConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Called with true before and false after each job's action, on the job's pool thread.
    using PauseUpdates = std::function<void(bool paused)>;

    NetworkConfigDialog(QWidget* dock, PauseUpdates pauseUpdates);
    // Waits for a running job.
    ~NetworkConfigDialog() override;

    // Throws std::invalid_argument for an empty descriptor; failures while filling leave as exceptions.
    void showForDevice(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor);

    void setDialogs(std::shared_ptr<NetworkConfigDialogs> dialogs);

public slots:
    void onDeviceLost(QString lostDeviceKey);
    void onDeviceFound(std::shared_ptr<kestrel::core::DeviceDescriptor> foundDevice);
    void reject() override;

private slots:
    void onForceIp();
    void onWriteSettings();
    void onWriteSettingsAndReboot();
    void onTextChanged(const QString& text);
    void onUpdateControls();

protected:
    void changeEvent(QEvent* event) override;

private:
    void setWaitCursor();
    void restoreWaitCursor();
    // Leaves nothing of the previous device: its choices and flags would govern this one's.
    void resetForm();
    void updateControls();
    void showDeviceNotAvailable();
    void showDeviceRecord(const libtarn::backend::GEVDeviceDescriptor& device);
    void showStoredSettings(const std::shared_ptr<kestrel::core::DeviceDescriptor>& found,
                            const std::shared_ptr<kestrel::core::DeviceDescriptor>& stored);
    void showNoStoredSettings();
    void proposeAddresses(const libtarn::backend::GEVInterfaceDescriptor& iface,
                          const libtarn::backend::GEVDeviceDescriptor& device);
    void setGroupsEnabled(bool enabled);
    // Why `ip` cannot be a device's address in the subnet of `mask` (0: none known); empty when it can.
    QString ipRefusal(std::uint32_t ip, std::uint32_t mask) const;
    // What to beware of when forcing `ip` with `mask` (0: none given); empty when nothing.
    QString ipWarning(std::uint32_t ip, std::uint32_t mask) const;
    void startJob(
        std::function<void(const std::weak_ptr<kestrel::core::DeviceDescriptor>&, const NetworkSetup&)> action);
    NetworkSetup readSetup() const;

    std::unique_ptr<Ui_NetworkConfigDialog> ui_;
    PauseUpdates pauseUpdates_;
    std::shared_ptr<NetworkConfigDialogs> dialogs_;
    QFutureWatcher<void> watcher_;
    std::weak_ptr<kestrel::core::DeviceDescriptor> descriptor_;
    QString key_;
    bool forceAllowed_ = false;
    bool writeAllowed_ = false;
    bool hideWhenJobDone_ = false;
    bool waitCursor_ = false;
    std::uint32_t interfaceIp_ = 0;  // refused as the device's address
    std::uint32_t interfaceMask_ = 0;
    std::vector<std::uint32_t> otherDeviceIps_;  // refused as the device's address
};
