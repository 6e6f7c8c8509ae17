// Data streams, buffers, buffer chunks, event controllers and events.
#include "ApiHelpers.h"
#include "Discovery.h"
#include "Streams.h"
#include "kestrel/kestrel.h"

using kestrel::lib::BufferChunkObject;
using kestrel::lib::BufferObject;
using kestrel::lib::DataStreamDescriptorObject;
using kestrel::lib::DataStreamObject;
using kestrel::lib::DeviceObject;
using kestrel::lib::EventControllerObject;
using kestrel::lib::EventObject;
using kestrel::lib::Fail;
using kestrel::lib::HandleRegistry;
using kestrel::lib::Need;
using kestrel::lib::StreamCore;
using kestrel::lib::StringOf;
using kestrel::lib::ValueOf;
using kestrel::lib::WithObject;

namespace {

// Opens the GenTL stream by the descriptor's id, registers its new-buffer event and only then
// makes a handle. Every failure returned here comes before the handle exists, so stream is not
// written in that case. The function is the body that ValueOf runs for
// KESTREL_DataStreamDescriptor_OpenDataStream.
KESTREL_RETURN_CODE OpenStream(DataStreamDescriptorObject& descriptor, KESTREL_DATA_STREAM& stream)
{
    const auto& device = descriptor.Device();
    auto& producer = device->Owner();
    const auto& fn = producer.Fn();
    // A producer may lack a function, which shows as a null pointer. All three are tested before
    // the first call, so that no stream is opened that could not be closed again or could not
    // announce its filled buffers.
    if (fn.DevOpenDataStream == nullptr || fn.DSClose == nullptr || fn.GCRegisterEvent == nullptr) {
        return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer does not offer data streams.");
    }
    DS_HANDLE handle = nullptr;
    // GC_ERROR is zero on success, so the branch is entered only for a failure, and nothing has
    // been opened that would need closing.
    if (const GC_ERROR error = fn.DevOpenDataStream(device->Handle(), descriptor.Id().c_str(), &handle)) {
        return producer.Fail("DevOpenDataStream", error);
    }
    // From here the core closes the GenTL stream whatever fails.
    auto core = std::make_shared<StreamCore>(device, handle);
    // The event handle is written straight into the core, so the stream and its event have one
    // owner from the moment the registration succeeds.
    if (const GC_ERROR error = fn.GCRegisterEvent(handle, EVENT_NEW_BUFFER, &core->newBuffer)) {
        // Clears whatever the failed call may have left there. The core is destroyed on the return
        // below and must not hold an event that was never registered.
        core->newBuffer = nullptr;
        return producer.Fail("GCRegisterEvent", error);
    }
    // The core is moved, not copied, so this function keeps no reference of its own and the life
    // of the stream follows the object.
    auto object = std::make_shared<DataStreamObject>(descriptor.Key(), std::move(core));
    stream = HandleRegistry::Instance().HandleOf<KESTREL_DATA_STREAM>(object, &descriptor);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Shorthand for the stream calls that return nothing but a code. Calls that also deliver a value
// name DataStreamObject themselves and go through ValueOf or StringOf.
template <class Body>
KESTREL_RETURN_CODE WithStream(KESTREL_DATA_STREAM stream, Body&& body)
{
    return WithObject<DataStreamObject>(stream, std::forward<Body>(body));
}

// The size query and the copy of a two-call byte block.
KESTREL_RETURN_CODE EventBytes(KESTREL_EVENT event, void* data, size_t* size)
{
    // The handle is resolved before the body runs, so a bad event handle is reported ahead of a
    // null size pointer. Only size is required here; data goes to WriteBytes as the caller gave
    // it.
    return WithObject<EventObject>(event, [&](const EventObject& object) -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(size, "size")) {
            return code;
        }
        return kestrel::lib::WriteBytes(object.Data().data(), object.Data().size(), data, size);
    });
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DataStreamDescriptor_OpenDataStream(KESTREL_DATA_STREAM_DESCRIPTOR descriptor, KESTREL_DATA_STREAM* stream)
{
    // The static is set up once, on the first call, and C++ makes that initialization thread-safe.
    // __func__ has to be read here and not in the lambda, where it would name the lambda's
    // operator() instead of the exported function. The other entry points follow the same pattern.
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // ValueOf turns the handle into an object and gives OpenStream a reference for the result;
        // the text "stream" is the parameter's name, as the caller knows it.
        return ValueOf<DataStreamDescriptorObject>(descriptor, stream, "stream", OpenStream);
    });
}

// ---- Data stream ----------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_Destruct(KESTREL_DATA_STREAM stream)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // Needs nothing, unlike the calls that work with the stream, so a caller can still give back
    // its handle when the library is not in its initialized state.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(stream); });
}

// The body only supplies the std::string; StringOf deals with the caller's text and size, so the
// length rules are the same as for other strings read through it.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_GetKey(KESTREL_DATA_STREAM stream, char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<DataStreamObject>(stream, text, size, [](const DataStreamObject& object, std::string& value) {
            value = object.Key();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// The size and the user pointer go to the stream object as they are; nothing here looks at them.
// The handle of the new buffer comes back through value, and a refusal by Announce becomes the
// return code of the call.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_AllocAndAnnounceBuffer(KESTREL_DATA_STREAM stream,
                                                                                   uint64_t size, void* user,
                                                                                   KESTREL_BUFFER* buffer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DataStreamObject>(
            stream, buffer, "buffer",
            [&](DataStreamObject& object, KESTREL_BUFFER& value) { return object.Announce(size, user, value); });
    });
}

// Only the stream handle is resolved here. The buffer handle is passed on unresolved, so whether
// it is valid and fits this stream is a matter for DataStreamObject::Queue.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_QueueBuffer(KESTREL_DATA_STREAM stream,
                                                                        KESTREL_BUFFER buffer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [&](DataStreamObject& object) { return object.Queue(buffer); });
    });
}

// As with queueing, the raw buffer handle goes to the stream object, which has to resolve it
// before it can revoke the buffer.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_RevokeBuffer(KESTREL_DATA_STREAM stream,
                                                                         KESTREL_BUFFER buffer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [&](DataStreamObject& object) { return object.Revoke(buffer); });
    });
}

// The timeout is passed through without conversion, and a finished buffer is delivered as a handle
// in value. The code of Wait is returned unchanged, so the caller sees the reason when no buffer
// came.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_WaitForFinishedBuffer(KESTREL_DATA_STREAM stream,
                                                                                  uint64_t timeout,
                                                                                  KESTREL_BUFFER* buffer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DataStreamObject>(
            stream, buffer, "buffer",
            [&](DataStreamObject& object, KESTREL_BUFFER& value) { return object.Wait(timeout, value); });
    });
}

// Meant to be called while another thread sits in KESTREL_DataStream_WaitForFinishedBuffer on the
// same stream, so a change to the locking around either call has to let both run at once.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_KillWait(KESTREL_DATA_STREAM stream)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [](DataStreamObject& object) { return object.Kill(); });
    });
}

// The mode stays a plain int32_t and is not checked against a list here, nor is frame_count; both
// reach DataStreamObject::Start exactly as given.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_StartAcquisition(KESTREL_DATA_STREAM stream,
                                                                             int32_t start_mode, uint64_t frame_count)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [&](DataStreamObject& object) { return object.Start(start_mode, frame_count); });
    });
}

// stop_mode is a separate set of values from the start_mode of
// KESTREL_DataStream_StartAcquisition, though both are int32_t, so the compiler does not notice
// when they are mixed up.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_StopAcquisition(KESTREL_DATA_STREAM stream,
                                                                            int32_t stop_mode)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [&](DataStreamObject& object) { return object.Stop(stop_mode); });
    });
}

// The mode decides which buffers are moved and where; it is handed on unchecked, and the result of
// Flush is the result of the call.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_Flush(KESTREL_DATA_STREAM stream, int32_t mode)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithStream(stream, [&](DataStreamObject& object) { return object.Flush(mode); });
    });
}

// The answer is an int8_t flag and not a bool, which keeps its size fixed across the C interface.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_IsGrabbing(KESTREL_DATA_STREAM stream,
                                                                       KESTREL_FLAG* grabbing)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DataStreamObject>(
            stream, grabbing, "grabbing",
            [](const DataStreamObject& object, int8_t& value) { return object.Grabbing(value); });
    });
}

// The count is fetched through the stream object on each call; this layer keeps no copy that could
// grow stale.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_GetNumUnderrun(KESTREL_DATA_STREAM stream, uint64_t* count)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DataStreamObject>(stream, count, "count", [](const DataStreamObject& object, uint64_t& value) {
            return object.Underruns(value);
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_ToModule(KESTREL_DATA_STREAM stream, KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<DataStreamObject>(stream, module); });
}

// The conversion is offered for a stream, but KESTREL_EventSupportingModule_EnableEvents accepts
// devices only and answers NOT_IMPLEMENTED for a handle that came from here.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DataStream_ToEventSupportingModule(KESTREL_DATA_STREAM stream, KESTREL_EVENT_SUPPORTING_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<DataStreamObject>(stream, module); });
}

// ---- Buffer ---------------------------------------------------------------------------

#define KESTREL_LIB_BUFFER_FLAG(function, command)                                                             \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_BUFFER buffer, KESTREL_FLAG* flag)               \
    {                                                                                                          \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                           \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                                      \
            return ValueOf<BufferObject>(buffer, flag, "flag", [](const BufferObject& object, int8_t& value) { \
                return object.Flag(command, value);                                                            \
            });                                                                                                \
        });                                                                                                    \
    }
// Each use expands to a whole exported function with its own static call site, and __func__ yields
// that function's name. The command is pasted into the lambda as a constant, which is why the
// lambda needs no capture. A further yes-or-no query takes one more line, as long as it stands
// before the #undef.
KESTREL_LIB_BUFFER_FLAG(KESTREL_Buffer_HasImage, BUFFER_INFO_IMAGEPRESENT)
KESTREL_LIB_BUFFER_FLAG(KESTREL_Buffer_HasChunks, BUFFER_INFO_CONTAINS_CHUNKDATA)
KESTREL_LIB_BUFFER_FLAG(KESTREL_Buffer_IsIncomplete, BUFFER_INFO_IS_INCOMPLETE)
KESTREL_LIB_BUFFER_FLAG(KESTREL_Buffer_IsQueued, BUFFER_INFO_IS_QUEUED)
#undef KESTREL_LIB_BUFFER_FLAG

#define KESTREL_LIB_BUFFER_NUMBER(function, command)                                                             \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_BUFFER buffer, uint64_t* out)                      \
    {                                                                                                            \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                             \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                                        \
            return ValueOf<BufferObject>(buffer, out, "value", [](const BufferObject& object, uint64_t& value) { \
                return object.Number(command, value);                                                            \
            });                                                                                                  \
        });                                                                                                      \
    }
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetFrameID, BUFFER_INFO_FRAMEID)
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetWidth, BUFFER_INFO_WIDTH)
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetHeight, BUFFER_INFO_HEIGHT)
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetPixelFormat, BUFFER_INFO_PIXELFORMAT)
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetImageOffset, BUFFER_INFO_IMAGEOFFSET)
KESTREL_LIB_BUFFER_NUMBER(KESTREL_Buffer_GetSize, BUFFER_INFO_SIZE)
#undef KESTREL_LIB_BUFFER_NUMBER

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetBasePtr(KESTREL_BUFFER buffer, void** base)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Pointer is used instead of Number because the value is an address. The caller gets the
        // address of the buffer's memory, not a copy of the data.
        return ValueOf<BufferObject>(buffer, base, "base", [](const BufferObject& object, void*& value) {
            return object.Pointer(BUFFER_INFO_BASE, value);
        });
    });
}

// Written out rather than made by the number macro, because the result is an int32_t while
// BufferObject::Number delivers a uint64_t.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetPayloadType(KESTREL_BUFFER buffer, int32_t* payload_type)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<BufferObject>(buffer, payload_type, "payload_type",
                                     [](const BufferObject& object, int32_t& value) {
                                         // The wide value lands in a local first, so a failed
                                         // query returns its code and leaves the caller's value as
                                         // it was.
                                         uint64_t number = 0;
                                         if (auto code = object.Number(BUFFER_INFO_PAYLOADTYPE, number)) {
                                             return code;
                                         }
                                         // Values up to 2147483647 pass through the cast
                                         // unchanged.
                                         value = static_cast<int32_t>(number);
                                         return KESTREL_RETURN_CODE_SUCCESS;
                                     });
    });
}

// The general query behind the typed getters: the caller picks the command and gets raw bytes
// together with the type that says how to read them. Nothing here checks that the command is
// known; RawInfo decides that.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetInfo(KESTREL_BUFFER buffer, int32_t command,
                                                                int32_t* data_type, void* data, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithObject<BufferObject>(buffer, [&](const BufferObject& object) -> KESTREL_RETURN_CODE {
            // Both required pointers are tested before RawInfo, so a call that could not deliver
            // its answer fails without a query. The data pointer is not required here and is left
            // to WriteBytes.
            if (auto code = kestrel::lib::RequirePointer(data_type, "data_type")) {
                return code;
            }
            if (auto code = kestrel::lib::RequirePointer(size, "size")) {
                return code;
            }
            int32_t type = 0;
            std::vector<uint8_t> bytes;
            // The value is collected in a local vector first, so its length is known before
            // anything is written to the caller's memory.
            if (auto code = object.RawInfo(command, type, bytes)) {
                return code;
            }
            // The type is stored only after this succeeds. When WriteBytes reports a failure,
            // data_type keeps its old content, and a caller must not read it.
            if (auto code = kestrel::lib::WriteBytes(bytes.data(), bytes.size(), data, size)) {
                return code;
            }
            *data_type = type;
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// Takes the object as non-const, as this call may change what the buffer knows of its chunks,
// whereas the flag and number queries work on a const object.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_UpdateChunks(KESTREL_BUFFER buffer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithObject<BufferObject>(buffer, [](BufferObject& object) { return object.UpdateChunks(); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetNumChunks(KESTREL_BUFFER buffer, uint64_t* count)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The object is non-const here too, unlike in the plain queries above, so counting chunks
        // must not be treated as a pure read when calls are made from several threads.
        return ValueOf<BufferObject>(buffer, count, "count",
                                     [](BufferObject& object, uint64_t& value) { return object.NumChunks(value); });
    });
}

// The index belongs with the count from KESTREL_Buffer_GetNumChunks. It is not compared with that
// count here; BufferObject::Chunk gets it as given. The result is a handle that the caller gives
// back with KESTREL_BufferChunk_Destruct.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetChunk(KESTREL_BUFFER buffer, uint64_t index,
                                                                 KESTREL_BUFFER_CHUNK* chunk)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<BufferObject>(buffer, chunk, "chunk", [&](BufferObject& object, KESTREL_BUFFER_CHUNK& value) {
            return object.Chunk(index, value);
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_ToModule(KESTREL_BUFFER buffer, KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<BufferObject>(buffer, module); });
}

// As for a stream, the handle can be converted, yet enabling events on it ends in NOT_IMPLEMENTED,
// since a buffer is not a device.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_ToEventSupportingModule(KESTREL_BUFFER buffer,
                                                                                KESTREL_EVENT_SUPPORTING_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<BufferObject>(buffer, module); });
}

// ---- Buffer chunk ---------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_Destruct(KESTREL_BUFFER_CHUNK chunk)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // Releases the caller's handle, again without asking for the initialized state, so cleanup
    // code can run in any order relative to the library's shutdown.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(chunk); });
}

// The id is read from the chunk object itself and the body cannot fail, so an error here comes
// from the library state, the handle or the output pointer.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetID(KESTREL_BUFFER_CHUNK chunk, uint64_t* id)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<BufferChunkObject>(chunk, id, "id", [](const BufferChunkObject& object, uint64_t& value) {
            value = object.Id();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// Hands out an address and copies nothing; the number of bytes that may be read from it is given
// by KESTREL_BufferChunk_GetSize.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetBasePtr(KESTREL_BUFFER_CHUNK chunk, void** base)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<BufferChunkObject>(chunk, base, "base", [](const BufferChunkObject& object, void*& value) {
            value = object.Base();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetSize(KESTREL_BUFFER_CHUNK chunk, uint64_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Here size is a plain result, not the in-and-out length that KESTREL_Event_GetData takes
        // under the same name; it is a uint64_t rather than a size_t.
        return ValueOf<BufferChunkObject>(chunk, size, "size", [](const BufferChunkObject& object, uint64_t& value) {
            value = object.Size();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// ---- Events ---------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventSupportingModule_EnableEvents(
    KESTREL_EVENT_SUPPORTING_MODULE module, int32_t event_type, KESTREL_EVENT_CONTROLLER* controller)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Resolved to the common base type, because the handle may stand for different kinds of
        // module; the actual kind is found out by the cast further down.
        std::shared_ptr<kestrel::lib::Object> object;
        if (auto code = kestrel::lib::Resolve(module, object)) {
            return code;
        }
        // Tested before the registration, so a null pointer cannot leave an event registered with
        // nobody holding its controller.
        if (auto code = kestrel::lib::RequirePointer(controller, "controller")) {
            return code;
        }
        // The cast gives an empty pointer when the module is something other than a device. The
        // shared pointer also keeps the device object alive until the end of this call.
        auto device = std::dynamic_pointer_cast<DeviceObject>(object);
        if (!device) {
            return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "Events are enabled on devices only.");
        }
        auto& producer = device->Module()->Owner();
        const auto& fn = producer.Fn();
        // Only the registration is called right away, but all three are demanded up front: without
        // them an event could be registered that can never be read or never be unregistered.
        if (fn.GCRegisterEvent == nullptr || fn.GCUnregisterEvent == nullptr || fn.EventGetData == nullptr) {
            return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer does not offer events.");
        }
        EVENT_HANDLE event = nullptr;
        // The event type goes to the producer as the caller gave it, so an unknown type comes back
        // as the producer's own error.
        if (const GC_ERROR error = fn.GCRegisterEvent(device->Module()->Handle(), event_type, &event)) {
            return producer.Fail("GCRegisterEvent", error);
        }
        // Declared outside the try block because the handle is made from it afterwards. Until it
        // is filled, no object is responsible for the registration.
        std::shared_ptr<EventControllerObject> created;
        try {
            created = std::make_shared<EventControllerObject>(device->Module(), event, event_type);
        } catch (...) {
            // Undoes the registration with the same module handle and event type it was made with,
            // as no controller exists to do so. The result is ignored, because the exception in
            // flight is the error worth reporting.
            fn.GCUnregisterEvent(device->Module()->Handle(), event_type);
            // Passed on so that the failure reaches site.Run and is not mistaken for a success.
            throw;
        }
        *controller = HandleRegistry::Instance().HandleOf<KESTREL_EVENT_CONTROLLER>(created, device.get());
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_Destruct(KESTREL_EVENT_CONTROLLER controller)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(controller); });
}

// Delivers each event as a handle of its own, which the caller gives back with
// KESTREL_Event_Destruct. The timeout is handed to the controller unconverted, and its code is
// returned as it is.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_WaitForEvent(KESTREL_EVENT_CONTROLLER controller,
                                                                              uint64_t timeout, KESTREL_EVENT* event)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<EventControllerObject>(
            controller, event, "event",
            [&](EventControllerObject& object, KESTREL_EVENT& value) { return object.Wait(timeout, value); });
    });
}

// The counterpart of KESTREL_EventController_WaitForEvent for ending a wait from another thread;
// it works on the controller and leaves the handle valid, so KESTREL_EventController_Destruct is
// still due.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_KillWait(KESTREL_EVENT_CONTROLLER controller)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return WithObject<EventControllerObject>(controller,
                                                 [](EventControllerObject& object) { return object.Kill(); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_Destruct(KESTREL_EVENT event)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // Gives back one event only; the controller that delivered it has a separate handle and is not
    // touched.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(event); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetType(KESTREL_EVENT event, int32_t* type)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The type is stored in the event object, so it can be read without going back to the
        // controller or the producer.
        return ValueOf<EventObject>(event, type, "type", [](const EventObject& object, int32_t& value) {
            value = object.Type();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetID(KESTREL_EVENT event, uint64_t* id)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<EventObject>(event, id, "id", [](const EventObject& object, uint64_t& value) {
            // Not every event has an id. A code of its own lets the caller tell a missing id from
            // an id of 0, and value stays unwritten.
            if (!object.HasId()) {
                return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The event carries no event id.");
            }
            value = object.Id();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// Shares EventBytes with KESTREL_Event_GetRawData, so size is required, and a null one is refused
// before any byte is copied.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetData(KESTREL_EVENT event, void* data, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE { return EventBytes(event, data, size); });
}

// Yields the same bytes as KESTREL_Event_GetData, because both go through EventBytes to the one
// data block of the event object. A change to EventBytes therefore shows in both calls.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetRawData(KESTREL_EVENT event, void* data, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE { return EventBytes(event, data, size); });
}

}  // extern "C"
