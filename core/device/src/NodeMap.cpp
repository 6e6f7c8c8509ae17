/*
 * Wraps a kestrel node map with background polling and, for remote devices, an event listener that
 * writes incoming events to the journal and then updates the map's event nodes. Polling runs in
 * the poller's task and events arrive on the listener's thread, both working on the same nodeMap_.
 * Call setPollingTitle() before startPolling(), since the poller copies the title when it is made.
 */
#include "liblumeyard/NodeMap.h"

#include <QString>
#include <stdexcept>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/EventListener.h"
#include "liblumeyard/NodeMapPoller.h"

namespace liblumeyard {

namespace {

constexpr int32_t kRemoteDeviceEvent = 4;

void log(const std::string& message, const std::string& title, crumbix::log::Level level)
{
    crumbix::log::Journal::Instance().Log(message, title, "", "", level, 0);
}

// The last byte is the most significant: {0x34, 0x12} with width 2 gives 0x12, then 0x1234. The
// caller has to check that offset + width lies within the bytes.
uint64_t littleEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

// Here the first byte is the most significant: {0x12, 0x34} gives 0x1234.
uint64_t bigEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

}  // namespace

NodeMap::NodeMap(std::shared_ptr<kestrel::core::NodeMap> nodeMap, QObject* parent)
    : QObject(parent), nodeMap_(std::move(nodeMap))
{
}

NodeMap::~NodeMap()
{
    name_.clear();
    // The listener's callback uses this object through a raw pointer, so its thread must be joined
    // before the members go.
    eventListener_.reset();
    poller_.reset();
}

void NodeMap::startPolling(uint32_t milliseconds)
{
    // A second call keeps the running poller with its first interval; stopPolling() has to come
    // first to change it.
    if (poller_) {
        return;
    }
    poller_ =
        std::make_unique<kestrel_common::NodeMapPoller>(nodeMap_, static_cast<int64_t>(milliseconds), pollingTitle_);
}

void NodeMap::stopPolling()
{
    poller_.reset();
}

bool NodeMap::hasPoller() const
{
    return poller_ != nullptr;
}

void NodeMap::setPollingTitle(const std::string& title)
{
    pollingTitle_ = title;
}

std::shared_ptr<kestrel::core::nodes::Node> NodeMap::findNode(const std::string& name)
{
    return nodeMap_->LookupNode(name);
}

const std::shared_ptr<kestrel::core::NodeMap>& NodeMap::nodeMap() const
{
    return nodeMap_;
}

QString NodeMap::name() const
{
    return name_;
}

// Standard exceptions are logged and turned into false, so the node map stays usable without
// events. A missing feature counts as Info, other errors as Error. An earlier listener stays in
// place when setting up the new one fails.
bool NodeMap::enableRemoteDeviceEvents(const std::shared_ptr<kestrel::core::EventSupportingModule>& module)
{
    try {
        const auto device = std::dynamic_pointer_cast<kestrel::core::Device>(module);
        if (!device) {
            throw std::runtime_error("Module is not a Device");
        }
        name_ = QString::fromStdString("[" + deviceSerialNumberOrNa(device) + "]");
        auto controller = device->EnableEvents(kRemoteDeviceEvent);
        const std::string tlType = device->TLType();
        // The listener's thread keeps its own copy of the title, so a later call cannot race it.
        const std::string title = name_.toStdString();
        auto listener = std::make_unique<kestrel_common::EventListener>(
            std::move(controller),
            [this, tlType, title](std::unique_ptr<kestrel::core::Event>&& event) {
                onRemoteDeviceEvent(std::move(event), tlType, title);
            },
            title);
        // The previous listener, if any, ends here, after the new one is in place.
        std::swap(eventListener_, listener);
        return true;
    } catch (const kestrel::core::NotAvailableException&) {
        log("Device doesn't support RemoteDevice events.", name_.toStdString(), crumbix::log::Level::Info);
    } catch (const kestrel::core::NotImplementedException&) {
        log("Transport layer doesn't support RemoteDevice events.", name_.toStdString(), crumbix::log::Level::Info);
    } catch (const std::exception& e) {
        log(std::string("Error while registering RemoteDevice event: ") + e.what(), "", crumbix::log::Level::Error);
    }
    return false;
}

// Splits the payload by transport type. "U3V" has a 12-byte header with a little-endian timestamp
// in bytes 4 to 11; "GEV" has a 16-byte header with a big-endian frame ID in bytes 6 and 7 and the
// timestamp in bytes 8 to 15. What follows is data, and may be empty. For other types the fields
// keep their defaults.
RemoteDeviceEventFields NodeMap::parseRemoteDeviceEvent(const std::string& tlType, const std::vector<uint8_t>& payload)
{
    RemoteDeviceEventFields fields;
    size_t dataOffset = 0;
    if (tlType == "U3V") {
        dataOffset = 12;
        if (payload.size() < dataOffset) {
            fields.complete = false;
            return fields;
        }
        fields.timeStamp = littleEndian(payload, 4, 8);
    } else if (tlType == "GEV") {
        dataOffset = 16;
        if (payload.size() < dataOffset) {
            fields.complete = false;
            return fields;
        }
        fields.frameId = static_cast<uint16_t>(bigEndian(payload, 6, 2));
        fields.timeStamp = bigEndian(payload, 8, 8);
    } else {
        return fields;
    }
    fields.data.assign(payload.begin() + static_cast<std::ptrdiff_t>(dataOffset), payload.end());
    return fields;
}

std::string NodeMap::remoteDeviceEventMessage(uint64_t eventId, const RemoteDeviceEventFields& fields)
{
    // Padded to four hex digits, so an ID of 0x1f shows as 0x001f.
    QString message = QStringLiteral("ID: 0x%1").arg(eventId, 4, 16, QLatin1Char('0'));
    if (!fields.complete) {
        return message.toStdString() + " (Payload shorter than its header)";
    }
    // Zero is taken as "not given", as for a type without a frame ID.
    if (fields.frameId != 0) {
        message += QStringLiteral(" FrameID: %1").arg(fields.frameId);
    }
    if (fields.timeStamp != 0) {
        message += QStringLiteral(" TimeStamp: %1").arg(fields.timeStamp);
    }
    if (!fields.data.empty()) {
        message += QStringLiteral(" Data: 0x");
        // At most four bytes are shown: the two bytes 0x0a and 0xff give "Data: 0x0AFF
        // (Data-Length: 2)".
        for (size_t i = 0; i < fields.data.size() && i < 4; ++i) {
            message += QStringLiteral("%1").arg(static_cast<uint>(fields.data[i]), 2, 16, QLatin1Char('0')).toUpper();
        }
        if (fields.data.size() >= 4) {
            message += QStringLiteral("...");
        }
        message += QStringLiteral(" (Data-Length: %1)").arg(fields.data.size());
    }
    return message.toStdString();
}

void NodeMap::onRemoteDeviceEvent(std::unique_ptr<kestrel::core::Event>&& event, const std::string& tlType,
                                  const std::string& title)
{
    if (!event) {
        throw kestrel::core::InvalidArgumentException("The given event is a nullptr!");
    }
    // Logged first, so the message does not depend on what UpdateEventNodes() leaves of the event.
    logRemoteDeviceEvent(*event, tlType, title);
    nodeMap_->UpdateEventNodes(event);
}

void NodeMap::logRemoteDeviceEvent(kestrel::core::Event& event, const std::string& tlType,
                                   const std::string& title) const
{
    const auto fields = parseRemoteDeviceEvent(tlType, event.Data());
    log(remoteDeviceEventMessage(event.ID(), fields), "[" + title + "] RemoteDeviceEvent received.",
        crumbix::log::Level::RemoteDeviceEvent);
}

}  // namespace liblumeyard
