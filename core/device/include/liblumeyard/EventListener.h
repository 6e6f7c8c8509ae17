// One thread that waits on one event controller and hands every event to a callback,
// until it is shut down or a failure ends it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestrel::core {
class Event;
class EventController;
}  // namespace kestrel::core

namespace kestrel_common {

class EventListener {
public:
    // May take the event over; an exception ends the listener.
    using Callback = std::function<void(std::unique_ptr<kestrel::core::Event>&&)>;

    // Starts the thread at once; an empty controller throws std::runtime_error
    // "Invalid eventController (nullptr)". When the thread ends for any reason but a
    // shutdown, one journal line titled `logTitle` says why.
    EventListener(std::unique_ptr<kestrel::core::EventController> controller, Callback callback,
                  std::string logTitle = {});
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Ends a pending wait and joins the thread; must not run on the listener's thread.
    void Shutdown();

private:
    void Listen();

    std::unique_ptr<kestrel::core::EventController> controller_;
    std::atomic<bool> stop_{false};
    Callback callback_;
    std::string logTitle_;
    std::thread thread_;
};

}  // namespace kestrel_common
