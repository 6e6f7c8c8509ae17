// One opened camera: the SDK device opened with an access type, all its data streams and
// its node maps. Closing happens when the last holder lets go.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::core {
class DataStream;
class Device;
class DeviceDescriptor;
}  // namespace kestrel::core

namespace liblumeyard {

class DeviceNodeMaps;
class DriversNodeMaps;

class Device : public QObject {
    Q_OBJECT
public:
    // accessType is the GenTL device access flag, passed to the SDK unchanged. Without a
    // descriptor throws std::invalid_argument "Device not found or not accessible.";
    // SDK failures pass through.
    Device(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor, int accessType,
           const std::string& remoteDeviceDescriptionFile, const std::shared_ptr<DriversNodeMaps>& driversNodeMaps,
           QObject* parent = nullptr);
    // Node maps first (their pollers and listener end), then streams, then the device.
    ~Device() override;

    std::string key() const { return key_; }
    std::shared_ptr<kestrel::core::Device> sdkDevice() const { return sdkDevice_; }
    std::vector<std::shared_ptr<kestrel::core::DataStream>> dataStreams() const { return dataStreams_; }
    std::shared_ptr<DeviceNodeMaps> nodeMaps() const { return nodeMaps_; }

    bool isDisconnected() const { return disconnected_; }
    // Once true, true for the life of the object.
    bool isReconnected() const { return reconnected_; }

public slots:
    void onConnectionStatusChanged(bool connected);

private:
    std::string key_;
    std::shared_ptr<kestrel::core::Device> sdkDevice_;
    std::vector<std::shared_ptr<kestrel::core::DataStream>> dataStreams_;
    std::shared_ptr<DeviceNodeMaps> nodeMaps_;
    std::atomic<bool> disconnected_{false};
    std::atomic<bool> reconnected_{false};
};

}  // namespace liblumeyard
