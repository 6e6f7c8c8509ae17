// Keeps an open camera streaming across a brief loss of its connection: while the
// transport layer's "customReconnectEnable" is true it listens for the producer's
// reconnect events, restarts the camera's acquisition when the device is back and tells
// the registered callbacks whether the device is connected.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "kestrel/kestrel.h"

namespace kestrel::core {
class Device;
class Event;
class EventController;
class NodeMap;
namespace nodes {
class BooleanNode;
class Node;
}  // namespace nodes
}  // namespace kestrel::core

namespace kestrel_common {

class ReconnectHandler {
public:
    // The producer's reconnect event type.
    static constexpr std::int32_t kReconnectEventType = 1000;

    // `isAcquiring` tells whether the host's stream grabs; "AcquisitionStart" is sent after a
    // reconnect only then. Without it the camera is never restarted.
    explicit ReconnectHandler(std::shared_ptr<kestrel::core::Device> device, std::function<bool()> isAcquiring = {});
    ~ReconnectHandler();
    ReconnectHandler(const ReconnectHandler&) = delete;
    ReconnectHandler& operator=(const ReconnectHandler&) = delete;

    // Safe while the event task runs; callbacks run on the event task's thread.
    void RegisterCallback(std::function<void(bool connected)> callback);
    // Told before the others, which may wait for a job: for what only follows the link's state.
    void RegisterCallbackFirst(std::function<void(bool connected)> callback);

    // Starts or stops listening to match the feature's value.
    void applyReconnectEnable(const std::shared_ptr<kestrel::core::nodes::Node>& node);
    // The feature's change report comes later, on the node map's own thread. A writer of
    // "customReconnectEnable" calls ListenAhead before it writes true, so that a link lost
    // as soon as the new value shows is heard, and FollowReconnectEnable once the write is
    // done, which matches listening to the value the node took (also after a refused write).
    // Neither does anything for a handler without the feature; failures are reported.
    void ListenAhead();
    void FollowReconnectEnable();
    // Handles one reconnect event; failures of the restart are reported, the callbacks
    // still hear about the event.
    void reconnectHandler(kestrel::core::Event& event);

    bool IsListening() const;

private:
    struct Gate;

    void startEventTask();
    void stopEventTask();
    void eventLoop(kestrel::core::EventController& controller);
    void restartAcquisition();
    void notify(bool connected);
    void unregisterEnableCallback() noexcept;
    std::shared_ptr<kestrel::core::nodes::BooleanNode> enableNode() const;
    bool backOff(unsigned failures);

    std::shared_ptr<kestrel::core::Device> device_;
    std::shared_ptr<kestrel::core::NodeMap> remoteNodeMap_;
    std::unique_ptr<kestrel::core::EventController> eventController_;
    std::future<void> eventTask_;
    std::atomic<bool> stop_{false};
    std::mutex callbacksMutex_;
    std::vector<std::function<void(bool)>> callbacks_;
    KESTREL_CALLBACK_HANDLE enableCallbackHandle_ = 0;
    std::function<bool()> isAcquiring_;
    // Serialises start and stop of the event task and keeps the enable callback from
    // reaching a handler that is being destroyed.
    std::shared_ptr<Gate> gate_;
    std::mutex backOffMutex_;
    std::condition_variable backOffWake_;
    std::atomic<bool> listening_{false};
};

}  // namespace kestrel_common
