/*
 * Carries events from the simulated camera to consumer threads that wait for them. DeviceLink lays
 * the bytes out as an EventRecord and pushes it into the registered EventQueue, where Take blocks
 * until data, time-out, kill or close. A change of the link also wakes the waits on its streams.
 * The registry maps handles to event objects and has no lock of its own, so its callers must hold
 * the world lock. DeviceLink copies the queue pointer under its own mutex and pushes after
 * releasing it, so the two mutexes are never held together.
 */
#include "Events.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "Stream.h"

namespace lysim {

// The steady clock never steps back, but its values are no time of day. The added 1 keeps the
// result above 0.
uint64_t NowNs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + 1;
}

void EventQueue::Push(EventRecord record)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        // A host that never takes its events must not make the queue grow without bound.
        if (records_.size() >= kMaxQueuedEvents)
            records_.pop_front();
        records_.push_back(std::move(record));
        // Counts records that were pushed out again as well: after 1025 pushes and no Take, 1024
        // are queued and Fired gives 1025.
        fired_ += 1;
    }
    cv_.notify_all();
}

// Each pass checks kill, then close, then data, so a kill wins over queued records and leaves them
// in place.
GC_ERROR EventQueue::Take(uint64_t timeoutMs, size_t capacity, EventRecord* out, size_t* needed)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool infinite = timeoutMs == GENTL_INFINITE;
    // The cap of 2^40 ms, about 35 years, keeps the deadline from overflowing the clock's
    // nanosecond count.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(infinite ? 0 : std::min<uint64_t>(timeoutMs, 1ull << 40));
    for (;;) {
        if (killPending_) {
            // One kill ends one wait, since the first waiter to see it clears the flag. Close
            // stays set and ends them all.
            killPending_ = false;
            return GC_ERR_ABORT;
        }
        if (closed_)
            return GC_ERR_ABORT;
        if (!records_.empty()) {
            if (records_.front().data.size() > capacity) {
                *needed = records_.front().data.size();
                return GC_ERR_BUFFER_TOO_SMALL;
            }
            *out = std::move(records_.front());
            records_.pop_front();
            return GC_ERR_SUCCESS;
        }
        // A wake-up without cause just loops, still against the same deadline. On a time-out the
        // state is checked once more, so a record that arrives at the last moment is delivered by
        // the next pass.
        if (infinite)
            cv_.wait(lock);
        else if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && records_.empty() && !killPending_ &&
                 !closed_)
            return GC_ERR_TIMEOUT;
    }
}

void EventQueue::Kill()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        killPending_ = true;
    }
    cv_.notify_all();
}

// A pending kill and the fired count survive a flush.
void EventQueue::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

void EventQueue::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        records_.clear();
    }
    cv_.notify_all();
}

size_t EventQueue::Queued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

uint64_t EventQueue::Fired()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void DeviceLink::SetConnected(bool connected)
{
    if (!connected) {
        // Counted before the flag changes, so whoever sees the link down also finds the loss in
        // Losses().
        losses_ += 1;
    }
    connected_.store(connected);
    WakeStreams();
}

void DeviceLink::Restarted()
{
    epoch_ += 1;
    WakeStreams();
}

void DeviceLink::WakeStreams()
{
    // Live streams are collected under the link's mutex and woken after it is released, so a
    // stream's mutex is never taken inside it.
    std::vector<std::shared_ptr<StreamCore>> streams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& w : streams_)
            if (auto s = w.lock())
                streams.push_back(s);
    }
    // Waits notice the lost device at once instead of at their time-out.
    for (auto& s : streams) {
        {
            // The empty lock closes a gap: a waiter that has checked its condition but not yet
            // gone to sleep still holds this mutex. Without it the notification could fall into
            // that gap and be lost.
            std::lock_guard<std::mutex> lock(s->mutex);
        }
        s->cv.notify_all();
    }
}

void DeviceLink::SetRemoteQueue(std::shared_ptr<EventQueue> queue)
{
    std::lock_guard<std::mutex> lock(mutex_);
    remote_ = std::move(queue);
}

void DeviceLink::SetReconnectQueue(std::shared_ptr<EventQueue> queue)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reconnect_ = std::move(queue);
}

void DeviceLink::AddStream(const std::shared_ptr<StreamCore>& stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Streams that no longer exist are dropped here, or the list would grow with each one opened.
    streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [](const auto& w) { return w.expired(); }),
                   streams_.end());
    streams_.push_back(stream);
}

bool DeviceLink::PushRemote(uint16_t eventId, const uint8_t* data, size_t size, uint16_t blockId)
{
    std::shared_ptr<EventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = remote_;
    }
    if (!queue)
        return false;
    size = std::min(size, kMaxEventData);
    EventRecord r;
    r.id = eventId;
    const uint64_t timestamp = NowNs();
    if (gev_) {
        // Reserved, event id, stream channel, block id, time stamp: all big-endian.
        r.header = 16;
        r.data.assign(16 + size, 0);
        // Event id 0x1234 is written as 12 34 here and as 34 12 in the little-endian branch.
        r.data[2] = static_cast<uint8_t>(eventId >> 8);
        r.data[3] = static_cast<uint8_t>(eventId);
        r.data[6] = static_cast<uint8_t>(blockId >> 8);
        r.data[7] = static_cast<uint8_t>(blockId);
        for (int i = 0; i < 8; ++i)
            r.data[8 + i] = static_cast<uint8_t>(timestamp >> (8 * (7 - i)));
    } else {
        // Reserved, event id, time stamp: little-endian.
        r.header = 12;
        r.data.assign(12 + size, 0);
        r.data[2] = static_cast<uint8_t>(eventId);
        r.data[3] = static_cast<uint8_t>(eventId >> 8);
        for (int i = 0; i < 8; ++i)
            r.data[4 + i] = static_cast<uint8_t>(timestamp >> (8 * i));
    }
    if (size > 0)
        std::memcpy(r.data.data() + r.header, data, size);
    queue->Push(std::move(r));
    return true;
}

bool DeviceLink::PushRemotePayload(std::vector<uint8_t> payload)
{
    std::shared_ptr<EventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = remote_;
    }
    if (!queue)
        return false;
    EventRecord r;
    // A payload shorter than the header counts as all header: 5 bytes give header 5 and no event
    // data. Below 4 bytes the id stays 0.
    r.header = std::min(payload.size(), gev_ ? size_t{16} : size_t{12});
    if (payload.size() >= 4)
        r.id = gev_ ? static_cast<uint16_t>(payload[2] << 8 | payload[3])
                    : static_cast<uint16_t>(payload[3] << 8 | payload[2]);
    r.data = std::move(payload);
    queue->Push(std::move(r));
    return true;
}

bool DeviceLink::PushReconnect(std::vector<uint8_t> raw)
{
    std::shared_ptr<EventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = reconnect_;
    }
    if (!queue)
        return false;
    EventRecord r;
    r.data = std::move(raw);
    if (r.data.size() > kMaxEventData)
        r.data.resize(kMaxEventData);
    queue->Push(std::move(r));
    return true;
}

namespace {
// Never destroyed, like the world.
std::map<void*, std::shared_ptr<EventObj>>& Registry()
{
    static auto* registry = new std::map<void*, std::shared_ptr<EventObj>>;
    return *registry;
}

void Abort(const EventObj& e)
{
    if (e.queue)
        e.queue->Close();
    if (e.stream) {
        // The flag and the abort share one lock, so a waiter cannot see one without the other.
        std::lock_guard<std::mutex> lock(e.stream->mutex);
        e.stream->eventRegistered = false;
        e.stream->AbortWaits();
    }
}
}  // namespace

std::shared_ptr<EventObj> FindEvent(void* handle)
{
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

std::shared_ptr<EventObj> FindEvent(void* source, EVENT_TYPE type)
{
    for (const auto& [handle, e] : Registry())
        if (e->source == source && e->type == type)
            return e;
    return nullptr;
}

void AddEvent(const std::shared_ptr<EventObj>& event)
{
    // The object's own address is the handle. The registry's shared pointer keeps it alive, so the
    // address cannot be reused while registered.
    Registry()[event.get()] = event;
}

void RemoveEvent(const std::shared_ptr<EventObj>& event)
{
    Abort(*event);
    Registry().erase(event.get());
}

void RemoveEventsOf(void* source)
{
    auto& r = Registry();
    for (auto it = r.begin(); it != r.end();) {
        if (it->second->source == source) {
            Abort(*it->second);
            // erase returns the next entry; stepping on from the erased one would be invalid.
            it = r.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace lysim
