// Data streams, their buffers and chunks, and the events of a device, over GenTL's DS,
// buffer and event handles.
//
// A stream owns its buffers and a buffer its chunk handles, so that releasing the stream
// (or its device) makes all of them stale. The GenTL stream itself lives in a StreamCore
// that every buffer keeps, so that a call still using a buffer never meets a closed DS
// handle; the core stops, discards, revokes and closes when the last of them goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Discovery.h"
#include "GenTLProducer.h"
#include "HandleRegistry.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

// A wait that kills and stops end. A kill while nobody waits stays pending and ends the
// next wait, so that "stop, kill, join" never hangs whichever thread comes first; a stop
// ends the waits that run when it comes.
class WaitGate {
public:
    // Begins a wait: false (and the pending kill consumed) when a kill is pending.
    bool Enter();
    void Leave() noexcept;
    // After a wait slice: true when the wait must end with ABORTED (a kill consumed, or a
    // stop or release since Enter).
    bool Ended(uint64_t stopsAtEnter) noexcept;
    // A kill: pending when nobody waits; true when a waiter should be woken.
    bool Kill() noexcept;
    void Stop() noexcept;
    void ClearKill() noexcept;
    uint64_t Stops() const noexcept;

private:
    mutable std::mutex mutex_;
    bool killPending_ = false;
    int waiters_ = 0;
    uint64_t stops_ = 0;
};

struct StreamCore {
    StreamCore(std::shared_ptr<gentl::DevModule> device, DS_HANDLE stream)
        : device(std::move(device)), producer(this->device->Owner()), handle(stream)
    {
    }
    ~StreamCore();
    StreamCore(const StreamCore&) = delete;
    StreamCore& operator=(const StreamCore&) = delete;

    const gentl::Functions& Fn() const noexcept { return producer.Fn(); }

    std::shared_ptr<gentl::DevModule> device;  // kept open while the stream is
    gentl::Producer& producer;
    const DS_HANDLE handle;
    EVENT_HANDLE newBuffer = nullptr;
    std::mutex mutex;                   // the announced buffers
    std::set<BUFFER_HANDLE> announced;  // what the closing revokes
};

class BufferChunkObject : public Object {
public:
    BufferChunkObject(std::shared_ptr<StreamCore> core, uint64_t id, void* base, uint64_t size)
        : core_(std::move(core)), id_(id), base_(base), size_(size)
    {
    }
    uint64_t Id() const noexcept { return id_; }
    void* Base() const noexcept { return base_; }
    uint64_t Size() const noexcept { return size_; }

private:
    std::shared_ptr<StreamCore> core_;  // keeps the memory mapped
    const uint64_t id_;
    void* const base_;
    const uint64_t size_;
};

class BufferObject : public ModuleObject, public std::enable_shared_from_this<BufferObject> {
public:
    BufferObject(std::shared_ptr<StreamCore> core, BUFFER_HANDLE handle);

    BUFFER_HANDLE Handle() const noexcept { return handle_; }
    const std::shared_ptr<StreamCore>& Core() const noexcept { return core_; }

    // A buffer info of any type, as the producer gives it.
    KESTREL_RETURN_CODE RawInfo(BUFFER_INFO_CMD command, int32_t& type, std::vector<uint8_t>& bytes) const;
    // A numeric info, widened to 64 bits.
    KESTREL_RETURN_CODE Number(BUFFER_INFO_CMD command, uint64_t& value) const;
    KESTREL_RETURN_CODE Flag(BUFFER_INFO_CMD command, int8_t& value) const;
    KESTREL_RETURN_CODE Pointer(BUFFER_INFO_CMD command, void*& value) const;

    // The chunk list of the current contents; Chunks() parses it when it never was.
    KESTREL_RETURN_CODE UpdateChunks();
    KESTREL_RETURN_CODE NumChunks(uint64_t& count);
    KESTREL_RETURN_CODE Chunk(uint64_t index, KESTREL_BUFFER_CHUNK& chunk);
    // Copies of the chunks with these ids, for the chunk nodes.
    KESTREL_RETURN_CODE ChunkBytes(const std::vector<uint64_t>& ids,
                                   std::vector<std::pair<uint64_t, std::string>>& out);
    // A new frame arrived in the buffer: its chunk list is parsed anew on next use.
    void Refilled();

private:
    KESTREL_RETURN_CODE ParseLocked();

    std::shared_ptr<StreamCore> core_;
    const BUFFER_HANDLE handle_;
    std::mutex mutex_;
    bool parsed_ = false;
    std::vector<SINGLE_CHUNK_DATA> chunks_;
};

class DataStreamObject : public ModuleObject, public std::enable_shared_from_this<DataStreamObject> {
public:
    DataStreamObject(std::string key, std::shared_ptr<StreamCore> core);
    void OnReleased() noexcept override;

    const std::string& Key() const noexcept { return key_; }

    KESTREL_RETURN_CODE Announce(uint64_t size, void* user, KESTREL_BUFFER& buffer);
    KESTREL_RETURN_CODE Queue(KESTREL_BUFFER buffer);
    KESTREL_RETURN_CODE Revoke(KESTREL_BUFFER buffer);
    KESTREL_RETURN_CODE Wait(uint64_t timeout, KESTREL_BUFFER& buffer);
    KESTREL_RETURN_CODE Kill();
    KESTREL_RETURN_CODE Start(int32_t mode, uint64_t count);
    KESTREL_RETURN_CODE Stop(int32_t mode);
    KESTREL_RETURN_CODE Flush(int32_t mode);
    KESTREL_RETURN_CODE Grabbing(int8_t& flag) const;
    KESTREL_RETURN_CODE Underruns(uint64_t& count) const;

private:
    // The buffer object of a handle given by the caller, when it is one of this stream's.
    KESTREL_RETURN_CODE OwnBuffer(KESTREL_BUFFER buffer, std::shared_ptr<BufferObject>& object);
    // A GenTL call on one of this stream's buffers: call(DS_HANDLE, BUFFER_HANDLE).
    template <class Call>
    KESTREL_RETURN_CODE OnOwnBuffer(KESTREL_BUFFER buffer, const char* function, bool present, Call&& call,
                                    std::shared_ptr<BufferObject>& object);
    template <class T>
    KESTREL_RETURN_CODE StreamInfo(STREAM_INFO_CMD command, T& value) const;

    const std::string key_;
    std::shared_ptr<StreamCore> core_;
    WaitGate gate_;
    std::mutex mutex_;  // the buffers below
    std::vector<std::pair<BUFFER_HANDLE, std::shared_ptr<BufferObject>>> buffers_;
    std::vector<KESTREL_BUFFER> handles_;
};

// The events of one type on one device.
class EventControllerObject : public Object, public std::enable_shared_from_this<EventControllerObject> {
public:
    EventControllerObject(std::shared_ptr<gentl::DevModule> device, EVENT_HANDLE event, int32_t type);
    ~EventControllerObject() override;
    void OnReleased() noexcept override;

    KESTREL_RETURN_CODE Wait(uint64_t timeout, KESTREL_EVENT& event);
    KESTREL_RETURN_CODE Kill();

private:
    std::shared_ptr<gentl::DevModule> device_;
    const EVENT_HANDLE event_;
    const int32_t type_;
    WaitGate gate_;
};

class EventObject : public Object {
public:
    EventObject(int32_t type, bool hasId, uint64_t id, std::vector<uint8_t> data, std::string value)
        : type_(type), hasId_(hasId), id_(id), data_(std::move(data)), value_(std::move(value))
    {
    }
    int32_t Type() const noexcept { return type_; }
    bool HasId() const noexcept { return hasId_; }
    uint64_t Id() const noexcept { return id_; }
    // What the device sent, its transport header included.
    const std::vector<uint8_t>& Data() const noexcept { return data_; }
    // The event's data after the transport header, what its event nodes read.
    const std::string& Value() const noexcept { return value_; }

private:
    const int32_t type_;
    const bool hasId_;
    const uint64_t id_;
    const std::vector<uint8_t> data_;
    const std::string value_;
};

}  // namespace kestrel::lib
