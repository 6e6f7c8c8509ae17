// Turns one camera data stream into a supply of filled buffers: owns the stream's buffer
// set, starts and stops stream and camera together, and runs a thread that counts every
// finished buffer and keeps it for the consumer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "liblumeyard/FrameRateCounter.h"
#include "liblumeyard/ReQueuingBuffer.h"
#include "liblumeyard/ReconnectHandler.h"

namespace kestrel::core {
class DataStream;
class NodeMap;
}  // namespace kestrel::core

namespace kestrel_common {

struct AcquisitionStatistics {
    std::uint64_t acquiredFrames = 0;
    std::uint64_t framesWithImage = 0;
    std::uint64_t incompleteFrames = 0;
    std::uint64_t deliveredFrames = 0;
    // The stream's own cumulative counter as last read; a statistics reset keeps it, so
    // that a reader's difference against an earlier value never turns negative.
    std::uint64_t underrunFrames = 0;
    std::uint64_t exceptionCount = 0;
    std::deque<std::exception_ptr> exceptions;
    double acquiredFps = 0.0;
    double deliveredFps = 0.0;
};

class AcquisitionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AcquisitionEngine {
public:
    static constexpr std::size_t kMaxStoredExceptions = 20;
    static constexpr std::uint64_t kNoFrameLimit = ~std::uint64_t{0};

    AcquisitionEngine(std::shared_ptr<kestrel::core::DataStream> stream, std::uint32_t bufferCount);
    ~AcquisitionEngine();
    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    // Buffers still held by consumers after a stop that timed out are waited for first
    // (status -1011 when they do not come back), so that no buffer is refilled or
    // revoked while it is being read.
    void StartAcquisition(std::uint64_t frameCount);
    // Status -1011 when a handed-out buffer does not come back.
    void StopAcquisition();
    // Tells a camera that missed the last stop, being lost, that stop again; nothing when it
    // took it or a start came since. Not while a start or stop runs.
    void RepeatMissedStop();
    // Why the camera did not take the last stop; empty when it took it or a start came since.
    std::string MissedStopReason() const;
    bool IsRunning();

    std::unique_ptr<ReQueuingBuffer> GetBuffer(std::int64_t timeoutMs);
    bool HasBuffers() const;

    AcquisitionStatistics Statistics() const;
    void ResetStatistics();
    void ClearExceptions();

    // 0 keeps every buffer in arrival order, 1 only the newest.
    void SetOutputMode(std::int32_t mode);
    std::int32_t GetOutputMode() const;

    void RegisterCallbackAcquisitionStartStop(std::function<void(bool started)> callback);
    ReconnectHandler& GetReconnectHandler();

    void ReconfigureBuffers();
    void WaitForDeliveredBuffers();
    // Wrapped buffers not yet released by their holders.
    std::uint64_t HandedOutBuffers() const;

private:
    struct Returns;

    std::uint64_t frameLimit(std::uint64_t frameCount);
    bool needsReconfiguration();
    void acquisitionThreadFunc();
    bool acquireOne();
    void storeException();
    void triggerStartStopCallbacks(bool started);
    bool stopCamera();
    void stopStream();
    bool streamGrabs();
    bool backOff(unsigned failures);

    std::shared_ptr<kestrel::core::DataStream> stream_;
    std::shared_ptr<kestrel::core::NodeMap> remoteNodeMap_;
    ReconnectHandler reconnectHandler_;
    const std::uint32_t bufferCount_;
    std::uint64_t frameLimit_ = 0;
    std::atomic<std::uint64_t> framesSinceStart_{0};
    mutable std::mutex listMutex_;
    std::condition_variable listCondition_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> waiting_{false};
    // The camera did not take the last stop (lost); the next stop tells it again.
    std::atomic<bool> cameraStopOwed_{false};
    mutable std::mutex missedStopMutex_;
    std::string missedStopReason_;
    std::list<std::unique_ptr<ReQueuingBuffer>> delivered_;
    std::mutex callbacksMutex_;
    std::vector<std::function<void(bool)>> callbacks_;
    std::atomic<std::int32_t> outputMode_{0};
    std::atomic<std::uint64_t> listSize_{0};
    // Shared with every wrapper's release callback, so that a wrapper outliving the engine
    // notifies nothing that is gone.
    std::shared_ptr<Returns> returns_;
    AcquisitionStatistics statistics_;
    FrameRateCounter acquisitionRate_{50};
    FrameRateCounter deliveryRate_{50};
    std::mutex backOffMutex_;
    std::condition_variable backOffWake_;
    std::unique_ptr<std::thread> thread_;
};

}  // namespace kestrel_common
