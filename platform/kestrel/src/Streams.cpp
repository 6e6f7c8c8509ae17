/*
 * Wraps the acquisition side of a GenTL producer: data streams with their buffers and chunk data,
 * and waits for new buffers and device events. DataStreamObject announces, queues and revokes
 * buffers, while BufferObject reads buffer information on demand and caches the chunk list until
 * the next delivery. Both share a StreamCore, whose destructor returns what the producer still
 * holds. Waits go through RunWait, which calls the producer in short slices and asks a WaitGate
 * between them whether a kill, stop or release has come. Producer functions are optional exports,
 * so the code tests an entry for null or reports it as not implemented before using it.
 */
#include "Streams.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "LastError.h"

namespace kestrel::lib {

namespace {

// More chunks than a buffer of any real camera carries: a count beyond it is a fault.
constexpr size_t kMaxChunks = size_t{1} << 16;

// Waits run in slices so that a kill or stop is seen even by a producer that forgets a
// kill given just before its wait began.
constexpr uint64_t kWaitSliceMs = 200;

KESTREL_RETURN_CODE Missing(const char* function)
{
    return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer does not export ", function, ".");
}

// Expands to a bare if that returns from the enclosing function, so it fits only in functions
// returning KESTREL_RETURN_CODE. It takes no semicolon and must stand before the first use of the
// entry it tests.
#define KESTREL_LIB_NEED(fn, name) \
    if ((fn).name == nullptr) {    \
        return Missing(#name);     \
    }

// Turns a timeout in milliseconds into a fixed end time, so that the many slices of one wait share
// a single budget. UINT64_MAX means no end at all.
class Deadline {
public:
    explicit Deadline(uint64_t timeoutMs) : infinite_(timeoutMs == UINT64_MAX)
    {
        if (!infinite_) {
            const auto now = std::chrono::steady_clock::now();
            // The cap of 2^40 ms, about 34 years, keeps the addition to now from overflowing a
            // clock that counts nanoseconds in 64 bits. Only UINT64_MAX itself is endless;
            // UINT64_MAX - 1 becomes this cap.
            const auto limit = std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, uint64_t{1} << 40));
            end_ = now + limit;
        }
    }
    uint64_t Slice() const
    {
        if (infinite_) {
            return kWaitSliceMs;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        // With a timeout of 450 ms and producers that use up each slice, the slices are 200, 200
        // and about 50. The cast drops fractions, so in the last part of a millisecond the slice
        // is 0 while Passed() is still false, and the loop polls briefly until the end.
        return left.count() <= 0 ? 0 : std::min<uint64_t>(kWaitSliceMs, static_cast<uint64_t>(left.count()));
    }
    bool Passed() const { return !infinite_ && std::chrono::steady_clock::now() >= end_; }

private:
    bool infinite_;
    std::chrono::steady_clock::time_point end_{};
};

KESTREL_RETURN_CODE Aborted()
{
    return Fail(KESTREL_RETURN_CODE_ABORTED, "The wait was ended by a kill, a stop or the release of its object.");
}

KESTREL_RETURN_CODE TimedOut()
{
    return Fail(KESTREL_RETURN_CODE_TIMEOUT, "The wait timed out.");
}

// Pairs a successful Enter() with one Leave() on every way out of the wait, exceptions included.
// It must not be built after Enter() has refused, because that path did not count a waiter.
struct WaitScope {
    explicit WaitScope(WaitGate& gate) : gate(gate) {}
    ~WaitScope() { gate.Leave(); }
    WaitGate& gate;
};

// Slices of a GenTL wait, slice(ms) each, until one delivers, the time is up, or a kill,
// stop or release ends it. retryAbort() tells whether an abort nobody here asked for is
// waited through.
template <class Slice, class RetryAbort>
KESTREL_RETURN_CODE RunWait(WaitGate& gate, uint64_t timeout, const gentl::Producer& producer, Slice&& slice,
                            RetryAbort&& retryAbort)
{
    // Read before Enter(): a stop that falls between the two lines then still changes the count
    // and ends this wait. Read afterwards, that stop would go unnoticed.
    const uint64_t stops = gate.Stops();
    if (!gate.Enter()) {
        return Aborted();
    }
    WaitScope scope(gate);
    const Deadline deadline(timeout);
    for (;;) {
        const GC_ERROR error = slice(deadline.Slice());
        // Success is tested before the gate, so an event already taken from the producer is handed
        // over and not lost. A kill that came meanwhile stays pending and ends the next wait
        // instead.
        if (error == GC_ERR_SUCCESS) {
            return KESTREL_RETURN_CODE_SUCCESS;
        }
        // Asked after every unsuccessful slice, whatever the error, so a kill or stop is reported
        // as an abort even if the producer answers it with a timeout or some other error.
        if (gate.Ended(stops)) {
            return Aborted();
        }
        if (error == GC_ERR_TIMEOUT) {
            // The time is checked only after a slice has run, so a timeout of 0 still polls the
            // producer once before it times out.
            if (deadline.Passed()) {
                return TimedOut();
            }
            continue;
        }
        // Reached only when the gate knows of no kill or stop, so the abort came from the producer
        // without a request recorded here.
        if (error == GC_ERR_ABORT) {
            if (retryAbort()) {
                continue;
            }
            return Aborted();
        }
        return producer.Fail("EventGetData", error);
    }
}

}  // namespace

// ---- WaitGate -------------------------------------------------------------------------

bool WaitGate::Enter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A kill sent while nobody was waiting is spent here: it refuses one wait and the following
    // one runs normally. Several kills before that wait count as one, since the flag does not add
    // up.
    if (killPending_) {
        killPending_ = false;
        return false;
    }
    ++waiters_;
    return true;
}

void WaitGate::Leave() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    --waiters_;
}

// Reports whether a wait must end, and uses up a pending kill in doing so. With two waiters one
// kill therefore ends only the first to ask, whereas a stop ends both, since each compares the
// counter with its own earlier reading.
bool WaitGate::Ended(uint64_t stopsAtEnter) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (killPending_) {
        killPending_ = false;
        return true;
    }
    return stops_ != stopsAtEnter;
}

// Leaves the kill pending and tells the caller whether somebody is waiting. Only then is it useful
// to wake the producer too; otherwise the flag alone meets the next Enter().
bool WaitGate::Kill() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    killPending_ = true;
    return waiters_ > 0;
}

void WaitGate::Stop() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A counter instead of a flag: nothing has to be reset, and waits that begin later read the
    // new value and are not affected.
    ++stops_;
}

void WaitGate::ClearKill() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    killPending_ = false;
}

uint64_t WaitGate::Stops() const noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
}

// ---- StreamCore -----------------------------------------------------------------------

StreamCore::~StreamCore()
{
    // The order matters: the event goes first, then acquisition is stopped and the queues are
    // emptied, because a producer may refuse to revoke a buffer that is still queued. The handle
    // must stay open until the buffers are revoked. Results are ignored, as a destructor has
    // nobody to report them to.
    const auto& fn = Fn();
    if (newBuffer != nullptr && fn.GCUnregisterEvent != nullptr) {
        fn.GCUnregisterEvent(handle, EVENT_NEW_BUFFER);
    }
    if (fn.DSStopAcquisition != nullptr) {
        fn.DSStopAcquisition(handle, ACQ_STOP_FLAGS_DEFAULT);
    }
    if (fn.DSFlushQueue != nullptr) {
        fn.DSFlushQueue(handle, ACQ_QUEUE_ALL_DISCARD);
    }
    if (fn.DSRevokeBuffer != nullptr) {
        for (BUFFER_HANDLE buffer : announced) {
            fn.DSRevokeBuffer(handle, buffer, nullptr, nullptr);
        }
    }
    if (fn.DSClose != nullptr) {
        fn.DSClose(handle);
    }
}

// ---- BufferObject ---------------------------------------------------------------------

BufferObject::BufferObject(std::shared_ptr<StreamCore> core, BUFFER_HANDLE handle)
    : core_(std::move(core)), handle_(handle)
{
    SetPort(core_, core_->producer, handle_);
}

// Asks twice, first with a null buffer for the size and then for the bytes. The size is checked
// against a limit before memory is allocated for it, and the outputs are written only once
// everything has succeeded.
KESTREL_RETURN_CODE BufferObject::RawInfo(BUFFER_INFO_CMD command, int32_t& type, std::vector<uint8_t>& bytes) const
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSGetBufferInfo)
    INFO_DATATYPE infoType = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    if (const GC_ERROR error = fn.DSGetBufferInfo(core_->handle, handle_, command, &infoType, nullptr, &size)) {
        return core_->producer.Fail("DSGetBufferInfo", error);
    }
    if (auto code = core_->producer.CheckSize("DSGetBufferInfo", size, gentl::kMaxProducerText)) {
        return code;
    }
    std::vector<uint8_t> result(size);
    // An empty answer needs no second call. The data pointer of an empty vector may be null, which
    // the producer would take for another size query.
    if (size != 0) {
        if (const GC_ERROR error =
                fn.DSGetBufferInfo(core_->handle, handle_, command, &infoType, result.data(), &size)) {
            return core_->producer.Fail("DSGetBufferInfo", error);
        }
        // The second call may report fewer bytes than the first, and the rest is cut off. A larger
        // report is held to what was allocated.
        result.resize(std::min(size, result.size()));
    }
    type = infoType;
    bytes = std::move(result);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Reads an integer by the length of the answer and ignores the type the producer named. Values are
// widened without sign: four bytes holding -1 come out as 4294967295. An empty answer, or one of
// another length such as 3, is an error.
KESTREL_RETURN_CODE BufferObject::Number(BUFFER_INFO_CMD command, uint64_t& value) const
{
    int32_t type = 0;
    std::vector<uint8_t> bytes;
    if (auto code = RawInfo(command, type, bytes)) {
        return code;
    }
    // Integers of any width the producer chose, in host byte order.
    switch (bytes.size()) {
        case 1:
            value = bytes[0];
            break;
        case 2: {
            uint16_t v;
            std::memcpy(&v, bytes.data(), 2);
            value = v;
            break;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, bytes.data(), 4);
            value = v;
            break;
        }
        case 8:
            std::memcpy(&value, bytes.data(), 8);
            break;
        default:
            return Fail(KESTREL_RETURN_CODE_ERROR, "DSGetBufferInfo answered with a value of unexpected size.");
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE BufferObject::Flag(BUFFER_INFO_CMD command, int8_t& value) const
{
    uint64_t number = 0;
    if (auto code = Number(command, number)) {
        return code;
    }
    value = number != 0 ? 1 : 0;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Relies on Number() accepting both pointer widths, 4 and 8 bytes. The result is an address in the
// producer's terms and carries no ownership.
KESTREL_RETURN_CODE BufferObject::Pointer(BUFFER_INFO_CMD command, void*& value) const
{
    uint64_t number = 0;
    if (auto code = Number(command, number)) {
        return code;
    }
    value = reinterpret_cast<void*>(static_cast<std::uintptr_t>(number));
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Called by DataStreamObject::Wait() on delivery, since the cached chunk list describes the
// previous fill. The next chunk query parses again. Wait() holds the stream's mutex here, so code
// holding this buffer's mutex must not take the stream's.
void BufferObject::Refilled()
{
    std::lock_guard<std::mutex> lock(mutex_);
    parsed_ = false;
    chunks_.clear();
}

// The caller must hold mutex_. Flag() and Number() take no lock, so they can be called from here.
// The list is built aside and stored only when complete, so a failure leaves chunks_ and parsed_
// as they were. A buffer without chunk data counts as parsed with an empty list.
KESTREL_RETURN_CODE BufferObject::ParseLocked()
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSGetBufferChunkData)
    int8_t hasChunks = 0;
    if (auto code = Flag(BUFFER_INFO_CONTAINS_CHUNKDATA, hasChunks)) {
        return code;
    }
    std::vector<SINGLE_CHUNK_DATA> list;
    if (hasChunks > 0) {
        size_t count = 0;
        if (const GC_ERROR error = fn.DSGetBufferChunkData(core_->handle, handle_, nullptr, &count)) {
            return core_->producer.Fail("DSGetBufferChunkData", error);
        }
        if (auto code = core_->producer.CheckSize("DSGetBufferChunkData", count, kMaxChunks, "chunks")) {
            return code;
        }
        list.resize(count);
        if (count != 0) {
            if (const GC_ERROR error = fn.DSGetBufferChunkData(core_->handle, handle_, list.data(), &count)) {
                return core_->producer.Fail("DSGetBufferChunkData", error);
            }
            list.resize(std::min(count, list.size()));
        }
        // A chunk the producer places outside the buffer would hand out memory we do not own.
        uint64_t size = 0;
        if (auto code = Number(BUFFER_INFO_SIZE, size)) {
            return code;
        }
        for (const SINGLE_CHUNK_DATA& chunk : list) {
            const uint64_t offset = static_cast<uint64_t>(chunk.ChunkOffset);
            // The offset is compared first so that size - offset cannot wrap. In a buffer of 1000
            // bytes, a chunk at offset 900 with length 200 is refused because only 100 bytes
            // remain, and adding offset and length, which could overflow, is avoided.
            if (chunk.ChunkOffset < 0 || offset > size || chunk.ChunkLength > size - offset) {
                return Fail(KESTREL_RETURN_CODE_ERROR, "The producer placed a chunk outside its buffer.");
            }
        }
    }
    chunks_ = std::move(list);
    parsed_ = true;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Parses even if a list is cached, unlike NumChunks(), Chunk() and ChunkBytes(), which do so only
// when none is.
KESTREL_RETURN_CODE BufferObject::UpdateChunks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ParseLocked();
}

KESTREL_RETURN_CODE BufferObject::NumChunks(uint64_t& count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_) {
        if (auto code = ParseLocked()) {
            return code;
        }
    }
    count = chunks_.size();
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE BufferObject::Chunk(uint64_t index, KESTREL_BUFFER_CHUNK& chunk)
{
    void* base = nullptr;
    if (auto code = Pointer(BUFFER_INFO_BASE, base)) {
        return code;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_) {
        if (auto code = ParseLocked()) {
            return code;
        }
    }
    if (index >= chunks_.size()) {
        return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The chunk index is beyond the buffer's chunks.");
    }
    const SINGLE_CHUNK_DATA& data = chunks_[index];
    // The chunk object is given an address inside the buffer's own memory, which the bounds check
    // in ParseLocked() has covered. ChunkBytes() makes copies instead.
    auto object = std::make_shared<BufferChunkObject>(core_, data.ChunkID,
                                                      static_cast<uint8_t*>(base) + data.ChunkOffset, data.ChunkLength);
    chunk = HandleRegistry::Instance().HandleOf<KESTREL_BUFFER_CHUNK>(object, this);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Copies the chunks whose id is in ids. The result follows the order of the chunks in the buffer,
// not that of ids; an id that occurs twice in the buffer gives two entries, and one that does not
// occur is left out without an error. On failure out is untouched.
KESTREL_RETURN_CODE BufferObject::ChunkBytes(const std::vector<uint64_t>& ids,
                                             std::vector<std::pair<uint64_t, std::string>>& out)
{
    void* base = nullptr;
    if (auto code = Pointer(BUFFER_INFO_BASE, base)) {
        return code;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_) {
        if (auto code = ParseLocked()) {
            return code;
        }
    }
    std::vector<std::pair<uint64_t, std::string>> result;
    for (const SINGLE_CHUNK_DATA& chunk : chunks_) {
        if (std::find(ids.begin(), ids.end(), chunk.ChunkID) != ids.end()) {
            result.emplace_back(chunk.ChunkID,
                                std::string(static_cast<const char*>(base) + chunk.ChunkOffset, chunk.ChunkLength));
        }
    }
    out = std::move(result);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// ---- DataStreamObject -----------------------------------------------------------------

DataStreamObject::DataStreamObject(std::string key, std::shared_ptr<StreamCore> core)
    : key_(std::move(key)), core_(std::move(core))
{
    SetPort(core_, core_->producer, core_->handle);
}

// The stop is recorded before the producer is woken, so a wait that returns from EventKill finds
// the gate already changed. Without the wake it would end only with its current slice, up to 200
// ms later.
void DataStreamObject::OnReleased() noexcept
{
    gate_.Stop();
    if (core_->Fn().EventKill != nullptr && core_->newBuffer != nullptr) {
        core_->Fn().EventKill(core_->newBuffer);
    }
}

template <class T>
KESTREL_RETURN_CODE DataStreamObject::StreamInfo(STREAM_INFO_CMD command, T& value) const
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSGetInfo)
    return core_->producer.InfoValue(
        "DSGetInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return fn.DSGetInfo(core_->handle, command, type, buffer, size);
        },
        value);
}

KESTREL_RETURN_CODE DataStreamObject::OwnBuffer(KESTREL_BUFFER buffer, std::shared_ptr<BufferObject>& object)
{
    if (auto code = Resolve(buffer, object)) {
        return code;
    }
    // Streams are told apart by the identity of their shared core. A foreign buffer is refused
    // before its handle reaches this stream's producer call, and object is cleared so the caller
    // cannot go on with it.
    if (object->Core() != core_) {
        object.reset();
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The buffer belongs to another data stream.");
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Announce(uint64_t size, void* user, KESTREL_BUFFER& buffer)
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSAllocAndAnnounceBuffer)
    if (size == 0) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "A buffer of 0 bytes cannot be announced.");
    }
    // Reserve first, so that nothing can fail once the producer holds the buffer.
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.reserve(buffers_.size() + 1);
    handles_.reserve(handles_.size() + 1);
    BUFFER_HANDLE handle = nullptr;
    if (const GC_ERROR error = fn.DSAllocAndAnnounceBuffer(core_->handle, size, user, &handle)) {
        return core_->producer.Fail("DSAllocAndAnnounceBuffer", error);
    }
    // From here on the producer holds the buffer, so an exception must give it back. The catch
    // block also takes the handle out of announced, which does nothing if it had not been inserted
    // yet; otherwise ~StreamCore() would revoke it a second time.
    try {
        auto object = std::make_shared<BufferObject>(core_, handle);
        {
            std::lock_guard<std::mutex> announcedLock(core_->mutex);
            core_->announced.insert(handle);
        }
        buffer = HandleRegistry::Instance().HandleOf<KESTREL_BUFFER>(object, this);
        // buffers_ and handles_ run in parallel: the same index means the same buffer in both, and
        // Wait() depends on it. Change them only together and under mutex_.
        buffers_.emplace_back(handle, std::move(object));
        handles_.push_back(buffer);
    } catch (...) {
        fn.DSRevokeBuffer(core_->handle, handle, nullptr, nullptr);
        std::lock_guard<std::mutex> announcedLock(core_->mutex);
        core_->announced.erase(handle);
        throw;
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Common path of Queue() and Revoke(): export present, buffer of this stream, then the producer
// call. The caller passes present separately because call may be a lambda, which cannot be
// compared with null. The resolved buffer is returned through object for further work.
template <class Call>
KESTREL_RETURN_CODE DataStreamObject::OnOwnBuffer(KESTREL_BUFFER buffer, const char* function, bool present,
                                                  Call&& call, std::shared_ptr<BufferObject>& object)
{
    if (!present) {
        return Missing(function);
    }
    if (auto code = OwnBuffer(buffer, object)) {
        return code;
    }
    if (const GC_ERROR error = call(core_->handle, object->Handle())) {
        return core_->producer.Fail(function, error);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Queue(KESTREL_BUFFER buffer)
{
    const auto& fn = core_->Fn();
    std::shared_ptr<BufferObject> object;
    return OnOwnBuffer(buffer, "DSQueueBuffer", fn.DSQueueBuffer != nullptr, fn.DSQueueBuffer, object);
}

// The producer revokes first; if it refuses, no record here changes and the handle stays usable.
// The local object keeps the BufferObject alive while its entries are removed.
KESTREL_RETURN_CODE DataStreamObject::Revoke(KESTREL_BUFFER buffer)
{
    const auto& fn = core_->Fn();
    std::shared_ptr<BufferObject> object;
    if (auto code = OnOwnBuffer(
            buffer, "DSRevokeBuffer", fn.DSRevokeBuffer != nullptr,
            [&](DS_HANDLE stream, BUFFER_HANDLE handle) { return fn.DSRevokeBuffer(stream, handle, nullptr, nullptr); },
            object)) {
        return code;
    }
    {
        // Taken off the list so that ~StreamCore() does not revoke it again. The two mutexes are
        // held one after the other here, not nested as in Announce().
        std::lock_guard<std::mutex> announcedLock(core_->mutex);
        core_->announced.erase(object->Handle());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.erase(
            std::remove_if(buffers_.begin(), buffers_.end(), [&](const auto& entry) { return entry.second == object; }),
            buffers_.end());
        handles_.erase(std::remove(handles_.begin(), handles_.end(), buffer), handles_.end());
    }
    HandleRegistry::Instance().Release(buffer);
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Wait(uint64_t timeout, KESTREL_BUFFER& buffer)
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, EventGetData)
    if (core_->newBuffer == nullptr) {
        return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The stream has no new-buffer event.");
    }
    EVENT_NEW_BUFFER_DATA data{};
    bool retried = false;
    const KESTREL_RETURN_CODE code = RunWait(
        gate_, timeout, core_->producer,
        [&](uint64_t slice) {
            // The size is both input and output, so it is set anew for each slice.
            size_t size = sizeof data;
            return fn.EventGetData(core_->newBuffer, &data, &size, slice);
        },
        [&] {
            // A kill that the producer kept after its wait had already delivered: once, while
            // the stream still grabs, it is not meant for this wait.
            int8_t grabbing = 0;
            // If the grabbing state cannot be read, the stream counts as stopped and the abort
            // ends the wait. The retried flag limits this to one abort per wait, so a producer
            // that keeps aborting cannot hold the loop.
            if (retried || Grabbing(grabbing) != KESTREL_RETURN_CODE_SUCCESS || grabbing <= 0) {
                return false;
            }
            retried = true;
            return true;
        });
    if (code != KESTREL_RETURN_CODE_SUCCESS) {
        return code;
    }
    // The lock is taken only after the wait, so buffers can be announced, queued and revoked by
    // other threads while this one is blocked.
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t index = 0; index < buffers_.size(); ++index) {
        if (buffers_[index].first == data.BufferHandle) {
            buffers_[index].second->Refilled();
            buffer = handles_[index];
            return KESTREL_RETURN_CODE_SUCCESS;
        }
    }
    return Fail(KESTREL_RETURN_CODE_ERROR, "The producer delivered a buffer that was not announced.");
}

// The gate is marked before the producer is woken, so the waiter finds the reason when its slice
// returns. With no waiter EventKill is left out, because the producer could keep it and abort a
// later wait.
KESTREL_RETURN_CODE DataStreamObject::Kill()
{
    if (gate_.Kill() && core_->Fn().EventKill != nullptr && core_->newBuffer != nullptr) {
        core_->Fn().EventKill(core_->newBuffer);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Start(int32_t mode, uint64_t count)
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSStartAcquisition)
    if (const GC_ERROR error = fn.DSStartAcquisition(core_->handle, mode, count)) {
        return core_->producer.Fail("DSStartAcquisition", error);
    }
    // A kill left over from the previous acquisition's shutdown is not meant for this one.
    gate_.ClearKill();
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Stop(int32_t mode)
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSStopAcquisition)
    const GC_ERROR error = fn.DSStopAcquisition(core_->handle, mode);
    // Recorded even if the producer reports an error, so waits end either way. EventKill is not
    // sent, so a blocked wait may notice only at the end of its slice.
    gate_.Stop();
    if (error != GC_ERR_SUCCESS) {
        return core_->producer.Fail("DSStopAcquisition", error);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Only the producer's queues are touched. The buffers stay announced and their handles remain
// valid, so they can be queued again.
KESTREL_RETURN_CODE DataStreamObject::Flush(int32_t mode)
{
    const auto& fn = core_->Fn();
    KESTREL_LIB_NEED(fn, DSFlushQueue)
    if (const GC_ERROR error = fn.DSFlushQueue(core_->handle, mode)) {
        return core_->producer.Fail("DSFlushQueue", error);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Grabbing(int8_t& flag) const
{
    bool8_t value = 0;
    if (auto code = StreamInfo(STREAM_INFO_IS_GRABBING, value)) {
        return code;
    }
    flag = value != 0 ? 1 : 0;
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE DataStreamObject::Underruns(uint64_t& count) const
{
    return StreamInfo(STREAM_INFO_NUM_UNDERRUN, count);
}

// ---- Events ---------------------------------------------------------------------------

EventControllerObject::EventControllerObject(std::shared_ptr<gentl::DevModule> device, EVENT_HANDLE event, int32_t type)
    : device_(std::move(device)), event_(event), type_(type)
{
}

// The registration is ended by module and event type, not by the event handle. The shared device_
// is a member and so outlives this body, keeping the module handle available for the call.
EventControllerObject::~EventControllerObject()
{
    if (device_->Owner().Fn().GCUnregisterEvent != nullptr) {
        device_->Owner().Fn().GCUnregisterEvent(device_->Handle(), type_);
    }
}

void EventControllerObject::OnReleased() noexcept
{
    gate_.Stop();
    if (device_->Owner().Fn().EventKill != nullptr) {
        device_->Owner().Fn().EventKill(event_);
    }
}

KESTREL_RETURN_CODE EventControllerObject::Kill()
{
    if (gate_.Kill() && device_->Owner().Fn().EventKill != nullptr) {
        device_->Owner().Fn().EventKill(event_);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE EventControllerObject::Wait(uint64_t timeout, KESTREL_EVENT& event)
{
    gentl::Producer& producer = device_->Owner();
    const auto& fn = producer.Fn();
    KESTREL_LIB_NEED(fn, EventGetData)
    size_t capacity = 1024;
    if (fn.EventGetInfo != nullptr) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t maximum = 0;
        size_t size = sizeof maximum;
        if (fn.EventGetInfo(event_, EVENT_INFO_DATA_SIZE_MAX, &type, &maximum, &size) == GC_ERR_SUCCESS &&
            size == sizeof maximum && maximum != 0 && maximum <= (size_t{1} << 24)) {
            capacity = maximum;
        }
    }
    std::vector<uint8_t> data(capacity);
    const KESTREL_RETURN_CODE code = RunWait(
        gate_, timeout, producer,
        [&](uint64_t slice) {
            for (;;) {
                size_t size = data.size();
                const GC_ERROR error = fn.EventGetData(event_, data.data(), &size, slice);
                if (error == GC_ERR_SUCCESS) {
                    data.resize(std::min(size, data.size()));
                } else if (error == GC_ERR_BUFFER_TOO_SMALL && size > data.size() && size <= (size_t{1} << 24)) {
                    data.resize(size);  // the producer keeps the event for a larger buffer
                    continue;
                }
                return error;
            }
        },
        [] { return false; });
    if (code != KESTREL_RETURN_CODE_SUCCESS) {
        return code;
    }
    // The event id: the numeric form, or the hexadecimal text of older producers.
    bool hasId = false;
    uint64_t id = 0;
    if (fn.EventGetDataInfo != nullptr) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        uint64_t number = 0;
        size_t size = sizeof number;
        if (fn.EventGetDataInfo(event_, data.data(), data.size(), EVENT_DATA_NUMID, &type, &number, &size) ==
                GC_ERR_SUCCESS &&
            size <= sizeof number) {
            hasId = true;
            id = number;
            // A producer may write only 4 of the 8 bytes. Copying them to a 32-bit value gives the
            // right number in either byte order; on a big-endian host they would otherwise be read
            // as the upper half.
            if (size == 4) {
                uint32_t narrow = 0;
                std::memcpy(&narrow, &number, 4);
                id = narrow;
            }
        } else {
            char text[64] = {};
            size = sizeof text;
            if (fn.EventGetDataInfo(event_, data.data(), data.size(), EVENT_DATA_ID, &type, text, &size) ==
                GC_ERR_SUCCESS) {
                text[sizeof text - 1] = '\0';
                char* end = nullptr;
                // Base 16 accepts the text with or without a 0x prefix: "9001" and "0x9001" both
                // give 36865. If no digit is found, end stays at text and the event is passed on
                // without an id.
                const unsigned long long parsed = std::strtoull(text, &end, 16);
                if (end != text) {
                    hasId = true;
                    id = parsed;
                }
            }
        }
    }
    // The value is optional. The event has already left the producer's queue, so a failure here
    // yields an empty value and does not lose the event. A value longer than the event data itself
    // is not accepted.
    std::string value;
    if (fn.EventGetDataInfo != nullptr) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        if (fn.EventGetDataInfo(event_, data.data(), data.size(), EVENT_DATA_VALUE, &type, nullptr, &size) ==
                GC_ERR_SUCCESS &&
            size <= data.size()) {
            value.resize(size);
            if (size != 0 && fn.EventGetDataInfo(event_, data.data(), data.size(), EVENT_DATA_VALUE, &type,
                                                 value.data(), &size) != GC_ERR_SUCCESS) {
                value.clear();
            }
            value.resize(std::min(size, value.size()));
        }
    }
    // The data is moved only now, because the queries above still read the raw event bytes.
    auto object = std::make_shared<EventObject>(type_, hasId, id, std::move(data), std::move(value));
    event = HandleRegistry::Instance().HandleOf<KESTREL_EVENT>(object);
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib
