// The exported GenTL functions of the simulated producer: events.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// --- Events ------------------------------------------------------------------------

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    return Run("GCRegisterEvent", true, [&]() -> GC_ERROR {
        if (BadPointer(phEvent))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        // The handle may name a stream or a device. Another kind of port passes this check too,
        // but no branch below serves it, so it ends in GC_ERR_NOT_IMPLEMENTED rather than in a bad
        // handle.
        StreamObj* s = Ds(hEventSrc);
        DeviceObj* d = Dev(hEventSrc);
        if (!s && !d && !PortObject::AnyPort(hEventSrc))
            return BadHandle("event source");
        // A source holds one registration per event type. The second attempt fails and leaves
        // *phEvent unwritten, so the caller has to keep the handle from the first.
        if (FindEvent(hEventSrc, iEventID))
            return Fail(GC_ERR_RESOURCE_IN_USE,
                        "Events of type " + std::to_string(iEventID) + " are already registered");
        auto event = std::make_shared<EventObj>();
        event->type = iEventID;
        event->source = hEventSrc;
        // New-buffer events get no queue of their own: the event shares the stream's core, and the
        // core's output list is the queue. The other accepted types set event->queue instead. The
        // functions below test event->stream to tell the two apart, so exactly one of them must be
        // set.
        if (s && iEventID == EVENT_NEW_BUFFER) {
            event->stream = s->Core();
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            event->stream->eventRegistered = true;
            // EventKill leaves this flag set on the core, which outlives the event. Clearing it
            // keeps a kill meant for an earlier registration from carrying over to this one.
            event->stream->killPending = false;
        } else if (d && iEventID == EVENT_REMOTE_DEVICE && (d->Dev().variants & SIM_VARIANT_NO_REMOTE_EVENTS)) {
            // This test has to stand before the general device branch, which would otherwise
            // accept the type and attach a queue for a device that sends no such events.
            return Fail(GC_ERR_NOT_AVAILABLE, "The device sends no remote-device events");
        } else if (d && (iEventID == EVENT_REMOTE_DEVICE || iEventID == kReconnectEvent)) {
            // The event and the device's link get the same queue object. Remote-device and
            // reconnect events use separate slots of the link, so both can be registered on one
            // device at once.
            event->queue = std::make_shared<EventQueue>();
            auto& link = d->Dev().link;
            if (iEventID == EVENT_REMOTE_DEVICE)
                link->SetRemoteQueue(event->queue);
            else
                link->SetReconnectQueue(event->queue);
        } else {
            return Fail(GC_ERR_NOT_IMPLEMENTED,
                        "Events of type " + std::to_string(iEventID) + " are not sent by this module");
        }
        // Adding comes after the last failure exit, so a refused registration cannot be found by
        // FindEvent and is freed when the lambda returns. The handle is the bare address of the
        // object and owns nothing.
        AddEvent(event);
        *phEvent = event.get();
        return GC_ERR_SUCCESS;
    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    return Run("GCUnregisterEvent", true, [&]() -> GC_ERROR {
        if (!PortObject::AnyPort(hEventSrc))
            return BadHandle("event source");
        auto event = FindEvent(hEventSrc, iEventID);
        if (!event)
            return Fail(GC_ERR_NOT_AVAILABLE, "Events of type " + std::to_string(iEventID) + " are not registered");
        if (DeviceObj* d = Dev(hEventSrc)) {
            // The link is detached from the queue before the event is removed, so it is not left
            // holding the queue of an event that is gone.
            if (iEventID == EVENT_REMOTE_DEVICE)
                d->Dev().link->SetRemoteQueue(nullptr);
            if (iEventID == kReconnectEvent)
                d->Dev().link->SetReconnectQueue(nullptr);
        }
        // A thread still inside EventGetData holds its own shared pointer, so the object stays
        // alive until that call returns.
        RemoveEvent(event);
        return GC_ERR_SUCCESS;
    });
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    // Declared outside the lambda because the wait below runs after Run has returned. This
    // reference keeps the event alive if another thread unregisters it meanwhile.
    std::shared_ptr<EventObj> event;
    GC_ERROR status = Run("EventGetData", true, [&]() -> GC_ERROR {
        event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        // A null buffer is accepted for new-buffer events alone. It is passed to WaitForBuffer as
        // a flag, and afterwards nothing is copied and *piSize stays as it was.
        const bool dropping = event->stream && pBuffer == nullptr;
        if (!dropping && BadPointer(pBuffer))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer");
        // New-buffer data has a fixed size, so a short buffer is refused before the wait, with the
        // needed size in *piSize. Queued records vary in length; for them Take compares the sizes
        // once a record is there.
        if (event->stream && !dropping && *piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
            *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
            return Fail(GC_ERR_BUFFER_TOO_SMALL, "The buffer cannot hold the new-buffer data");
        }
        return GC_ERR_SUCCESS;
    });
    if (status != GC_ERR_SUCCESS)
        return status;
    // The wait holds no world lock: other threads stop, kill and queue meanwhile.
    if (event->stream) {
        EVENT_NEW_BUFFER_DATA data{};
        status = event->stream->WaitForBuffer(iTimeout, pBuffer == nullptr, &data);
        if (status == GC_ERR_SUCCESS && pBuffer != nullptr) {
            std::memcpy(pBuffer, &data, sizeof data);
            *piSize = sizeof data;
        }
    } else {
        EventRecord record;
        size_t needed = 0;
        status = event->queue->Take(iTimeout, *piSize, &record, &needed);
        if (status == GC_ERR_SUCCESS) {
            // An empty vector may return a null data pointer, which memcpy must not receive even
            // for zero bytes. The caller then sees success with a size of 0.
            if (!record.data.empty())
                std::memcpy(pBuffer, record.data.data(), record.data.size());
            *piSize = record.data.size();
        } else if (status == GC_ERR_BUFFER_TOO_SMALL) {
            *piSize = needed;
        }
    }
    // The wait ran outside Run, so its status is given its message here. The timeout text repeats
    // the caller's own limit in milliseconds.
    switch (status) {
        case GC_ERR_SUCCESS:
            return status;
        case GC_ERR_TIMEOUT:
            return Fail(status, "No event within " + std::to_string(iTimeout) + " ms");
        case GC_ERR_ABORT:
            return Fail(status, "The wait was ended by a kill, a stop or a close");
        case GC_ERR_IO:
            return Fail(status, "The device does not answer");
        case GC_ERR_BUFFER_TOO_SMALL:
            return Fail(status, "The buffer cannot hold the event data");
        default:
            return Fail(status, "EventGetData failed");
    }
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize)
{
    // The answer is read from the bytes the caller passes in, as EventGetData delivered them. The
    // event supplies just its type and source, and no queue is touched.
    return Run("EventGetDataInfo", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (BadPointer(pInBuffer))
            return Fail(GC_ERR_INVALID_PARAMETER, "No event data");
        const auto* in = static_cast<const uint8_t*>(pInBuffer);
        if (event->type == EVENT_NEW_BUFFER) {
            if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA))
                return Fail(GC_ERR_INVALID_PARAMETER, "Short new-buffer data");
            EVENT_NEW_BUFFER_DATA data;
            // Copied instead of cast, because the caller's bytes need not be aligned for the
            // structure.
            std::memcpy(&data, in, sizeof data);
            if (iInfoCmd == EVENT_DATA_ID)
                return PutValue<void*>(INFO_DATATYPE_PTR, data.BufferHandle, piType, pOutBuffer, piOutSize);
            if (iInfoCmd == EVENT_DATA_VALUE)
                return PutValue<void*>(INFO_DATATYPE_PTR, data.pUserPointer, piType, pOutBuffer, piOutSize);
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event data command " + std::to_string(iInfoCmd));
        }
        if (event->type == EVENT_REMOTE_DEVICE) {
            // The header length and byte order depend on the device behind the event. If the
            // source no longer resolves to a device, the data is read as non-GEV, with a 12-byte
            // header.
            const bool gev = Dev(event->source) && Dev(event->source)->Dev().IsGev();
            const size_t header = gev ? 16 : 12;
            // The id sits in the first four bytes; only the data needs the whole header.
            if (iInSize < 4 || (iInfoCmd == EVENT_DATA_VALUE && iInSize < header))
                return Fail(GC_ERR_INVALID_PARAMETER, "Short remote-device event data");
            // The id sits at offset 2 in both layouts, high byte first for GEV and low byte first
            // otherwise. Bytes 0x90 0x01 give 0x9001 on a GEV device and 0x0190 on another.
            const uint16_t id =
                gev ? static_cast<uint16_t>(in[2] << 8 | in[3]) : static_cast<uint16_t>(in[3] << 8 | in[2]);
            switch (iInfoCmd) {
                case EVENT_DATA_ID: {
                    // A 16-bit id prints as four hex digits, so with the terminator it takes 5 of
                    // the 8 characters.
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%04X", id);
                    return PutString(hex, piType, pOutBuffer, piOutSize);
                }
                // The length check above keeps this subtraction from wrapping below zero. A
                // 24-byte GEV event yields 24 - 16 = 8 bytes of data, and one of exactly 16 bytes
                // yields none.
                case EVENT_DATA_VALUE:
                    return PutInfo(INFO_DATATYPE_BUFFER, in + header, iInSize - header, piType, pOutBuffer, piOutSize);
                case EVENT_DATA_NUMID:
                    return PutValue<uint64_t>(INFO_DATATYPE_UINT64, id, piType, pOutBuffer, piOutSize);
                default:
                    return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event data command " + std::to_string(iInfoCmd));
            }
        }
        // Reconnect events end up here, as the one other type that can be registered. They have no
        // id, and the whole input counts as the value.
        if (iInfoCmd == EVENT_DATA_VALUE)
            return PutInfo(INFO_DATATYPE_BUFFER, in, iInSize, piType, pOutBuffer, piOutSize);
        return Fail(GC_ERR_NOT_AVAILABLE, "The event carries raw data only");
    });
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("EventGetInfo", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        size_t queued = 0;
        uint64_t fired = 0;
        // Both numbers come from the core under its mutex, so they belong to the same moment. They
        // are the values DSGetInfo reports as awaiting delivery and delivered.
        if (event->stream) {
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            queued = event->stream->output.size();
            fired = event->stream->delivered;
        } else {
            queued = event->queue->Queued();
            fired = event->queue->Fired();
        }
        const bool newBuffer = event->type == EVENT_NEW_BUFFER;
        switch (iInfoCmd) {
            case EVENT_EVENT_TYPE:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, event->type, piType, pBuffer, piSize);
            case EVENT_NUM_IN_QUEUE:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, queued, piType, pBuffer, piSize);
            case EVENT_NUM_FIRED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, fired, piType, pBuffer, piSize);
            // This is the size of a whole event as EventGetData writes it. The next case is the
            // size of a single value from EventGetDataInfo, which for a new buffer is one pointer.
            case EVENT_SIZE_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, newBuffer ? sizeof(EVENT_NEW_BUFFER_DATA) : kMaxEventSize,
                                        piType, pBuffer, piSize);
            case EVENT_INFO_DATA_SIZE_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, newBuffer ? sizeof(void*) : kMaxEventData, piType, pBuffer,
                                        piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown event info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API EventFlush(EVENT_HANDLE hEvent)
{
    return Run("EventFlush", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (event->stream) {
            // Discarded buffers go back to Announced before the list is cleared. Left in Output,
            // they would be in no queue and yet be refused by both DSQueueBuffer and
            // DSRevokeBuffer. The input queue is not touched.
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            for (BufferObj* b : event->stream->output)
                b->state = BufferState::Announced;
            event->stream->output.clear();
        } else {
            event->queue->Flush();
        }
        return GC_ERR_SUCCESS;
    });
}

GC_API EventKill(EVENT_HANDLE hEvent)
{
    return Run("EventKill", true, [&]() -> GC_ERROR {
        auto event = FindEvent(hEvent);
        if (!event)
            return BadHandle("event");
        if (event->stream) {
            std::lock_guard<std::mutex> lock(event->stream->mutex);
            // The flag is set under the mutex before the notify, so a waiter cannot miss it
            // between testing its condition and going to sleep.
            event->stream->killPending = true;
            event->stream->cv.notify_all();
        } else {
            event->queue->Kill();
        }
        return GC_ERR_SUCCESS;
    });
}

}  // extern "C"
