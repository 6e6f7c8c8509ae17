// The exported GenTL functions of the simulated producer: data streams, buffers and acquisition.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// --- Data stream -------------------------------------------------------------------

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("DSGetInfo", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        StreamCore& c = *s->Core();
        // A unique_lock rather than a lock_guard, because the payload-size case has to release the
        // mutex early. The counters and list sizes in the other cases are read under it.
        std::unique_lock<std::mutex> lock(c.mutex);
        switch (iInfoCmd) {
            case STREAM_INFO_ID:
                return PutString(s->Id(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_DELIVERED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.delivered, piType, pBuffer, piSize);
            case STREAM_INFO_NUM_UNDERRUN:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.underrun, piType, pBuffer, piSize);
            case STREAM_INFO_NUM_ANNOUNCED:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.buffers.size(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_QUEUED:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.Queued(), piType, pBuffer, piSize);
            // This counts the output list, the same one EventGetInfo reports as EVENT_NUM_IN_QUEUE
            // for a new-buffer event.
            case STREAM_INFO_NUM_AWAIT_DELIVERY:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, c.output.size(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_STARTED:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, c.started, piType, pBuffer, piSize);
            case STREAM_INFO_PAYLOAD_SIZE:
                // PayloadSize runs with the core's mutex released. Nothing in this case may read
                // `c` after the unlock.
                lock.unlock();
                return PutValue<size_t>(INFO_DATATYPE_SIZET, static_cast<size_t>(s->PayloadSize()), piType, pBuffer,
                                        piSize);
            case STREAM_INFO_IS_GRABBING:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, c.grabbing, piType, pBuffer, piSize);
            case STREAM_INFO_DEFINES_PAYLOADSIZE:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, true, piType, pBuffer, piSize);
            case STREAM_INFO_TLTYPE:
                return PutString(s->TLType(), piType, pBuffer, piSize);
            case STREAM_INFO_NUM_CHUNKS_MAX:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 7, piType, pBuffer, piSize);
            // A single buffer is enough to start, which fits DSStartAcquisition, where having none
            // announced is an error. The alignment of 1 below means any address will do, and
            // DSAnnounceBuffer accordingly checks none.
            case STREAM_INFO_BUF_ANNOUNCE_MIN:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
            case STREAM_INFO_BUF_ALIGNMENT:
                return PutValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown stream info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API DSClose(DS_HANDLE hDataStream)
{
    return Run("DSClose", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        // The device that opened the stream also closes it, so `s` must not be used after this
        // line.
        s->Parent()->CloseStream(s);
        return GC_ERR_SUCCESS;
    });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
{
    return Run("DSGetParentDev", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(phDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phDevice = s->Parent();
        return GC_ERR_SUCCESS;
    });
}

// --- Buffers and acquisition ---------------------------------------------------------

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    return Run("DSAnnounceBuffer", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(pBuffer) || BadPointer(phBuffer) || iSize == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No memory, size or handle pointer");
        StreamCore& c = *s->Core();
        // The lock spans both the search and the insertion. Otherwise two threads could announce
        // the same memory at once and both find it free.
        std::lock_guard<std::mutex> lock(c.mutex);
        for (const auto& b : c.buffers)
            if (b->base == pBuffer)
                return Fail(GC_ERR_RESOURCE_IN_USE, "This memory is already announced");
        // `memory` stays empty here, since the caller owns the block. DSRevokeBuffer relies on
        // that to decide whether to hand the pointer back.
        auto b = std::make_unique<BufferObj>();
        b->base = static_cast<uint8_t*>(pBuffer);
        b->size = iSize;
        b->user = pPrivate;
        *phBuffer = b.get();
        // The handle was taken above because `b` is null after the move. The list holds pointers
        // to the buffers, so a buffer's address, and with it the handle, stays the same as the
        // list grows.
        c.buffers.push_back(std::move(b));
        return GC_ERR_SUCCESS;
    });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    return Run("DSAllocAndAnnounceBuffer", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (BadPointer(phBuffer) || iSize == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No size or handle pointer");
        auto b = std::make_unique<BufferObj>();
        // The nothrow form returns null when memory runs out, which becomes an error code instead
        // of an exception. The bytes are not initialised.
        b->memory.reset(new (std::nothrow) uint8_t[iSize]);
        if (!b->memory)
            return Fail(GC_ERR_OUT_OF_MEMORY, "Cannot allocate " + std::to_string(iSize) + " bytes");
        // `base` points into the block that `memory` owns, so the two must go together. The rest
        // of the code reads `base` and need not know who allocated it.
        b->base = b->memory.get();
        b->size = iSize;
        b->user = pPrivate;
        // The lock is taken after the allocation, so a large request does not hold up other users
        // of the core. No search for duplicates is needed, because a fresh block cannot be one
        // that is still announced.
        StreamCore& c = *s->Core();
        std::lock_guard<std::mutex> lock(c.mutex);
        *phBuffer = b.get();
        c.buffers.push_back(std::move(b));
        return GC_ERR_SUCCESS;
    });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
    return Run("DSRevokeBuffer", true, [&]() -> GC_ERROR {
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore& c, BufferObj& buffer) -> GC_ERROR {
            BufferObj* b = &buffer;
            // A buffer in these states may still be referred to by a raw pointer in a queue or be
            // receiving a frame. Erasing it would leave that pointer dangling, so the caller has
            // to flush or stop first.
            if (b->state == BufferState::Input || b->state == BufferState::Filling || b->state == BufferState::Output)
                return Fail(GC_ERR_BUSY, "The buffer is queued; flush it first");
            // The caller gets back memory it supplied itself, to free or reuse. For memory
            // allocated here the result is null, because the block disappears with the erase
            // below. Both outputs are optional and must be read from the buffer before it is
            // erased.
            if (pBuffer != nullptr)
                *pBuffer = b->memory ? nullptr : b->base;
            if (pPrivate != nullptr)
                *pPrivate = b->user;
            // The producer's own memory goes with the buffer, as a revoke promises: a consumer
            // that re-announces at every change of the payload size would otherwise pile up
            // buffers until the stream closes.
            c.buffers.erase(
                std::find_if(c.buffers.begin(), c.buffers.end(), [b](const auto& u) { return u.get() == b; }));
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    return Run("DSQueueBuffer", true, [&]() -> GC_ERROR {
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore& c, BufferObj& buffer) -> GC_ERROR {
            BufferObj* b = &buffer;
            // A buffer may sit in one queue at a time. Accepting one that is already waiting,
            // being filled or awaiting delivery would list it twice. A delivered buffer comes back
            // into use through this call.
            if (b->state != BufferState::Announced && b->state != BufferState::Delivered)
                return Fail(GC_ERR_RESOURCE_IN_USE, "The buffer is already queued");
            // The state and the queue have to change together, since the other functions judge a
            // buffer by its state alone. Clearing newData keeps the previous frame from passing as
            // a new one.
            b->state = BufferState::Input;
            b->newData = false;
            c.input.push_back(b);
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
    return Run("DSFlushQueue", true, [&]() -> GC_ERROR {
        return WithStream(hDataStream, [&](StreamObj&, StreamCore& c) -> GC_ERROR {
            // This helper changes states only. Each case must also move or clear the list itself,
            // and must do the marking first, while the list still names the buffers.
            auto to = [](std::deque<BufferObj*>& queue, BufferState state) {
                for (BufferObj* b : queue)
                    b->state = state;
            };
            switch (iOperation) {
                case ACQ_QUEUE_INPUT_TO_OUTPUT:
                    // The unfilled buffers join behind those already awaiting delivery: output [A]
                    // and input [B, C] become output [A, B, C]. Their newData is left as it was
                    // when they were queued. The notify wakes threads waiting for output, which
                    // now have something to take.
                    to(c.input, BufferState::Output);
                    c.output.insert(c.output.end(), c.input.begin(), c.input.end());
                    c.input.clear();
                    c.cv.notify_all();
                    break;
                case ACQ_QUEUE_OUTPUT_DISCARD:
                    // The frames waiting here are given up. Their buffers are in no queue
                    // afterwards and can be queued again or revoked.
                    to(c.output, BufferState::Announced);
                    c.output.clear();
                    break;
                case ACQ_QUEUE_ALL_TO_INPUT:
                    // Every buffer but the one being filled, in announce order.
                    c.input.clear();
                    // Both lists are emptied before the rebuild, so no buffer can end up listed
                    // twice. Frames still awaiting delivery are lost, as newData is cleared for
                    // them too. The buffer being filled keeps its state and is not queued here.
                    c.output.clear();
                    for (auto& b : c.buffers) {
                        if (b->state == BufferState::Filling)
                            continue;
                        b->state = BufferState::Input;
                        b->newData = false;
                        c.input.push_back(b.get());
                    }
                    break;
                case ACQ_QUEUE_UNQUEUED_TO_INPUT:
                    // Unlike the case above, the existing queues stay as they are and the idle
                    // buffers go to the end of the input. With A announced, B delivered and C
                    // already in input, the order becomes [C, A, B].
                    for (auto& b : c.buffers) {
                        if (b->state != BufferState::Announced && b->state != BufferState::Delivered)
                            continue;
                        b->state = BufferState::Input;
                        b->newData = false;
                        c.input.push_back(b.get());
                    }
                    break;
                // Only buffers found in the two lists are reset. One that is being filled keeps
                // its state.
                case ACQ_QUEUE_ALL_DISCARD:
                    to(c.input, BufferState::Announced);
                    to(c.output, BufferState::Announced);
                    c.input.clear();
                    c.output.clear();
                    break;
                default:
                    return Fail(GC_ERR_INVALID_PARAMETER, "Unknown flush operation " + std::to_string(iOperation));
            }
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)
{
    return Run("DSStartAcquisition", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        if (iStartFlags != ACQ_START_FLAGS_DEFAULT)
            return Fail(GC_ERR_INVALID_PARAMETER, "Unknown start flags " + std::to_string(iStartFlags));
        // Zero is refused rather than read as endless; a caller has to state a count above 0.
        if (iNumToAcquire == 0)
            return Fail(GC_ERR_INVALID_PARAMETER, "No frames to acquire");
        // Asked before Start, so an unreachable device yields GC_ERR_IO with no acquisition begun
        // and the stream unchanged.
        if (!s->Parent()->Reachable())
            return Fail(GC_ERR_IO, "The device does not answer");
        // Start judges whether the stream can run. The two refusals a caller can put right are
        // given a message, and any other status is returned as it came.
        const GC_ERROR status = s->Start(iNumToAcquire);
        if (status == GC_ERR_RESOURCE_IN_USE)
            return Fail(status, "The acquisition runs already");
        if (status == GC_ERR_INVALID_BUFFER)
            return Fail(status, "No buffer is announced");
        return status;
    });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)
{
    return Run("DSStopAcquisition", true, [&]() -> GC_ERROR {
        StreamObj* s = Ds(hDataStream);
        if (!s)
            return BadHandle("data stream");
        // The flag is checked for a known value but not passed on, since both kinds of stop take
        // the same path.
        if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
            return Fail(GC_ERR_INVALID_PARAMETER, "Unknown stop flags " + std::to_string(iStopFlags));
        // Frames are written whole, so a kill and a default stop both end after the current one.
        s->Stop();
        // Nothing is taken back from Stop, so the call reports success whether or not an
        // acquisition was running.
        return GC_ERR_SUCCESS;
    });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
    return Run("DSGetBufferID", true, [&]() -> GC_ERROR {
        return WithStream(hDataStream, [&](StreamObj&, StreamCore& c) -> GC_ERROR {
            if (BadPointer(phBuffer))
                return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
            // Indexes follow the announce order and shift when a buffer is revoked: with A, B and
            // C announced, revoking A makes B index 0. The handles of the remaining buffers do not
            // change.
            if (iIndex >= c.buffers.size())
                return Fail(GC_ERR_INVALID_INDEX, "No buffer " + std::to_string(iIndex));
            *phBuffer = c.buffers[iIndex].get();
            return GC_ERR_SUCCESS;
        });
    });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize)
{
    return Run("DSGetBufferInfo", true, [&]() -> GC_ERROR {
        // WithBuffer turns the two handles into objects, so the lambda runs with a stream and a
        // buffer already found.
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj& s, StreamCore&, BufferObj& b) {
            return BufferInfo(s, b, iInfoCmd, piType, pBuffer, piSize);
        });
    });
}

GC_API DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_INFO_STACKED* pInfoStacked,
                              size_t iNumInfos)
{
    return Run("DSGetBufferInfoStacked", true, [&]() -> GC_ERROR {
        if (BadPointer(pInfoStacked))
            return Fail(GC_ERR_INVALID_PARAMETER, "No entries");
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj& s, StreamCore&, BufferObj& b) {
            // The call returns the first failure but still answers the entries after it. Results
            // of success, error X and error Y give X, while each entry keeps its own code in
            // iResult. With no entries the result is success.
            GC_ERROR first = GC_ERR_SUCCESS;
            for (size_t i = 0; i < iNumInfos; ++i) {
                DS_BUFFER_INFO_STACKED& e = pInfoStacked[i];
                // Type and size are written into the entry itself, so one entry cannot disturb
                // another.
                e.iResult = BufferInfo(s, b, e.iInfoCmd, &e.iType, e.pBuffer, &e.iSize);
                if (first == GC_ERR_SUCCESS)
                    first = e.iResult;
            }
            return first;
        });
    });
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks)
{
    return Run("DSGetBufferChunkData", true, [&]() -> GC_ERROR {
        if (BadPointer(piNumChunks))
            return Fail(GC_ERR_INVALID_PARAMETER, "No chunk count");
        return WithBuffer(hDataStream, hBuffer, [&](StreamObj&, StreamCore&, BufferObj& b) -> GC_ERROR {
            const size_t n = b.chunks.size();
            // A null array asks for the count alone. The caller can size its array from that and
            // call again.
            if (pChunkData == nullptr) {
                *piNumChunks = n;
                return GC_ERR_SUCCESS;
            }
            // An array that is too short gets no chunks at all, only the needed count: with 3
            // chunks and room for 2, *piNumChunks becomes 3. On success it is set to the number
            // written, which may be less than the room offered.
            if (*piNumChunks < n) {
                *piNumChunks = n;
                return Fail(GC_ERR_BUFFER_TOO_SMALL, "The buffer holds " + std::to_string(n) + " chunks");
            }
            for (size_t i = 0; i < n; ++i) {
                pChunkData[i].ChunkID = b.chunks[i].id;
                pChunkData[i].ChunkOffset = static_cast<ptrdiff_t>(b.chunks[i].offset);
                pChunkData[i].ChunkLength = b.chunks[i].length;
            }
            *piNumChunks = n;
            return GC_ERR_SUCCESS;
        });
    });
}

// Expands to a whole exported function that reports itself as not yet implemented. `#name` turns
// the function name into the text for both Run and NotYet. The parameters are types without names,
// so the arguments cannot be read and not even the handle is checked.
#define LY_NOT_YET(name, ...)                                                \
    GC_API name(__VA_ARGS__)                                                 \
    {                                                                        \
        return Run(#name, true, []() -> GC_ERROR { return NotYet(#name); }); \
    }

// These entries keep the exported names and signatures in place, so a consumer can resolve and
// call them and gets an error code back. Implementing one means removing its line here, as two
// definitions of the same function would not build.
LY_NOT_YET(DSGetNumBufferParts, DS_HANDLE, BUFFER_HANDLE, uint32_t*)
LY_NOT_YET(DSGetBufferPartInfo, DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*, void*,
           size_t*)
LY_NOT_YET(DSAnnounceCompositeBuffer, DS_HANDLE, size_t, void**, size_t*, void*, BUFFER_HANDLE*)
LY_NOT_YET(DSGetBufferPartInfoStacked, DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_PART_INFO_STACKED*, size_t)
LY_NOT_YET(DSGetNumFlows, DS_HANDLE, uint32_t*)
LY_NOT_YET(DSGetFlowInfo, DS_HANDLE, uint32_t, FLOW_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
LY_NOT_YET(DSGetNumBufferSegments, DS_HANDLE, BUFFER_HANDLE, uint32_t*)
LY_NOT_YET(DSGetBufferSegmentInfo, DS_HANDLE, BUFFER_HANDLE, uint32_t, SEGMENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*)

}  // extern "C"
