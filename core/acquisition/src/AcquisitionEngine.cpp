/*
 * Runs an image stream on a worker thread and hands finished buffers to callers through a queue.
 * StartAcquisition prepares the buffers, then starts the stream, the thread and the camera, in
 * that order; the thread wraps each finished buffer and appends it to delivered_, from which
 * GetBuffer takes the oldest. listMutex_ guards that queue and the statistics. Destroying a
 * wrapper lowers a shared count of handed-out buffers, and both starting and stopping wait for it
 * to reach zero, so callers must let go of their frames first. StopAcquisition stops camera and
 * stream, joins the thread and empties the queue; what the camera failed to do is remembered and
 * can be repeated.
 */
#include "liblumeyard/AcquisitionEngine.h"

#include <algorithm>
#include <chrono>

#include "ReportCaught.h"
#include "crumbix/CustomException.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel_common/DebugStream.h"

namespace kestrel_common {

namespace {

using ImageAcquisition = Modules::ImageAcquisition;
using kestrel::core::nodes::CommandNode;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::IntegerNode;

constexpr std::uint64_t kCommandTimeoutMs = 500;
constexpr auto kReturnWait = std::chrono::milliseconds(500);

[[noreturn]] void Raise(crumbix::StatusCode status, const char* function, int line, const char* text)
{
    throw crumbix::MakeModuleException<ImageAcquisition>(status, crumbix::MakeLocation(function, line), text);
}

std::shared_ptr<kestrel::core::NodeMap> RemoteNodeMapOf(const kestrel::core::DataStream& stream)
{
    return stream.ParentDevice()->RemoteDevice()->NodeMaps().at(0);
}

std::function<bool()> GrabbingQuery(const std::shared_ptr<kestrel::core::DataStream>& stream)
{
    // Held weakly so that the query does not keep the stream alive; once the stream is gone the
    // answer is false.
    std::weak_ptr<kestrel::core::DataStream> weak = stream;
    return [weak] {
        const auto held = weak.lock();
        return held && held->IsGrabbing();
    };
}

// Executes a camera command and then waits for its completion, at most kCommandTimeoutMs. Failures
// arrive as exceptions, which StartAcquisition and stopCamera each handle in their own way.
void RunCommand(kestrel::core::NodeMap& nodeMap, const char* name)
{
    auto command = nodeMap.LookupNode<CommandNode>(name);
    command->Execute();
    command->WaitUntilDone(kCommandTimeoutMs);
}

}  // namespace

// Count of buffers that are out of the engine's hands, with the means to wait for them. It lives
// in its own shared object because a caller may keep a wrapper longer than the engine exists.
struct AcquisitionEngine::Returns {
    std::mutex mutex;
    std::condition_variable returned;
    std::atomic<std::uint64_t> handedOut{0};

    void Release()
    {
        // The count changes under the mutex so that WaitForDeliveredBuffers cannot miss the
        // notification between testing the count and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        // Each wrapper calls back exactly once, so the count never passes zero.
        handedOut.fetch_sub(1);
        returned.notify_all();
    }
};

AcquisitionEngine::AcquisitionEngine(std::shared_ptr<kestrel::core::DataStream> stream, std::uint32_t bufferCount)
    : stream_(std::move(stream)),
      remoteNodeMap_(RemoteNodeMapOf(*stream_)),
      reconnectHandler_(stream_->ParentDevice(), GrabbingQuery(stream_)),
      bufferCount_(bufferCount),
      returns_(std::make_shared<Returns>())
{
}

AcquisitionEngine::~AcquisitionEngine()
{
    try {
        StopAcquisition();
    } catch (...) {
        detail::ReportCaught<ImageAcquisition>("kestrel_common::AcquisitionEngine::~AcquisitionEngine", __LINE__);
    }
    // If StopAcquisition threw before its join, the thread is still joinable here, and destroying
    // a joinable std::thread terminates the process.
    try {
        if (thread_ && thread_->joinable()) {
            thread_->join();
        }
    } catch (...) {
        detail::ReportCaught<ImageAcquisition>("kestrel_common::AcquisitionEngine::~AcquisitionEngine", __LINE__);
    }
}

// Number of frames after which the thread ends, decided by the camera's AcquisitionMode.
// SingleFrame gives 1, MultiFrame gives the camera's own count, and in both cases the caller's
// frameCount is ignored. With MultiFrame, a camera count of 5 and a frameCount of 100, the limit
// is 5. A missing entry or another mode falls back to frameCount.
std::uint64_t AcquisitionEngine::frameLimit(std::uint64_t frameCount)
{
    const auto mode = remoteNodeMap_->LookupNode<EnumerationNode>("AcquisitionMode");
    const auto entry = mode->CurrentEntry();
    const std::string value = entry ? entry->SymbolicValue() : std::string();
    if (value == "SingleFrame") {
        return 1;
    }
    if (value == "MultiFrame") {
        return static_cast<std::uint64_t>(remoteNodeMap_->LookupNode<IntegerNode>("AcquisitionFrameCount")->Value());
    }
    return frameCount;
}

// True when the announced buffers no longer fit: their number differs from bufferCount_, or one
// has another size than the present payload. The test is for inequality, so a smaller payload also
// leads to new buffers.
bool AcquisitionEngine::needsReconfiguration()
{
    const auto announced = stream_->AnnouncedBuffers();
    if (announced.size() != bufferCount_) {
        return true;
    }
    const auto payload = static_cast<std::uint64_t>(remoteNodeMap_->LookupNode<IntegerNode>("PayloadSize")->Value());
    return std::any_of(announced.begin(), announced.end(),
                       [payload](const auto& buffer) { return buffer->Size() != payload; });
}

void AcquisitionEngine::StartAcquisition(std::uint64_t frameCount)
{
    // A thread that has reached its frame limit does not stop the stream itself, so while the
    // stream still grabs, StopAcquisition has to come before the next start.
    if (stream_->IsGrabbing()) {
        Raise(crumbix::StatusCode::AccessDenied, "kestrel_common::AcquisitionEngine::StartAcquisition", __LINE__,
              "Acquisition thread still running!");
    }
    // The old thread must be joined before thread_ is reset below, for the same reason as in the
    // destructor, and before the counters it uses are set anew.
    if (thread_ && thread_->joinable()) {
        thread_->join();
    }
    frameLimit_ = frameLimit(frameCount);
    framesSinceStart_ = 0;
    if (returns_->handedOut > 0) {
        WaitForDeliveredBuffers();
    }
    if (needsReconfiguration()) {
        ReconfigureBuffers();
    } else {
        // StopAcquisition discards the queues, so buffers that are kept must be put back into the
        // input queue or the stream would have nothing to fill.
        stream_->Flush(KESTREL_FLUSH_MODE_ALL_TO_INPUT);
    }
    // The last stop left these flags set. They must be cleared before the thread exists, because
    // with stopRequest_ still true its loop would end before the first wait.
    stopRequest_ = false;
    stopping_ = false;
    cameraStopOwed_ = false;
    thread_.reset();
    acquisitionRate_.Reset();
    deliveryRate_.Reset();
    // The stream starts before the thread, which quits as soon as it finds the stream not
    // grabbing, and before the camera, so that the host is ready for the first frame.
    stream_->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, frameCount);
    thread_ = std::make_unique<std::thread>(&AcquisitionEngine::acquisitionThreadFunc, this);
    try {
        RunCommand(*remoteNodeMap_, "AcquisitionStart");
        remoteNodeMap_->LookupNode<IntegerNode>("TLParamsLocked")->SetValue(1);
    } catch (const kestrel::core::Exception&) {
        // Stream and thread already run at this point. Stopping undoes both before the error goes
        // on to the caller; the callbacks then hear of a stop without a start before it.
        StopAcquisition();
        throw;
    }
    triggerStartStopCallbacks(true);
}

// Can be called when nothing runs: it then makes up for an earlier missed stop, empties the queue
// and still tells the callbacks. After a timeout in the final wait, the thread is already gone and
// the queue already empty.
void AcquisitionEngine::StopAcquisition()
{
    stopping_ = true;
    if (thread_) {
        {
            // Set under the mutex that backOff waits with, so a thread about to pause either sees
            // the request or receives the wake-up.
            std::lock_guard<std::mutex> lock(backOffMutex_);
            stopRequest_ = true;
        }
        backOffWake_.notify_all();
        cameraStopOwed_ = !stopCamera();
        stopStream();
        // Killed whether the thread waits yet or not: the SDK keeps a kill for the next
        // wait, so a thread that has just passed its stop test cannot block the join.
        try {
            stream_->KillWait();
        } catch (...) {
            detail::ReportCaught<ImageAcquisition>("kestrel_common::AcquisitionEngine::StopAcquisition", __LINE__);
        }
        if (thread_->joinable()) {
            thread_->join();
        }
        thread_.reset();
    } else {
        // What an earlier stop could not do.
        RepeatMissedStop();
        // The stream can grab without a thread, for instance when creating the thread threw after
        // the stream had started.
        if (streamGrabs()) {
            stopStream();
        }
    }
    std::list<std::unique_ptr<ReQueuingBuffer>> dropped;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        dropped.swap(delivered_);
        dropped.clear();
        listSize_ = 0;
    }
    triggerStartStopCallbacks(false);
    try {
        // The flush comes after the wait, so that buffers still held by callers are back before
        // the queues are discarded.
        WaitForDeliveredBuffers();
        stream_->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
    } catch (const kestrel::core::Exception&) {
        // The stream or the device is gone; nothing is left to take back.
    }
}

// A camera back from a loss still holds the lock of the acquisition that was under way.
void AcquisitionEngine::RepeatMissedStop()
{
    // While thread_ is set, an acquisition has been started and not yet stopped, and its camera
    // must not be halted on behalf of an older one.
    if (!thread_ && cameraStopOwed_) {
        cameraStopOwed_ = !stopCamera();
    }
}

// Each step on its own: a camera that does not answer one may still do the next, and none
// of them keeps the host side of the stop from happening. True when the camera did both; the
// reason it did not is kept for the caller, who knows the camera by its name.
bool AcquisitionEngine::stopCamera()
{
    std::string reason;
    const auto step = [&reason](const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& e) {
            // The first failure is kept. If unlocking and stopping both fail, the reason tells of
            // the unlocking.
            reason = reason.empty() ? std::string(e.what()) : reason;
        } catch (...) {
            reason = reason.empty() ? std::string("Unknown error!") : reason;
        }
    };
    // Reverses StartAcquisition, which runs AcquisitionStart and then sets the lock: here the lock
    // goes first, then the camera is stopped.
    step([this] { remoteNodeMap_->LookupNode<IntegerNode>("TLParamsLocked")->SetValue(0); });
    step([this] { RunCommand(*remoteNodeMap_, "AcquisitionStop"); });
    std::lock_guard<std::mutex> lock(missedStopMutex_);
    missedStopReason_ = reason;
    return reason.empty();
}

// Empty unless a camera stop is still owed, so a reason that has been settled by a later
// successful stop or overtaken by a new start does not show.
std::string AcquisitionEngine::MissedStopReason() const
{
    std::lock_guard<std::mutex> lock(missedStopMutex_);
    return cameraStopOwed_ ? missedStopReason_ : std::string();
}

void AcquisitionEngine::stopStream()
{
    try {
        stream_->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
    } catch (...) {
        detail::ReportCaught<ImageAcquisition>("kestrel_common::AcquisitionEngine::StopAcquisition", __LINE__);
    }
}

// Like IsRunning, but a stream that can no longer answer counts as not grabbing, which lets
// StopAcquisition carry on after a device loss.
bool AcquisitionEngine::streamGrabs()
{
    try {
        return stream_->IsGrabbing();
    } catch (const kestrel::core::Exception&) {
        return false;
    }
}

bool AcquisitionEngine::IsRunning()
{
    return stream_->IsGrabbing();
}

// Replaces all announced buffers by bufferCount_ new ones of the current payload size and queues
// them. Refused while grabbing. StartAcquisition waits for handed-out buffers before coming here,
// since revoking takes the old ones away from the stream.
void AcquisitionEngine::ReconfigureBuffers()
{
    if (stream_->IsGrabbing()) {
        Raise(crumbix::StatusCode::AccessDenied, "kestrel_common::AcquisitionEngine::ReconfigureBuffers", __LINE__,
              "Capturing still running!");
    }
    const auto payload = static_cast<std::uint64_t>(remoteNodeMap_->LookupNode<IntegerNode>("PayloadSize")->Value());
    stream_->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
    for (const auto& buffer : stream_->AnnouncedBuffers()) {
        stream_->RevokeBuffer(buffer);
    }
    for (std::uint32_t i = 0; i < bufferCount_; ++i) {
        auto buffer = stream_->AllocAndAnnounceBuffer(payload, nullptr);
        if (!buffer) {
            throw kestrel::core::InvalidArgumentException("The given buffer is a nullptr!");
        }
        stream_->QueueBuffer(buffer);
    }
}

void AcquisitionEngine::WaitForDeliveredBuffers()
{
    std::unique_lock<std::mutex> lock(returns_->mutex);
    while (returns_->handedOut != 0) {
        // The time limit applies to each wait, not to the whole: every returned buffer starts it
        // again. Three buffers coming back 400 ms apart take 1.2 s without a timeout, while a
        // single one held for longer than 500 ms raises it. The second test of the count accepts a
        // return that came just at the limit.
        if (returns_->returned.wait_for(lock, kReturnWait) == std::cv_status::timeout && returns_->handedOut != 0) {
            Raise(crumbix::StatusCode::Timeout, "kestrel_common::AcquisitionEngine::WaitForDeliveredBuffers", __LINE__,
                  "Waiting for delivered buffers timed out!");
        }
    }
}

std::uint64_t AcquisitionEngine::HandedOutBuffers() const
{
    return returns_->handedOut;
}

// Pauses after a failed wait and returns false when a stop was requested meanwhile. The pause
// doubles with each failure in a row: 2 ms after the first, 4 after the second, 64 after the
// sixth. The seventh would give 128 and is cut to 100, and capping the shift at 7 keeps it in
// range however many follow.
bool AcquisitionEngine::backOff(unsigned failures)
{
    // A lost device fails every wait at once; pausing keeps the thread from spinning.
    const auto pause = std::chrono::milliseconds(std::min(100u, 1u << std::min(failures, 7u)));
    std::unique_lock<std::mutex> lock(backOffMutex_);
    return !backOffWake_.wait_for(lock, pause, [this] { return stopRequest_.load(); });
}

// Loops until a stop is requested, the stream no longer grabs or the frame limit is reached. One
// good frame sets the failure count back to zero, so the next failure pauses briefly again.
// Exceptions are stored, as one leaving a thread function would terminate the process.
void AcquisitionEngine::acquisitionThreadFunc()
{
    unsigned failures = 0;
    while (!stopRequest_) {
        bool ok = false;
        try {
            if (!stream_->IsGrabbing() || framesSinceStart_ >= frameLimit_) {
                break;
            }
            ok = acquireOne();
        } catch (...) {
            storeException();
        }
        failures = ok ? 0 : failures + 1;
        if (!ok && !backOff(failures)) {
            break;
        }
    }
}

// One wait and its bookkeeping; false when it failed.
bool AcquisitionEngine::acquireOne()
{
    // Declared outside the try so that the handlers can release the buffer before they do anything
    // else. Once it has moved into delivered_, resetting it does nothing.
    std::unique_ptr<ReQueuingBuffer> held;
    try {
        waiting_ = true;
        auto buffer = stream_->WaitForFinishedBuffer(KESTREL_INFINITE);
        waiting_ = false;
        std::weak_ptr<Returns> returns = returns_;
        // Counted before the wrapper exists, because the wrapper's callback takes one off and must
        // find its own buffer in the count.
        returns_->handedOut.fetch_add(1);
        held = std::make_unique<ReQueuingBuffer>(buffer, [returns] {
            if (const auto held = returns.lock()) {
                held->Release();
            }
        });
        const bool incomplete = buffer->IsIncomplete();
        // A frame cut short by the stop is neither counted nor delivered; leaving the function
        // destroys the wrapper. Incomplete frames at other times are delivered like the rest.
        if (stopping_ && incomplete) {
            return true;
        }
        acquisitionRate_.Tick();
        const bool hasImage = buffer->HasImage();
        // Read before the lock is taken, so that GetBuffer does not wait on a call into the
        // stream.
        const std::uint64_t underruns = stream_->NumUnderrun();

        std::list<std::unique_ptr<ReQueuingBuffer>> trimmed;
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            ++framesSinceStart_;
            ++statistics_.acquiredFrames;
            statistics_.framesWithImage += hasImage ? 1 : 0;
            statistics_.incompleteFrames += incomplete ? 1 : 0;
            statistics_.underrunFrames = underruns;
            statistics_.acquiredFps = acquisitionRate_.Rate();
            // Mode 1 keeps just the newest frame: with three waiting, the arrival of a fourth
            // leaves one in the queue. In other modes the frames pile up until they are taken.
            if (outputMode_ == 1) {
                trimmed.swap(delivered_);
                trimmed.clear();
            }
            delivered_.push_back(std::move(held));
            listSize_ = delivered_.size();
        }
        listCondition_.notify_one();
        return true;
    } catch (const kestrel::core::AbortedException& e) {
        waiting_ = false;
        held.reset();
        // An aborted wait is the expected end when StopAcquisition has killed it, so it counts as
        // success. Without a stop request it is recorded as a failure.
        if (stopRequest_) {
            return true;
        }
        DebugStream(crumbix::ModuleTraits<ImageAcquisition>::kChannel)
            << "AcquisitionEngine::acquisitionThreadFunc: " << e.what();
        storeException();
        return false;
    } catch (...) {
        waiting_ = false;
        held.reset();
        storeException();
        return false;
    }
}

// Must be called from a catch block, as it records the exception being handled, and without
// listMutex_ held, as it locks it. The list keeps the newest kMaxStoredExceptions entries while
// exceptionCount goes on counting.
void AcquisitionEngine::storeException()
{
    const auto current = std::current_exception();
    std::lock_guard<std::mutex> lock(listMutex_);
    ++statistics_.exceptionCount;
    statistics_.exceptions.push_back(current);
    while (statistics_.exceptions.size() > kMaxStoredExceptions) {
        statistics_.exceptions.pop_front();
    }
}

std::unique_ptr<ReQueuingBuffer> AcquisitionEngine::GetBuffer(std::int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(listMutex_);
    // Needs listMutex_ held and a queue that is not empty. listSize_ follows each change so that
    // HasBuffers can answer without the lock.
    const auto take = [this] {
        auto entry = std::move(delivered_.front());
        delivered_.pop_front();
        listSize_ = delivered_.size();
        ++statistics_.deliveredFrames;
        deliveryRate_.Tick();
        statistics_.deliveredFps = deliveryRate_.Rate();
        return entry;
    };
    if (!delivered_.empty()) {
        return take();
    }
    // A plain poll ends here, before the check for exceptions below.
    if (timeoutMs == 0) {
        return nullptr;
    }
    if (timeoutMs > 0) {
        listCondition_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
    }
    if (!delivered_.empty()) {
        return take();
    }
    // Errors come after frames: they are reported when the queue has nothing to give. Resetting
    // the count makes several failures raise one exception, while the stored exceptions stay for
    // Statistics to return.
    if (statistics_.exceptionCount > 0) {
        statistics_.exceptionCount = 0;
        throw AcquisitionException("Exception in acquisition thread.");
    }
    return nullptr;
}

bool AcquisitionEngine::HasBuffers() const
{
    return listSize_ != 0;
}

AcquisitionStatistics AcquisitionEngine::Statistics() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return statistics_;
}

// Also drops the stored exceptions and their count, so GetBuffer no longer reports failures from
// before the reset. The underrun figure survives because it mirrors the stream's own counter,
// which is not reset here.
void AcquisitionEngine::ResetStatistics()
{
    std::uint64_t underruns = 0;
    bool haveUnderruns = false;
    try {
        underruns = stream_->NumUnderrun();
        haveUnderruns = true;
    } catch (const kestrel::core::Exception&) {
        // Keep the last value read.
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    const std::uint64_t keptUnderruns = haveUnderruns ? underruns : statistics_.underrunFrames;
    statistics_ = AcquisitionStatistics{};
    statistics_.underrunFrames = keptUnderruns;
    acquisitionRate_.Reset();
    deliveryRate_.Reset();
}

void AcquisitionEngine::ClearExceptions()
{
    std::lock_guard<std::mutex> lock(listMutex_);
    statistics_.exceptions.clear();
}

// Takes effect with the next frame that arrives; frames already queued stay until then.
void AcquisitionEngine::SetOutputMode(std::int32_t mode)
{
    outputMode_ = mode;
}

std::int32_t AcquisitionEngine::GetOutputMode() const
{
    return outputMode_;
}

void AcquisitionEngine::RegisterCallbackAcquisitionStartStop(std::function<void(bool started)> callback)
{
    if (stream_->IsGrabbing()) {
        Raise(crumbix::StatusCode::AccessDenied,
              "kestrel_common::AcquisitionEngine::RegisterCallbackAcquisitionStartStop", __LINE__,
              "Acquisition thread still running!");
    }
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    callbacks_.push_back(std::move(callback));
}

ReconnectHandler& AcquisitionEngine::GetReconnectHandler()
{
    return reconnectHandler_;
}

void AcquisitionEngine::triggerStartStopCallbacks(bool started)
{
    // The callbacks run on a copy with the mutex free, so one of them may register another without
    // a deadlock. They run on the thread that called start or stop, and one that throws is
    // reported without keeping the others from their turn.
    std::vector<std::function<void(bool)>> callbacks;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) {
        try {
            callback(started);
        } catch (...) {
            DebugStream(crumbix::ModuleTraits<ImageAcquisition>::kChannel)
                << "AcquisitionEngine: triggering callback failed! started=" << (started ? 1 : 0);
            detail::ReportCaught<ImageAcquisition>("kestrel_common::AcquisitionEngine::triggerStartStopCallbacks",
                                                   __LINE__);
        }
    }
}

}  // namespace kestrel_common
