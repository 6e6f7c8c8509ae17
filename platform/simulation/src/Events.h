#pragma once
// Event objects behind the GenTL event handles. Waits take no world lock: they hold
// their object by shared ownership and end by data, time-out, kill or close.
#include <gentl/gentl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace lysim {

struct EventRecord {
    std::vector<uint8_t> data;  // what EventGetData hands out
    uint64_t id = 0;            // remote-device event id
    size_t header = 0;          // bytes of the transport header before the event data
};

// Sizes EventGetData may need for device events.
constexpr size_t kMaxEventData = 256;
constexpr size_t kMaxEventSize = 16 + kMaxEventData;
constexpr size_t kMaxQueuedEvents = 1024;  // the oldest go first

// A kill with no waiter stays pending and ends the next wait, so that a
// stop-then-join can never miss it.
class EventQueue {
public:
    void Push(EventRecord record);
    // Takes the oldest record if it fits into capacity; otherwise BUFFER_TOO_SMALL with
    // the size needed, and the record stays queued.
    GC_ERROR Take(uint64_t timeoutMs, size_t capacity, EventRecord* out, size_t* needed);
    void Kill();
    void Flush();
    void Close();
    size_t Queued();
    uint64_t Fired();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<EventRecord> records_;
    bool killPending_ = false, closed_ = false;
    uint64_t fired_ = 0;
};

struct StreamCore;

// The link between a simulated camera and the host: whether it answers, and where its
// events go while the consumer has them registered.
class DeviceLink {
public:
    explicit DeviceLink(bool gev) : gev_(gev) {}
    bool Gev() const { return gev_; }
    bool Connected() const { return connected_.load(); }
    void SetConnected(bool connected);
    // Counts the losses of the link: a frame begun before a loss never arrives.
    uint64_t Losses() const { return losses_.load(); }
    // Raised by a device reset: handles opened before it no longer reach the device.
    uint64_t Epoch() const { return epoch_.load(); }
    void Restarted();

    void SetRemoteQueue(std::shared_ptr<EventQueue> queue);
    void SetReconnectQueue(std::shared_ptr<EventQueue> queue);
    // A remote-device event in the transport's layout (GEV or U3V header, then data).
    // False when the host has no such events registered.
    bool PushRemote(uint16_t eventId, const uint8_t* data, size_t size, uint16_t blockId);
    // A remote-device event whose payload, header included, is exactly `payload`.
    bool PushRemotePayload(std::vector<uint8_t> payload);
    // A reconnect event's raw bytes as they are.
    bool PushReconnect(std::vector<uint8_t> raw);

    void AddStream(const std::shared_ptr<StreamCore>& stream);

private:
    const bool gev_;
    std::atomic<bool> connected_{true};
    std::atomic<uint64_t> epoch_{0};
    std::atomic<uint64_t> losses_{0};
    void WakeStreams();
    std::mutex mutex_;
    std::shared_ptr<EventQueue> remote_, reconnect_;
    std::vector<std::weak_ptr<StreamCore>> streams_;
};

uint64_t NowNs();

// The registered event objects; every access holds the world lock.
struct EventObj {
    EVENT_TYPE type = 0;
    void* source = nullptr;
    std::shared_ptr<EventQueue> queue;   // device events
    std::shared_ptr<StreamCore> stream;  // new-buffer events
};
std::shared_ptr<EventObj> FindEvent(void* handle);
std::shared_ptr<EventObj> FindEvent(void* source, EVENT_TYPE type);
void AddEvent(const std::shared_ptr<EventObj>& event);
// Ends waits with ABORT and forgets the object(s).
void RemoveEvent(const std::shared_ptr<EventObj>& event);
void RemoveEventsOf(void* source);

}  // namespace lysim
