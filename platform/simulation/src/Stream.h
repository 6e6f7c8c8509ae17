#pragma once
// The acquisition engine of one data stream: announced buffers, the input and output
// queues, the new-buffer wait and the frame generator thread.
#include <gentl/gentl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Frame.h"

namespace lysim {

struct SimDevice;
class DeviceLink;

enum class BufferState { Announced, Input, Filling, Output, Delivered };

struct BufferObj {
    uint8_t* base = nullptr;
    size_t size = 0;
    void* user = nullptr;
    std::unique_ptr<uint8_t[]> memory;  // when the producer allocated it
    BufferState state = BufferState::Announced;
    // What the last fill left.
    bool newData = false, incomplete = false, imagePresent = false, hasChunks = false, tooSmall = false;
    uint64_t frameId = 0, timestamp = 0, pixelFormat = 0, layoutId = 0;
    size_t filled = 0, width = 0, height = 0, xOffset = 0, yOffset = 0, deliveredHeight = 0, payloadType = 0;
    uint16_t leaderStatus = 0, trailerStatus = 0;
    int32_t statusType = INFO_DATATYPE_UINT16;
    uint32_t statusSize = 2;
    std::vector<ChunkEntry> chunks;
};

// Shared by the stream module, its generator thread and any thread waiting on its
// new-buffer event, so that none of them outlives the state it uses.
struct StreamCore {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::unique_ptr<BufferObj>> buffers;  // announce order
    std::deque<BufferObj*> input, output;
    uint64_t delivered = 0, underrun = 0, started = 0;
    uint64_t toAcquire = 0, acquired = 0;
    bool grabbing = false, stopRequested = false;
    bool killPending = false;
    uint64_t abortEpoch = 0;  // raised by a stop, an unregister or a close: running waits end
    bool eventRegistered = false;
    bool running = false;  // the generator thread has not finished yet
    int64_t handlingMode = 0;
    std::shared_ptr<DeviceLink> link;
    uint64_t linkEpoch = 0;  // the device's epoch when the stream was opened

    BufferObj* Find(void* handle);
    size_t Queued() const;
    // The next filled buffer in output order, or TIMEOUT, ABORT (kill, stop, close, a
    // stream that does not grab) or IO (device gone).
    GC_ERROR WaitForBuffer(uint64_t timeoutMs, bool dropEntry, EVENT_NEW_BUFFER_DATA* out);
    void AbortWaits();
};

// Runs while the stream is started; makes frames while the camera acquires.
void RunGenerator(std::shared_ptr<StreamCore> core, std::shared_ptr<SimDevice> device);

// Asks every generator to stop and waits a bounded time for them, at process exit.
void StopAllGenerators();

}  // namespace lysim
