// The camera model's view of device discovery and the owner of the opened devices.
#pragma once

#include <QMap>
#include <QMetaType>
#include <mutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/CallbackRegistry.h"

namespace kestrel::core {
class DeviceDescriptor;
class DeviceManager;
class Interface;
class System;
}  // namespace kestrel::core

namespace liblumeyard {

class Device;
class DriversNodeMaps;

class DeviceManager : public QObject {
    Q_OBJECT
public:
    // Shares the objects; holding it keeps them alive.
    struct ModuleSnapshot {
        std::vector<std::shared_ptr<kestrel::core::System>> systems;
        std::vector<std::shared_ptr<kestrel::core::Interface>> interfaces;
        std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> deviceDescriptors;
        // In ascending key order.
        std::vector<std::shared_ptr<Device>> openDevices;
    };

    // Throws kestrel::core::NotInitializedException while the SDK is not initialised.
    DeviceManager();
    // No discovery callback runs after it has returned.
    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Rescans with both SDK time-outs set to timeoutMs; true when anything was found or
    // lost. Scan failures are journaled and do not end the update.
    bool update(uint64_t timeoutMs);
    ModuleSnapshot snapshot() const;

    // False after any failure, which is journaled; replaces an entry of the same key.
    bool openDevice(const QString& key, int accessType, const std::string& remoteDeviceDescriptionFile);
    // Emits deviceClosed when the key was open; a key that is not open changes nothing.
    void closeDevice(const QString& key);
    std::shared_ptr<Device> device(const QString& key) const;
    bool isOpen(const QString& key) const;
    std::shared_ptr<kestrel::core::DeviceDescriptor> findDeviceDescriptor(const QString& key) const;

signals:
    // Emitted on the thread that runs update(), once the device list shows the change.
    void deviceFound(std::shared_ptr<kestrel::core::DeviceDescriptor> foundDevice);
    void deviceLost(QString lostDeviceKey);
    void deviceClosed(QString key);

private:
    void unregisterCallbacks(kestrel::core::DeviceManager& manager);

    std::shared_ptr<DriversNodeMaps> driversNodeMaps_;
    // Opened on the GUI thread, closed and read on pool threads (a std::mutex, so that
    // ThreadSanitizer sees the exclusion).
    mutable std::mutex openDevicesMutex_;
    QMap<QString, std::shared_ptr<Device>> openDevices_;
    std::atomic<bool> changed_{false};
    kestrel::core::CallbackHandle systemFoundHandle_ = 0;
    kestrel::core::CallbackHandle interfaceFoundHandle_ = 0;
    kestrel::core::CallbackHandle interfaceLostHandle_ = 0;
    kestrel::core::CallbackHandle deviceFoundHandle_ = 0;
    kestrel::core::CallbackHandle deviceLostHandle_ = 0;
};

}  // namespace liblumeyard

Q_DECLARE_METATYPE(std::shared_ptr<kestrel::core::DeviceDescriptor>)
