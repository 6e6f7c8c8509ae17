/*
 * Listens for a device's reconnect events on a task of its own, restarts a running acquisition
 * when the connection returns, and tells the registered callbacks about each change. A boolean
 * node in the system's node map switches the listening on and off, through a change callback or
 * when FollowReconnectEnable reads it again. Starting and stopping the task happen under the
 * gate's mutex, which also keeps a late node callback from reaching a destroyed handler.
 * Registered callbacks run on the event task, so they must not call anything that takes the gate:
 * a stop holds it while waiting for that task.
 */
#include "liblumeyard/ReconnectHandler.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "crumbix/ExceptionModule.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/System.h"
#include "kestrel_common/DebugStream.h"
#include "ReportCaught.h"

namespace kestrel_common {

namespace {

constexpr const char* kEnableName = "customReconnectEnable";
constexpr std::uint64_t kReconnectCommandTimeoutMs = 500;

std::shared_ptr<kestrel::core::NodeMap> SystemNodeMap(const kestrel::core::Device& device)
{
    return device.ParentInterface()->ParentSystem()->NodeMaps().at(0);
}

}  // namespace

// Shared by the handler and the node callback. The callback holds it weakly and checks the pointer
// under the mutex; null means that the handler is going away or that the system has no enable
// node.
struct ReconnectHandler::Gate {
    std::mutex mutex;
    ReconnectHandler* handler = nullptr;
};

ReconnectHandler::ReconnectHandler(std::shared_ptr<kestrel::core::Device> device, std::function<bool()> isAcquiring)
    : device_(std::move(device)), isAcquiring_(std::move(isAcquiring)), gate_(std::make_shared<Gate>())
{
    remoteNodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
    std::shared_ptr<kestrel::core::nodes::BooleanNode> enable;
    try {
        enable = enableNode();
    } catch (const kestrel::core::NotFoundException&) {
        // The gate's handler stays null here, which turns ListenAhead and FollowReconnectEnable
        // into no-ops.
        return;
    }
    // Set before registering, because the callback may fire as soon as it is known to the node.
    gate_->handler = this;
    std::weak_ptr<Gate> gate = gate_;
    enableCallbackHandle_ =
        enable->RegisterChangedCallback([gate](const std::shared_ptr<kestrel::core::nodes::Node>& node) {
            const auto held = gate.lock();
            if (!held) {
                return;
            }
            std::lock_guard<std::mutex> lock(held->mutex);
            if (held->handler != nullptr) {
                held->handler->applyReconnectEnable(node);
            }
        });
    // The callback covers later changes; the node's present value is applied here, under the lock
    // that applyReconnectEnable and the start and stop functions rely on.
    std::lock_guard<std::mutex> lock(gate_->mutex);
    applyReconnectEnable(enable);
}

ReconnectHandler::~ReconnectHandler()
{
    // Done before the gate is locked, since a callback already running may be holding it. One that
    // arrives later finds the null handler and returns.
    unregisterEnableCallback();
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->handler = nullptr;
    try {
        stopEventTask();
    } catch (...) {
        detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::~ReconnectHandler", __LINE__);
    }
}

std::shared_ptr<kestrel::core::nodes::BooleanNode> ReconnectHandler::enableNode() const
{
    return SystemNodeMap(*device_)->LookupNode<kestrel::core::nodes::BooleanNode>(kEnableName);
}

void ReconnectHandler::unregisterEnableCallback() noexcept
{
    // Zero means nothing is registered, as when the constructor found no enable node.
    if (enableCallbackHandle_ == 0) {
        return;
    }
    try {
        enableNode()->UnregisterChangedCallback(enableCallbackHandle_);
    } catch (...) {
        // The interface or the system is gone, and the node map holding the callback with it.
    }
    enableCallbackHandle_ = 0;
}

void ReconnectHandler::RegisterCallback(std::function<void(bool connected)> callback)
{
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    callbacks_.push_back(std::move(callback));
}

void ReconnectHandler::RegisterCallbackFirst(std::function<void(bool connected)> callback)
{
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    // Goes ahead of everything registered so far, so of two such calls the later one runs first.
    callbacks_.insert(callbacks_.begin(), std::move(callback));
}

void ReconnectHandler::applyReconnectEnable(const std::shared_ptr<kestrel::core::nodes::Node>& node)
{
    using kestrel::core::nodes::NodeAccessStatus;
    const auto access = node->AccessStatus();
    // An unreadable node says nothing about the wanted state, so the task is left as it is.
    if (access != NodeAccessStatus::ReadOnly && access != NodeAccessStatus::ReadWrite) {
        return;
    }
    const auto boolean = std::dynamic_pointer_cast<kestrel::core::nodes::BooleanNode>(node);
    if (!boolean) {
        return;
    }
    if (boolean->Value()) {
        startEventTask();
    } else {
        stopEventTask();
    }
}

// Starts listening whatever the enable node says; a later FollowReconnectEnable stops the task
// again if the node reads false.
void ReconnectHandler::ListenAhead()
{
    std::lock_guard<std::mutex> lock(gate_->mutex);
    if (gate_->handler == nullptr) {
        return;
    }
    try {
        startEventTask();
    } catch (...) {
        detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::ListenAhead", __LINE__);
    }
}

void ReconnectHandler::FollowReconnectEnable()
{
    std::lock_guard<std::mutex> lock(gate_->mutex);
    if (gate_->handler == nullptr) {
        return;
    }
    try {
        applyReconnectEnable(enableNode());
    } catch (...) {
        detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::FollowReconnectEnable", __LINE__);
    }
}

bool ReconnectHandler::IsListening() const
{
    return listening_;
}

void ReconnectHandler::startEventTask()
{
    // The controller doubles as the mark of a running task, which makes repeated starts harmless.
    if (eventController_) {
        return;
    }
    eventController_ = device_->EnableEvents(kReconnectEventType);
    // Must be cleared before the launch, or the new loop would see the previous stop and end at
    // once.
    stop_ = false;
    listening_ = true;
    auto* controller = eventController_.get();
    eventTask_ = std::async(std::launch::async, [this, controller] { eventLoop(*controller); });
}

void ReconnectHandler::stopEventTask()
{
    if (!eventController_) {
        return;
    }
    {
        // Setting the flag under the mutex closes the gap between backOff testing it and going to
        // sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(backOffMutex_);
        stop_ = true;
    }
    backOffWake_.notify_all();
    try {
        // The loop waits for events without a time limit, so the flag alone would not wake it.
        eventController_->KillWait();
    } catch (...) {
        detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::stopEventTask", __LINE__);
    }
    // The loop uses the controller through a plain reference, so it has to finish before the
    // controller is released.
    if (eventTask_.valid()) {
        eventTask_.wait();
    }
    eventTask_ = {};
    eventController_.reset();
    listening_ = false;
}

// Returns false when a stop cut the pause short. The pause doubles from 10 ms at the first failure
// to 160 ms at the fifth, then stays at 200 ms; limiting the shift to 6 keeps it from overflowing
// on long outages.
bool ReconnectHandler::backOff(unsigned failures)
{
    // A lost device fails every wait at once; pausing keeps the loop from spinning.
    const auto pause = std::chrono::milliseconds(std::min(200u, 5u << std::min(failures, 6u)));
    std::unique_lock<std::mutex> lock(backOffMutex_);
    return !backOffWake_.wait_for(lock, pause, [this] { return stop_.load(); });
}

void ReconnectHandler::eventLoop(kestrel::core::EventController& controller)
{
    unsigned failures = 0;
    while (!stop_) {
        try {
            auto event = controller.WaitForEvent(KESTREL_INFINITE);
            failures = 0;
            reconnectHandler(*event);
            continue;
        } catch (const kestrel::core::AbortedException&) {
            // An abort that no stop asked for is treated like any other failure and backs off.
            if (stop_) {
                break;
            }
        } catch (...) {
            detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::eventLoop", __LINE__);
        }
        if (!backOff(++failures)) {
            break;
        }
    }
}

void ReconnectHandler::reconnectHandler(kestrel::core::Event& event)
{
    const std::vector<std::uint8_t> data = event.RawData();
    // Eight bytes of stamp and a 16-bit state at offset 8 make ten; shorter events are dropped.
    if (data.size() < 10) {
        return;
    }
    std::uint64_t stamp = 0;
    std::memcpy(&stamp, data.data(), sizeof stamp);
    if (stamp == 0) {
        return;
    }
    std::uint16_t state = 0;
    std::memcpy(&state, data.data() + 8, sizeof state);
    const bool connected = state == 1;
    if (connected) {
        // A failed restart is only reported, so the callbacks still learn that the device is back.
        try {
            restartAcquisition();
        } catch (...) {
            detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::reconnectHandler", __LINE__);
        }
    }
    notify(connected);
}

void ReconnectHandler::restartAcquisition()
{
    // A camera the user had stopped must not start streaming on its own after a glitch.
    if (!isAcquiring_ || !isAcquiring_()) {
        return;
    }
    auto start = remoteNodeMap_->LookupNode<kestrel::core::nodes::CommandNode>("AcquisitionStart");
    start->Execute();
    // The limit matters because this runs on the event task, whose end stopEventTask waits for.
    start->WaitUntilDone(kReconnectCommandTimeoutMs);
}

void ReconnectHandler::notify(bool connected)
{
    std::vector<std::function<void(bool)>> callbacks;
    {
        // Calling from a copy leaves the mutex free, so a callback may register another one; that
        // one first runs at the next event.
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) {
        try {
            callback(connected);
        } catch (...) {
            DebugStream(crumbix::ModuleTraits<Modules::Device>::kChannel)
                << "ReconnectHandler: triggering callback failed! ";
            detail::ReportCaught<Modules::Device>("kestrel_common::ReconnectHandler::notify", __LINE__);
        }
    }
}

}  // namespace kestrel_common
