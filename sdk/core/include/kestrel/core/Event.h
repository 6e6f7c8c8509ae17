// Events of one type switched on at a module, and the events received through them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrel/kestrel.h"

namespace kestrel::core {

class Event;

// Destroy it only after no thread waits on it any more.
class EventController {
public:
    explicit EventController(KESTREL_EVENT_CONTROLLER handle) noexcept : handle_(handle) {}
    ~EventController();
    EventController(const EventController&) = delete;
    EventController& operator=(const EventController&) = delete;

    // KESTREL_INFINITE waits without limit; AbortedException once killed.
    std::unique_ptr<Event> WaitForEvent(uint64_t timeoutMs);
    // Ends the running wait, or the next one when none runs.
    void KillWait();

private:
    KESTREL_EVENT_CONTROLLER handle_;
};

class Event {
public:
    explicit Event(KESTREL_EVENT handle) noexcept : handle_(handle) {}
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    int32_t Type();
    uint64_t ID();
    // The payload, all its bytes.
    std::vector<uint8_t> Data();
    // The event as the producer delivered it.
    std::vector<uint8_t> RawData();

    KESTREL_EVENT EventHandle() const noexcept { return handle_; }

private:
    KESTREL_EVENT handle_;
};

}  // namespace kestrel::core
