// Keeps the module tree current: full rescans and light access-status refreshes, each run on
// the global thread pool and reported as JSON on dataChanged.
#pragma once

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrel::core {
class Device;
class DeviceDescriptor;
class Interface;
class System;
}  // namespace kestrel::core

namespace liblumeyard {
class CameraManager;
class Device;
class DeviceManager;
}  // namespace liblumeyard

class ModuleUpdater : public QObject {
    Q_OBJECT
public:
    ModuleUpdater(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QObject* parent);
    // A running job finishes first.
    ~ModuleUpdater() override;

    // A request while a job of its kind runs is served once, with the stored time-out, when it ends.
    void startUpdate(std::uint64_t timeoutMs);
    void startDeviceAccessStatusUpdate();
    void setAutoUpdate(bool on);
    void setInterval(int milliseconds);
    void setUpdateTimeout(std::uint64_t milliseconds);
    // Waits for a running job; callable from any thread.
    void setPaused(bool paused);

    bool isAutoUpdating() const { return timer_.isActive(); }

signals:
    // From a pool thread: either {"modules": ...} or {"deviceAccessStatus": [...]}.
    void dataChanged(QJsonObject json);

private slots:
    void onUpdateFinished();
    void onUpdateDeviceAccessStatusFinished();

private:
    bool update(std::uint64_t timeoutMs);
    void updateDeviceAccessStatus();

    QJsonObject modulesToJson() const;
    QJsonObject deviceAccessStatusToJson() const;
    void appendTransportLayer(QJsonArray& tls, const std::shared_ptr<kestrel::core::System>& system) const;
    void appendInterface(QJsonArray& ifcs, const std::shared_ptr<kestrel::core::Interface>& interface) const;
    void appendDeviceDescriptor(QJsonArray& devs,
                                const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) const;
    void appendDevice(QJsonArray& devs, const std::shared_ptr<liblumeyard::Device>& device) const;
    template <class SdkDevice>
    QJsonObject deviceEntry(const std::shared_ptr<SdkDevice>& device, const std::string& serialNumber) const;
    QJsonObject accessStatusEntry(const std::string& key, int accessStatus) const;
    template <class SdkDevice>
    void insertGevDeviceInfo(QJsonObject& entry, const std::shared_ptr<SdkDevice>& device) const;

    liblumeyard::DeviceManager& devices() const;

    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    QTimer timer_;
    QFutureWatcher<bool> updateWatcher_;
    QFutureWatcher<void> accessStatusWatcher_;
    bool updatePending_ = false;
    bool accessStatusPending_ = false;
    int interval_ = 1000;
    std::uint64_t updateTimeoutMs_ = 500;
    bool paused_ = false;
    std::mutex mutex_;
};
