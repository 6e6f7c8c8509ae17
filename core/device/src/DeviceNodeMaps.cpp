/*
 * Builds the node maps of one opened device and keeps them polled. The system and interface maps
 * come from the shared DriversNodeMaps, already polling, while the device, remote-device and
 * stream maps are made and started here. The destructor lets go of them in the reverse order, so
 * the maps of the inner modules go before those of their parents.
 */
#include "liblumeyard/DeviceNodeMaps.h"

#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/System.h"
#include "liblumeyard/DriversNodeMaps.h"
#include "liblumeyard/NodeMap.h"
#include "liblumeyard/NodeMapCreator.h"

namespace liblumeyard {

namespace {

constexpr uint32_t kPollingIntervalMs = 200;

}  // namespace

DeviceNodeMaps::DeviceNodeMaps(const std::shared_ptr<kestrel::core::Device>& device,
                               const std::vector<std::shared_ptr<kestrel::core::DataStream>>& dataStreams,
                               const std::string& remoteDeviceDescriptionFile,
                               const std::shared_ptr<DriversNodeMaps>& driversNodeMaps, QObject* parent)
    : QObject(parent)
{
    const NodeMapCreator creator(device);

    systemNodeMap_ = driversNodeMaps->systemNodeMap(device->ParentInterface()->ParentSystem(), creator);
    interfaceNodeMap_ = driversNodeMaps->interfaceNodeMap(device->ParentInterface(), creator);

    deviceNodeMap_ = creator.createDeviceNodeMap(device, {});
    deviceNodeMap_->startPolling(kPollingIntervalMs);

    device->EnsureInitialized();
    remoteDeviceNodeMap_ = creator.createRemoteDeviceNodeMap(device->RemoteDevice(), remoteDeviceDescriptionFile);
    remoteDeviceNodeMap_->startPolling(kPollingIntervalMs);
    // The result is not checked: a camera without remote-device events gets a log entry and still
    // keeps its node maps.
    remoteDeviceNodeMap_->enableRemoteDeviceEvents(device);

    for (const auto& dataStream : dataStreams) {
        auto nodeMap = creator.createDataStreamNodeMap(dataStream, {});
        nodeMap->startPolling(kPollingIntervalMs);
        dataStreamNodeMaps_.push_back(std::move(nodeMap));
    }
}

DeviceNodeMaps::~DeviceNodeMaps()
{
    dataStreamNodeMaps_.clear();
    remoteDeviceNodeMap_.reset();
    deviceNodeMap_.reset();
    // This drops one share; the map and its polling go on while another device holds it.
    interfaceNodeMap_.reset();
    systemNodeMap_.reset();
}

}  // namespace liblumeyard
