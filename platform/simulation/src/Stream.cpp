/*
 * Produces simulated camera frames on a generator loop and hands them to waiting clients.
 * RunGenerator takes a buffer from the input queue, fills it outside the core lock and puts it on
 * the output queue, where WaitForBuffer picks it up. The core's mutex guards queues, flags and
 * counters, and its condition variable signals changes in them. The world lock guards the device
 * model while a frame is started, and is not requested while the core mutex is held.
 * StopAllGenerators reaches the running loops through a list of weak references.
 */
#include "Stream.h"

#include <algorithm>
#include <chrono>

#include "Events.h"
#include "World.h"

namespace lysim {

namespace {

std::mutex& CoresMutex()
{
    // Allocated once and not deleted, so the mutex outlives static destruction and remains usable
    // by threads still running at process exit.
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::weak_ptr<StreamCore>>& Cores()
{
    static auto* cores = new std::vector<std::weak_ptr<StreamCore>>;
    return *cores;
}

// Drops expired entries on each registration, which keeps the list from growing with past streams.
// The weak reference does not prolong the core's life.
void Track(const std::shared_ptr<StreamCore>& core)
{
    std::lock_guard<std::mutex> lock(CoresMutex());
    auto& c = Cores();
    c.erase(std::remove_if(c.begin(), c.end(), [](const auto& w) { return w.expired(); }), c.end());
    c.push_back(core);
}

// Tries the world lock until it is free or a stop comes: the thread that stops this
// generator may hold the world lock while it joins.
bool LockWorld(StreamCore& core)
{
    for (int attempt = 0;; ++attempt) {
        // On true the caller owns the world lock and has to release it.
        if (Mutex().try_lock())
            return true;
        {
            std::lock_guard<std::mutex> lock(core.mutex);
            if (core.stopRequested)
                return false;
        }
        // Short calls of other threads end soon; a long hold (a join) gets slept through.
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

constexpr auto kIdlePoll = std::chrono::milliseconds(2);

}  // namespace

BufferObj* StreamCore::Find(void* handle)
{
    for (auto& b : buffers)
        if (b.get() == handle)
            return b.get();
    return nullptr;
}

// A buffer being filled is in neither queue, so it is counted by its state in addition to the
// input queue.
size_t StreamCore::Queued() const
{
    size_t n = input.size();
    for (const auto& b : buffers)
        if (b->state == BufferState::Filling)
            ++n;
    return n;
}

// Ends the waits in progress by changing the number they noted at their start; a wait that begins
// later notes the new number and is unaffected.
void StreamCore::AbortWaits()
{
    abortEpoch += 1;
    cv.notify_all();
}

GC_ERROR StreamCore::WaitForBuffer(uint64_t timeoutMs, bool dropEntry, EVENT_NEW_BUFFER_DATA* out)
{
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t epoch = abortEpoch;
    const bool infinite = timeoutMs == GENTL_INFINITE;
    // The cap of 2^40 ms, roughly 35 years, keeps the deadline from overflowing the clock's range
    // when a client passes a huge timeout.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(infinite ? 0 : std::min<uint64_t>(timeoutMs, 1ull << 40));
    for (;;) {
        // The kill request is consumed here, so one request ends one wait.
        if (killPending) {
            killPending = false;
            return GC_ERR_ABORT;
        }
        if (abortEpoch != epoch)
            return GC_ERR_ABORT;
        // Finished buffers are checked before the link and the grabbing flag, so frames completed
        // before a disconnect or the end of acquisition can still be fetched.
        if (!output.empty()) {
            BufferObj* b = output.front();
            output.pop_front();
            b->state = BufferState::Delivered;
            if (!dropEntry) {
                out->BufferHandle = b;
                out->pUserPointer = b->user;
            }
            return GC_ERR_SUCCESS;
        }
        // The epoch comparison also catches a link that dropped and came back since linkEpoch was
        // noted.
        if (link && (!link->Connected() || link->Epoch() != linkEpoch))
            return GC_ERR_IO;
        // Nothing can come any more: a wait that began just after a stop must not hang.
        if (!grabbing)
            return GC_ERR_ABORT;
        if (infinite) {
            cv.wait(lock);
        } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // If something arrived just as the time ran out, the loop goes round once more and
            // reports that instead of a timeout.
            if (output.empty() && !killPending && abortEpoch == epoch && grabbing)
                return GC_ERR_TIMEOUT;
        }
    }
}

void RunGenerator(std::shared_ptr<StreamCore> core, std::shared_ptr<SimDevice> device)
{
    Track(core);
    uint64_t frameId = 0;
    auto next = Clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(core->mutex);
            // Sleeps until the next frame is due, but a notified stop ends the sleep at once.
            core->cv.wait_until(lock, next, [&] { return core->stopRequested || !core->grabbing; });
            if (core->stopRequested || !core->grabbing)
                break;
        }
        if (!LockWorld(*core))
            break;
        FrameJob job;
        bool send = false;
        uint64_t losses = 0;
        try {
            // The frame gets the next number, which counts as used only if StartFrame agrees;
            // otherwise the same number is offered again. The loss count is noted now to detect a
            // link failure during filling.
            send = StartFrame(*device, frameId + 1, &job);
            losses = core->link ? core->link->Losses() : 0;
        } catch (...) {
            // An exception counts as no frame, so control still reaches the unlock below.
            send = false;
        }
        Mutex().unlock();
        const auto now = Clock::now();
        if (!send) {
            next = now + kIdlePoll;
            continue;
        }
        frameId += 1;
        if (job.periodUs <= 0) {
            next = now;
        } else {
            // Advances from the planned time, not from now, so the work per frame does not add up
            // to drift: with a 10000 us period, a frame due at 50 ms is followed by one due at 60
            // ms even if it was started at 53 ms.
            next += std::chrono::microseconds(static_cast<int64_t>(job.periodUs));
            // After a pause the camera does not catch up with a burst.
            if (next < now)
                next = now;
        }

        BufferObj* b = nullptr;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (!core->input.empty()) {
                b = core->input.front();
                core->input.pop_front();
            } else if (core->handlingMode == 1 && !core->output.empty()) {
                // In mode 1 an empty input queue costs the oldest frame not yet fetched: its
                // buffer is reused for the new one.
                b = core->output.front();
                core->output.pop_front();
            }
            if (!b) {
                // The frame is lost but its number stays used, so clients see a gap in the frame
                // ids.
                core->underrun += 1;
                continue;
            }
            // Marked while locked; the buffer is now out of both queues and can be written without
            // holding the mutex.
            b->state = BufferState::Filling;
            core->started += 1;
        }
        const uint64_t timestamp = NowNs();
        const FrameResult r = WriteFrame(job.settings, frameId, timestamp, job.incomplete, job.incompleteLines, b->base,
                                         b->size);
        const FrameLayout layout = LayoutOf(job.settings);
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->link && (!core->link->Connected() || core->link->Losses() != losses)) {
                // The link went while the frame was on its way: it never arrives.
                b->state = BufferState::Input;
                // Goes back to the front, so it is the next buffer to be filled and the queue
                // order is kept.
                core->input.push_front(b);
                continue;
            }
            b->newData = true;
            // A buffer smaller than the payload is still delivered, but flagged as too small and
            // incomplete.
            b->tooSmall = b->size < layout.payloadBytes;
            b->incomplete = job.incomplete || b->tooSmall;
            b->imagePresent = r.imagePresent;
            b->hasChunks = r.hasChunks;
            b->chunks = r.chunks;
            b->frameId = frameId;
            b->timestamp = timestamp;
            b->filled = r.filled;
            b->width = static_cast<size_t>(job.settings.width);
            b->height = static_cast<size_t>(job.settings.height);
            b->xOffset = static_cast<size_t>(job.settings.offsetX);
            b->yOffset = static_cast<size_t>(job.settings.offsetY);
            b->deliveredHeight = r.deliveredHeight;
            b->pixelFormat = static_cast<uint64_t>(job.settings.format.code);
            b->payloadType = job.settings.chunkOnly ? PAYLOAD_TYPE_CHUNK_DATA : PAYLOAD_TYPE_IMAGE;
            b->layoutId = job.layoutId;
            b->leaderStatus = job.leaderStatus;
            b->trailerStatus = job.trailerStatus;
            b->statusType = job.statusType;
            b->statusSize = job.statusSize;
            b->state = BufferState::Output;
            core->output.push_back(b);
            core->delivered += 1;
            core->acquired += 1;
            // Mode 2 keeps the newest frame alone: with A waiting and B just added, A returns to
            // the input queue and B stays.
            if (core->handlingMode == 2) {
                while (core->output.size() > 1) {
                    BufferObj* old = core->output.front();
                    core->output.pop_front();
                    old->state = BufferState::Input;
                    core->input.push_back(old);
                }
            }
            // Counts completed frames, including those mode 2 discards. Reaching the target ends
            // the loop at its next check, while frames in the output queue remain fetchable.
            if (core->toAcquire != GENTL_INFINITE && core->acquired >= core->toAcquire)
                core->grabbing = false;
        }
        core->cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        // StopAllGenerators waits for this flag, so it is cleared after the loop's last use of
        // device and buffers.
        core->running = false;
    }
    core->cv.notify_all();
}

void StopAllGenerators()
{
    // Strong references are gathered first, so the list lock is free during the waits and the
    // cores stay alive through them.
    std::vector<std::shared_ptr<StreamCore>> cores;
    {
        std::lock_guard<std::mutex> lock(CoresMutex());
        for (auto& w : Cores())
            if (auto c = w.lock())
                cores.push_back(c);
    }
    for (auto& c : cores) {
        std::unique_lock<std::mutex> lock(c->mutex);
        c->stopRequested = true;
        c->cv.notify_all();
        // The wait releases the core mutex, which the generator needs to see the stop and clear
        // running. It gives up after one second per core, so a stuck generator cannot block the
        // caller for good.
        c->cv.wait_for(lock, std::chrono::seconds(1), [&] { return !c->running; });
    }
}

}  // namespace lysim
