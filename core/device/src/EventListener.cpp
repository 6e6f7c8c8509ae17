/*
 * Runs a thread that waits for events from a controller and hands them to a callback, until
 * Shutdown() or an exception ends it. Shutdown() sets the stop flag, wakes the wait and joins; the
 * destructor calls it, so the callback does not run after the listener is gone.
 */
#include "liblumeyard/EventListener.h"

#include <stdexcept>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/kestrel.h"

namespace kestrel_common {

EventListener::EventListener(std::unique_ptr<kestrel::core::EventController> controller, Callback callback,
                             std::string logTitle)
    : controller_(std::move(controller)), callback_(std::move(callback)), logTitle_(std::move(logTitle))
{
    if (!controller_) {
        throw std::runtime_error("Invalid eventController (nullptr)");
    }
    thread_ = std::thread([this] { Listen(); });
}

EventListener::~EventListener()
{
    Shutdown();
}

void EventListener::Shutdown()
{
    stop_.exchange(true);
    if (!thread_.joinable()) {
        return;
    }
    try {
        controller_->KillWait();
    } catch (const kestrel::core::Exception&) {
        // The thread may have ended already; joining is all that is left.
    }
    // Shutdown() must not be called from the callback, where the thread would be joining itself.
    thread_.join();
}

void EventListener::Listen()
{
    std::string reason;
    try {
        while (!stop_) {
            auto event = controller_->WaitForEvent(KESTREL_INFINITE);
            if (callback_) {
                callback_(std::move(event));
            }
        }
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    // An old value of true means that Shutdown() was already under way, so the exception is no
    // news for the log.
    if (stop_.exchange(true)) {
        return;
    }
    // No event reaches the camera model any more until the device is opened again.
    crumbix::log::Journal::Instance().Log("Event listener ended: " + reason, logTitle_, "", "",
                                          crumbix::log::Level::Warning, 0);
}

}  // namespace kestrel_common
