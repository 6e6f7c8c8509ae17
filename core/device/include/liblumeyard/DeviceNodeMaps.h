// The five kinds of node map of one opened device, each polled every 200 ms; the
// remote-device map also receives the camera's events.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::core {
class DataStream;
class Device;
}  // namespace kestrel::core

namespace liblumeyard {

class DriversNodeMaps;
class NodeMap;

class DeviceNodeMaps : public QObject {
    Q_OBJECT
public:
    DeviceNodeMaps(const std::shared_ptr<kestrel::core::Device>& device,
                   const std::vector<std::shared_ptr<kestrel::core::DataStream>>& dataStreams,
                   const std::string& remoteDeviceDescriptionFile,
                   const std::shared_ptr<DriversNodeMaps>& driversNodeMaps, QObject* parent = nullptr);
    // Data-stream maps first, then remote device, device, interface and system.
    ~DeviceNodeMaps() override;

    std::shared_ptr<NodeMap> systemNodeMap() const { return systemNodeMap_; }
    std::shared_ptr<NodeMap> interfaceNodeMap() const { return interfaceNodeMap_; }
    std::shared_ptr<NodeMap> deviceNodeMap() const { return deviceNodeMap_; }
    std::shared_ptr<NodeMap> remoteDeviceNodeMap() const { return remoteDeviceNodeMap_; }
    // In the order of the device's data streams.
    const std::vector<std::shared_ptr<NodeMap>>& dataStreamNodeMaps() const { return dataStreamNodeMaps_; }

private:
    std::shared_ptr<NodeMap> systemNodeMap_;
    std::shared_ptr<NodeMap> interfaceNodeMap_;
    std::shared_ptr<NodeMap> deviceNodeMap_;
    std::shared_ptr<NodeMap> remoteDeviceNodeMap_;
    std::vector<std::shared_ptr<NodeMap>> dataStreamNodeMaps_;
};

}  // namespace liblumeyard
