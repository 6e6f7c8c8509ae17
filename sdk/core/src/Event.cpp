/*
 * Wraps the C event calls in owning objects. A module's EnableEvents yields a controller, whose
 * WaitForEvent yields events that are read through their handle, and each object gives its handle
 * back in its destructor.
 */
#include "kestrel/core/Event.h"

#include "Text.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Module.h"

namespace kestrel::core {

namespace {

// Two calls; every byte is kept, unlike a text.
std::vector<uint8_t> ReadBytes(KESTREL_RETURN_CODE (*get)(KESTREL_EVENT, void*, size_t*), KESTREL_EVENT event)
{
    size_t size = 0;
    CallAndCheckReturnCode([&] { return get(event, nullptr, &size); });
    // The first call, without a buffer, only fetches the size: 16 reported gives 16 zeroed bytes
    // for the second call to fill.
    std::vector<uint8_t> bytes(size, 0);
    CallAndCheckReturnCode([&] { return get(event, bytes.data(), &size); });
    return bytes;
}

}  // namespace

std::unique_ptr<EventController> EventSupportingModule::EnableEvents(int32_t eventType)
{
    const KESTREL_EVENT_SUPPORTING_MODULE module = EventSupportingModuleHandle();
    KESTREL_EVENT_CONTROLLER controller = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_EventSupportingModule_EnableEvents(module, eventType, &controller); });
    return std::make_unique<EventController>(controller);
}

EventController::~EventController()
{
    // Not wrapped in CallAndCheckReturnCode: an exception leaving a destructor would end the
    // process.
    KESTREL_EventController_Destruct(handle_);
}

std::unique_ptr<Event> EventController::WaitForEvent(uint64_t timeoutMs)
{
    KESTREL_EVENT event = nullptr;
    // A failing code throws here, before an Event is made around the null handle.
    CallAndCheckReturnCode([&] { return KESTREL_EventController_WaitForEvent(handle_, timeoutMs, &event); });
    return std::make_unique<Event>(event);
}

void EventController::KillWait()
{
    CallAndCheckReturnCode([&] { return KESTREL_EventController_KillWait(handle_); });
}

Event::~Event()
{
    KESTREL_Event_Destruct(handle_);
}

int32_t Event::Type()
{
    return detail::ReadValue(&KESTREL_Event_GetType, handle_);
}

uint64_t Event::ID()
{
    return detail::ReadValue(&KESTREL_Event_GetID, handle_);
}

std::vector<uint8_t> Event::Data()
{
    // Copied out, so the bytes outlive this event.
    return ReadBytes(&KESTREL_Event_GetData, handle_);
}

std::vector<uint8_t> Event::RawData()
{
    return ReadBytes(&KESTREL_Event_GetRawData, handle_);
}

}  // namespace kestrel::core
