/*
 * Opens one camera through its SDK descriptor, then its data streams, then the node maps built on
 * both, and on destruction lets them go in the reverse order.
 */
#include "liblumeyard/Device.h"

#include <stdexcept>

#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "liblumeyard/DeviceNodeMaps.h"

namespace liblumeyard {

Device::Device(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor, int accessType,
               const std::string& remoteDeviceDescriptionFile, const std::shared_ptr<DriversNodeMaps>& driversNodeMaps,
               QObject* parent)
    : QObject(parent)
{
    // DeviceManager passes an empty descriptor for a key it cannot find; its openDevice catches
    // this exception and journals the text.
    if (!descriptor) {
        throw std::invalid_argument("Device not found or not accessible.");
    }
    key_ = descriptor->Key();
    sdkDevice_ = descriptor->OpenDevice(static_cast<kestrel::core::DeviceAccessType>(accessType));
    sdkDevice_->EnsureInitialized();
    for (const auto& streamDescriptor : sdkDevice_->DataStreams()) {
        dataStreams_.push_back(streamDescriptor->OpenDataStream());
    }
    nodeMaps_ =
        std::make_shared<DeviceNodeMaps>(sdkDevice_, dataStreams_, remoteDeviceDescriptionFile, driversNodeMaps);
}

Device::~Device()
{
    // Pollers and the event listener end before the streams and the device they use close.
    nodeMaps_.reset();
    dataStreams_.clear();
    sdkDevice_.reset();
}

void Device::onConnectionStatusChanged(bool connected)
{
    // Only a true that follows a false counts as a reconnection. Nothing here clears reconnected_,
    // so it outlasts later losses.
    if (disconnected_ && connected) {
        reconnected_ = true;
    }
    disconnected_ = !connected;
}

}  // namespace liblumeyard
