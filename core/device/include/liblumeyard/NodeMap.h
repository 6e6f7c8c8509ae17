// The camera model's wrapper of one SDK node map: its poller and, for a remote device,
// the listener that turns the camera's events into journal lines and event-node values.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::core {
class Event;
class EventSupportingModule;
class NodeMap;
namespace nodes {
class Node;
}
}  // namespace kestrel::core

namespace kestrel_common {
class EventListener;
class NodeMapPoller;
}  // namespace kestrel_common

namespace liblumeyard {

// The transport layer's header fields of one remote-device event payload.
struct RemoteDeviceEventFields {
    uint16_t frameId = 0;
    uint64_t timeStamp = 0;
    std::vector<uint8_t> data;
    // False when the payload is shorter than its transport layer's header.
    bool complete = true;
};

class NodeMap : public QObject {
    Q_OBJECT
public:
    explicit NodeMap(std::shared_ptr<kestrel::core::NodeMap> nodeMap, QObject* parent = nullptr);
    // Shuts the event listener down, then stops the poller.
    ~NodeMap() override;

    // Does nothing while a poller exists, whatever the interval.
    void startPolling(uint32_t milliseconds);
    void stopPolling();
    bool hasPoller() const;
    // Title of the journal line a failing poll writes; taken by the next start.
    void setPollingTitle(const std::string& title);

    // NotFoundException for a name the node map does not have.
    std::shared_ptr<kestrel::core::nodes::Node> findNode(const std::string& name);
    const std::shared_ptr<kestrel::core::NodeMap>& nodeMap() const;

    // Switches remote-device events on at the device and starts listening; false after
    // a failure, which is journaled. Never throws.
    bool enableRemoteDeviceEvents(const std::shared_ptr<kestrel::core::EventSupportingModule>& device);

    // "[" + serial number + "]" once events are enabled; the title of this map's lines.
    QString name() const;

    // Decodes the header by transport-layer type ("U3V", "GEV"; any other decodes nothing).
    static RemoteDeviceEventFields parseRemoteDeviceEvent(const std::string& tlType,
                                                          const std::vector<uint8_t>& payload);
    // The journal message of one event.
    static std::string remoteDeviceEventMessage(uint64_t eventId, const RemoteDeviceEventFields& fields);

private:
    void onRemoteDeviceEvent(std::unique_ptr<kestrel::core::Event>&& event, const std::string& tlType,
                             const std::string& title);
    void logRemoteDeviceEvent(kestrel::core::Event& event, const std::string& tlType, const std::string& title) const;

    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::unique_ptr<kestrel_common::NodeMapPoller> poller_;
    std::unique_ptr<kestrel_common::EventListener> eventListener_;
    std::string pollingTitle_;
    QString name_;
};

}  // namespace liblumeyard
