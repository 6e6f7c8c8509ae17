/*
 * Fetches camera buffers at the display rate, converts them and emits them as images in the order
 * they arrived. A timer asks the worker thread for a buffer, which goes through the inbox to
 * onBufferAcquired() on the collector's own thread; that starts a conversion in the thread pool,
 * and onBufferProcessed() releases the results in order. The converter and transformer are shared
 * under lock_: frames use them with a shared lock, and the worker replaces them with an exclusive
 * one after a setting changed. Separately, updateTransformations() works out the format and size
 * to be displayed.
 */
#include "liblumeyard/ImageCollector.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "kestrel/ipl/ImageFromBuffer.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/AcquisitionMessages.h"
#include "liblumeyard/AutoFeaturesManager.h"

namespace liblumeyard {

namespace {

using kestrel::core::nodes::IntegerNode;
using kestrel::ipl::PixelFormatName;

// Kept short because the wait blocks the worker thread, which the destructor has to wait for.
constexpr std::int64_t kBufferWaitMs = 10;
// log() casts these numbers to crumbix::log::Level, so they must agree with the values of that
// enum.
constexpr int kInfo = 1;
constexpr int kWarning = 2;
constexpr int kError = 3;

QString Name(std::uint32_t code)
{
    return QString::fromStdString(PixelFormatName(code));
}

// Reads and clears in one atomic step, so a flag set by another thread in between is not lost.
bool TestAndClear(std::atomic<bool>& flag)
{
    return flag.exchange(false);
}

// The transport layer's buffer information on how much of an incomplete frame came.
constexpr std::int32_t kInfoSizeFilled = 9;
constexpr std::int32_t kInfoDeliveredImageHeight = 22;
constexpr std::int32_t kInfoTypeSizeT = 12;

// A size the producer tells of the buffer; nothing when it does not tell it as one.
std::optional<std::uint64_t> BufferSize(kestrel::core::Buffer& buffer, std::int32_t command)
{
    // Only an 8-byte answer typed as size_t or 64-bit unsigned is accepted. Another type, another
    // length or an exception gives nullopt, which callers must keep apart from an answer of 0.
    try {
        const auto answer = buffer.Info(command);
        std::uint64_t value = 0;
        if ((answer.first == kInfoTypeSizeT || answer.first == KESTREL_INFO_DATA_TYPE_UINT64) &&
            answer.second.size() == sizeof value) {
            std::memcpy(&value, answer.second.data(), sizeof value);
            return value;
        }
    } catch (const kestrel::core::Exception&) {
        // Not every producer answers every command.
    }
    return std::nullopt;
}

// The rows of an incomplete frame the stream filled, by what it filled and, where the producer
// tells it, by the height it delivered; the rest of the buffer holds an older frame.
std::uint64_t DeliveredRows(kestrel::core::Buffer& buffer, const kestrel::ipl::Image& view)
{
    std::uint64_t rows = view.Height();
    // A delivered height of 0 is what producers tell that do not count lines.
    const std::uint64_t height = BufferSize(buffer, kInfoDeliveredImageHeight).value_or(0);
    if (height > 0) {
        rows = std::min(rows, height);
    }
    // Nothing filled is told as 0 bytes: then no row is the frame's own.
    const std::optional<std::uint64_t> filled = BufferSize(buffer, kInfoSizeFilled);
    const std::uint64_t rowBytes = kestrel::ipl::PixelFormat(view.PixelFormat()).StorageSize(view.Width());
    if (filled && rowBytes > 0) {
        const std::uint64_t offset = buffer.ImageOffset();
        // With 192500 bytes filled, an offset of 500 and rows of 1920 bytes, 192000 / 1920 gives
        // 100 rows. The division drops a row that came only in part, and the comparison keeps the
        // unsigned subtraction from wrapping when the data ends before the image starts.
        rows = std::min(rows, *filled > offset ? (*filled - offset) / rowBytes : 0);
    }
    return rows;
}

// The converted rows from `row` on came from what the stream did not fill: they show blank.
void BlankFrom(kestrel::ipl::Image& image, std::uint64_t row)
{
    if (row >= image.Height()) {
        return;
    }
    // The rest is cleared as one block, counting the remaining rows times the width in pixels:
    // from row 100 of 1080, that is 980 rows. The test above keeps this subtraction from wrapping.
    const std::uint64_t bytes =
        kestrel::ipl::PixelFormat(image.PixelFormat()).StorageSize((image.Height() - row) * image.Width());
    std::memset(image.PixelPointer(0, row), 0, bytes);
}

}  // namespace

// Stands between the node callbacks and the collector. Callbacks hold the mutex for their whole
// run, so once the destructor has set the pointer to null under it, none is still inside the
// collector and none can enter.
struct ImageCollector::CallbackGate {
    std::mutex mutex;
    ImageCollector* collector = nullptr;
};

// The node map must offer integer nodes "Width" and "Height", as both are read at once for the
// starting size. The engine, node map, auto features and gamma corrector are kept as shared
// pointers, so they live at least as long as the collector.
ImageCollector::ImageCollector(const std::string& logPrefix,
                               const std::shared_ptr<kestrel_common::AcquisitionEngine>& engine,
                               const std::shared_ptr<kestrel::core::NodeMap>& remoteNodeMap,
                               const std::shared_ptr<AutoFeaturesManager>& autoFeatures,
                               const std::shared_ptr<kestrel::ipl::GammaCorrector>& gamma, QObject* parent)
    : QObject(parent),
      logPrefix_(logPrefix),
      engine_(engine),
      remoteNodeMap_(remoteNodeMap),
      autoFeatures_(autoFeatures),
      gamma_(gamma),
      converter_(std::make_unique<kestrel::ipl::ImageConverter>()),
      transformer_(std::make_unique<kestrel::ipl::ImageTransformer>()),
      timer_(new QTimer(this)),
      callbackGate_(std::make_shared<CallbackGate>())
{
    timer_->setTimerType(Qt::PreciseTimer);
    // Qt can pass arguments through a queued connection only if their types are registered, and
    // these signals cross between the worker, the pool and the collector's thread.
    qRegisterMetaType<std::function<void(void)>>("std::function<void(void)>");
    qRegisterMetaType<std::shared_ptr<liblumeyard::TaskID>>("std::shared_ptr<liblumeyard::TaskID>");
    qRegisterMetaType<std::shared_ptr<kestrel_common::ReQueuingBuffer>>(
        "std::shared_ptr<kestrel_common::ReQueuingBuffer>");
    timer_->setInterval(qRound(1000.0 / displayFrameRate_));

    auto width = remoteNodeMap_->LookupNode<IntegerNode>("Width");
    auto height = remoteNodeMap_->LookupNode<IntegerNode>("Height");
    cameraWidth_ = width->Value();
    cameraHeight_ = height->Value();
    // Set by hand, so that the first updateTransformations() does not return early for want of a
    // change.
    cameraWidthChanged_ = true;
    cameraHeightChanged_ = true;
    updateTransformations();

    // The gate gets its collector before the callbacks are registered, so even the first call
    // finds it. They hold the gate weakly and do not keep it alive after the collector.
    callbackGate_->collector = this;
    std::weak_ptr<CallbackGate> gate = callbackGate_;
    const auto callback = [gate](bool isWidth) {
        return [gate, isWidth](const std::shared_ptr<kestrel::core::nodes::Node>& node) {
            const auto held = gate.lock();
            if (!held) {
                return;
            }
            std::lock_guard<std::mutex> lock(held->mutex);
            if (held->collector != nullptr) {
                held->collector->onSizeChanged(isWidth, node);
            }
        };
    };
    widthNode_ = width;
    heightNode_ = height;
    widthCallback_ = width->RegisterChangedCallback(callback(true));
    heightCallback_ = height->RegisterChangedCallback(callback(false));

    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The finished signal deletes it instead.
    auto* worker = new Worker;
    worker->moveToThread(&workerThread_);
    connect(&workerThread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferAcquireRequested, worker, &Worker::execute);
    workerThread_.start(QThread::InheritPriority);
    // The timer fires on the collector's thread, but the request carries the function over to the
    // worker, so waiting for a buffer does not block the collector's event loop.
    connect(timer_, &QTimer::timeout, this,
            [this] { emit signalProvider_.bufferAcquireRequested([this] { acquireBuffer(); }); });
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferAcquired, this, &ImageCollector::onBufferAcquired);
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferProcessed, this, &ImageCollector::onBufferProcessed);
    qRegisterMetaType<std::shared_ptr<kestrel::ipl::Image>>("std::shared_ptr<kestrel::ipl::Image>");
}

ImageCollector::~ImageCollector()
{
    // No size callback may reach a collector that is going away, nor one running now finish
    // after it.
    try {
        widthNode_->UnregisterChangedCallback(widthCallback_);
        heightNode_->UnregisterChangedCallback(heightCallback_);
    } catch (const std::exception&) {
        // The gate below still keeps late callbacks out.
    }
    {
        std::lock_guard<std::mutex> lock(callbackGate_->mutex);
        callbackGate_->collector = nullptr;
    }
    // First no new requests, then the worker ends, then the pool runs dry. Conversions capture
    // this and use the converter, gamma corrector and signals, so the members must stay until
    // waitForDone() returns.
    timer_->stop();
    workerThread_.quit();
    workerThread_.wait();
    pool_.waitForDone();
    // The worker is gone: a camera closed while it was lost still has its failures counted.
    endFailureRun();
}

void ImageCollector::log(int level, const QString& message) const
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), logPrefix_, "", "",
                                          static_cast<crumbix::log::Level>(level), 0);
}

// Must run on the collector's own thread: a QTimer may only be started and stopped in the thread
// it lives in, and pending_ is used without a lock.
void ImageCollector::onAcquisitionChanged(bool started)
{
    std::vector<std::shared_ptr<kestrel_common::ReQueuingBuffer>> waiting;
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        // Changed under the same lock as the swap, so a buffer from the worker is either in the
        // inbox and taken here, or meets the new accepting_ value. The swapped buffers are let go
        // when the function returns, outside the lock.
        accepting_ = started;
        waiting.swap(inbox_);
    }
    discarded_ += waiting.size();
    if (started) {
        noOutputFormatReported_ = false;
        // Frames still converting are counted as they come back and find no place.
        discarded_ += static_cast<std::uint64_t>(pending_.clear());
        timer_->start();
    } else {
        timer_->stop();
        // After the waits the timer asked for: the failures of a lost camera are counted when
        // its acquisition stops, not at the next one.
        emit signalProvider_.bufferAcquireRequested([this] { endFailureRun(); });
    }
}

void ImageCollector::setDisplayFrameRate(int fps)
{
    // A rate of 0 would divide by zero; a negative one means nothing.
    const int rate = std::max(1, fps);
    // A rate of 60 gives 16.67, rounded to an interval of 17 ms.
    timer_->setInterval(qRound(1000.0 / rate));
    displayFrameRate_ = rate;
}

int ImageCollector::displayFrameRate() const
{
    return displayFrameRate_;
}

void ImageCollector::setInputPixelFormat(std::uint32_t code)
{
    if (code == inputPixelFormat_) {
        return;
    }
    // The value is stored before its flag, so that whoever clears the flag in
    // updateTransformations() reads the new value. The other setters keep the same order.
    inputPixelFormat_ = code;
    inputPixelFormatChanged_ = true;
    updateTransformations();
}

void ImageCollector::setOutputPixelFormat(std::uint32_t code)
{
    const std::uint32_t old = outputPixelFormat_;
    if (code != old) {
        log(kInfo, QStringLiteral("Output Pixelformat changed from %1 to %2").arg(Name(old), Name(code)));
        outputPixelFormat_ = code;
        outputPixelFormatChanged_ = true;
        noOutputFormatReported_ = false;
        // Only a request: the worker builds a new converter and transformer at its next
        // acquireBuffer().
        rebuild_ = true;
    }
    updateTransformations();
}

std::vector<std::uint32_t> ImageCollector::supportedOutputPixelFormats(std::uint32_t inputCode) const
{
    // Keeps acquireBuffer() from replacing the converter while it is being asked.
    std::shared_lock<std::shared_timed_mutex> lock(lock_);
    return converter_->SupportedOutputPixelFormats(inputCode);
}

void ImageCollector::setMirrorLeftRight(bool on)
{
    if (on != mirrorLeftRight_) {
        mirrorLeftRight_ = on;
        mirrorLeftRightChanged_ = true;
        rebuild_ = true;
    }
    updateTransformations();
}

void ImageCollector::setMirrorUpDown(bool on)
{
    if (on != mirrorUpDown_) {
        mirrorUpDown_ = on;
        mirrorUpDownChanged_ = true;
        rebuild_ = true;
    }
    updateTransformations();
}

void ImageCollector::setRotationAngle(std::uint32_t angle)
{
    // Only these four values pass, so 360 throws too, and a refused angle leaves the old one in
    // force. The later cast to 16 bits relies on this range.
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) {
        throw std::runtime_error(QStringLiteral("Invalid rotation angle %1").arg(angle).toStdString());
    }
    if (angle != rotationAngle_) {
        rotationAngle_ = angle;
        rotationAngleChanged_ = true;
        rebuild_ = true;
    }
    updateTransformations();
}

void ImageCollector::acquireBuffer()
{
    // The exchange takes the request once; a setting changed after it raises a new one for the
    // next call. The exclusive lock waits for conversions still using the old objects.
    if (rebuild_.exchange(false)) {
        std::unique_lock<std::shared_timed_mutex> lock(lock_);
        converter_ = std::make_unique<kestrel::ipl::ImageConverter>();
        transformer_ = std::make_unique<kestrel::ipl::ImageTransformer>();
    }
    if (auto buffer = waitForBuffer()) {
        {
            std::lock_guard<std::mutex> lock(inboxMutex_);
            // Acquisition may have stopped while the worker was waiting. The buffer is then
            // counted and dropped instead of being left in the inbox.
            if (!accepting_) {
                ++discarded_;
                return;
            }
            inbox_.push_back(std::move(buffer));
        }
        // The signal carries no buffer, it only announces one. The buffer itself stays in the
        // inbox, where onAcquisitionChanged() can still take it back; inside a queued event it
        // would be out of reach.
        emit signalProvider_.bufferAcquired(nullptr);
    }
}

// Runs on the worker thread and returns null when there is nothing to process. Failures end up in
// the journal through reportFailure() and are not thrown on to the caller.
std::shared_ptr<kestrel_common::ReQueuingBuffer> ImageCollector::waitForBuffer()
{
    std::shared_ptr<kestrel_common::ReQueuingBuffer> buffer;
    try {
        buffer = engine_->GetBuffer(kBufferWaitMs);
        if (buffer) {
            checkBufferStatus(*buffer->Buffer());
        }
    } catch (const kestrel_common::AcquisitionException&) {
        // The exception caught here only says that something failed. The causes are stored in the
        // engine's statistics and are rethrown one by one to get their texts, then cleared so that
        // the next failure does not report them again.
        for (const auto& stored : engine_->Statistics().exceptions) {
            try {
                std::rethrow_exception(stored);
            } catch (const std::exception& e) {
                reportFailure(QString::fromUtf8(e.what()));
            } catch (...) {
                reportFailure(QStringLiteral("Unknown error!"));
            }
        }
        engine_->ClearExceptions();
        return nullptr;
    } catch (const std::exception& e) {
        // If the status check threw, the buffer is already set and is still handed on. If
        // GetBuffer() itself threw, it is null.
        reportFailure(QString::fromUtf8(e.what()));
    }
    if (buffer) {
        // Only a delivered buffer ends the run. A wait that returns null without an exception
        // leaves the count open.
        endFailureRun();
    }
    return buffer;
}

// A lost camera fails every wait in the same way; one line a failure would push every
// other line out of the journal.
void ImageCollector::reportFailure(const QString& text)
{
    // Of 500 equal failures, the first writes an error line and the other 499 only raise the count
    // to 500, which endFailureRun() then reports in one line.
    if (failureRunLength_ > 0 && text == failureRun_) {
        ++failureRunLength_;
        return;
    }
    // A different text starts a new run, so the count of the old one is written first and the
    // journal stays in order.
    endFailureRun();
    log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(text));
    failureRun_ = text;
    failureRunLength_ = 1;
}

// The run's text and length have no lock. They are touched on the worker thread, or by the
// destructor after that thread has ended, which is why onAcquisitionChanged() sends this call to
// the worker.
void ImageCollector::endFailureRun()
{
    // A single failure was already logged in full by reportFailure(), so only repeats need a
    // summary.
    if (failureRunLength_ > 1) {
        log(kWarning,
            QStringLiteral("Couldn't acquire next image %1 times in a row: %2").arg(failureRunLength_).arg(failureRun_));
    }
    failureRun_.clear();
    failureRunLength_ = 0;
}

// Only logs: a bad status does not reject the frame. The error text needs %1 for the frame ID and
// %2 for the code, the wrongType text %1 for the type received and %2 for the one expected.
void ImageCollector::checkStatus(kestrel::core::Buffer& buffer, std::int32_t command, const char* error,
                                 const char* wrongType)
{
    try {
        const auto answer = buffer.Info(command);
        if (answer.first != KESTREL_INFO_DATA_TYPE_UINT16) {
            log(kWarning, QString::fromLatin1(wrongType).arg(answer.first).arg(KESTREL_INFO_DATA_TYPE_UINT16));
            return;
        }
        // A short answer holds no status to read.
        if (answer.second.size() < sizeof(std::uint16_t)) {
            return;
        }
        std::uint16_t status = 0;
        std::memcpy(&status, answer.second.data(), sizeof status);
        if (status != 0) {
            log(kError, QString::fromLatin1(error).arg(buffer.FrameID()).arg(formatStatusCode(status)));
        }
    } catch (const kestrel::core::Exception&) {
        // The producer does not answer this information.
    }
}

void ImageCollector::checkBufferStatus(kestrel::core::Buffer& buffer)
{
    checkStatus(buffer, KESTREL_BUFFER_INFO_LEADER_STATUS, "Buffer Leader Error for Frame: %1 with error code: %2",
                "BUFFER_INFO_LEADER_STATUS has wrong datatype (%1, expected: %2).");
    checkStatus(buffer, KESTREL_BUFFER_INFO_TRAILER_STATUS, "Buffer Trailer Error for Frame: %1 with error code: %2",
                "BUFFER_INFO_TRAILER_STATUS has wrong datatype (%1, expected: %2).");
}

QString ImageCollector::formatStatusCode(std::uint16_t status)
{
    // Padded to four hexadecimal digits: 42 becomes "0x002a".
    return QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0'));
}

// Does not return null: on failure the caller gets an empty image, which it recognizes by its
// missing handle or a pixel format of 0.
std::shared_ptr<kestrel::ipl::Image> ImageCollector::bufferToImage(const std::shared_ptr<kestrel::core::Buffer>& buffer)
{
    try {
        if (buffer->HasChunks()) {
            // An incomplete buffer with chunks is given up whole, and its chunk nodes are not
            // updated. One without chunks goes on, and its missing rows are blanked after
            // conversion.
            if (buffer->IsIncomplete()) {
                return std::make_shared<kestrel::ipl::Image>();
            }
            if (buffer->HasImage()) {
                remoteNodeMap_->UpdateChunkNodes(buffer);
            }
        }
        return std::make_shared<kestrel::ipl::Image>(kestrel::ipl::ImageFromBuffer(buffer));
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(e.what()));
    }
    return std::make_shared<kestrel::ipl::Image>();
}

void ImageCollector::onBufferAcquired(std::shared_ptr<kestrel_common::ReQueuingBuffer> buffer)
{
    // A null pointer means that the next buffer is in the inbox. It may be empty by now, when a
    // start or stop took the buffers after the signal was queued; they were counted there.
    if (!buffer) {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        if (inbox_.empty()) {
            return;
        }
        buffer = std::move(inbox_.front());
        inbox_.erase(inbox_.begin());
    }
    if (!buffer->Buffer()) {
        ++discarded_;
        return;
    }
    auto view = bufferToImage(buffer->Buffer());
    if (!view->Handle() || view->PixelFormat() == 0) {
        ++discarded_;
        return;
    }
    if (outputPixelFormat_ == 0) {
        // Nothing to convert to: every frame would fail the same way.
        ++failed_;
        // The message comes once; a new start or a newly chosen output format allows it again.
        if (!noOutputFormatReported_.exchange(true)) {
            log(kError, QStringLiteral("Couldn't acquire next image: no output pixel format is selected."));
        }
        return;
    }
    // The address of this object identifies the frame's place in pending_, and its incomplete flag
    // travels along to nextImage.
    auto taskId = std::make_shared<TaskID>();
    // Starts at the full height, so nothing is blanked for a complete frame or when the check
    // below throws.
    std::uint64_t rows = view->Height();
    try {
        taskId->incomplete = buffer->Buffer()->IsIncomplete();
        if (taskId->incomplete) {
            rows = DeliveredRows(*buffer->Buffer(), *view);
        } else {
            // Rows of an older frame would mislead the measurement.
            autoFeatures_->processImage(*view);
        }
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(e.what()));
    }
    // Places are taken in order of arrival, before the conversion starts. Pool threads may finish
    // in any order, and finishTasks() puts the results back in sequence.
    pending_.add(taskId);
    auto* runnable = new SimpleRunnable([this, taskId, buffer, view, rows]() mutable {
        // The view is moved so that the task keeps no reference of its own and the reset in
        // processBuffer() can let the image go. The output format is read when the task runs, so a
        // frame still queued takes the latest choice.
        auto result = processBuffer(buffer, std::move(view), outputPixelFormat_, rows);
        buffer.reset();
        emit signalProvider_.bufferProcessed(taskId, std::move(result));
    });
    pool_.start(runnable, 0);
}

// Runs on a pool thread. Returns null only if the conversion failed, which is counted here; an
// error in a later step is logged and the image is still delivered.
std::shared_ptr<kestrel::ipl::Image> ImageCollector::processBuffer(
    const std::shared_ptr<kestrel_common::ReQueuingBuffer>& buffer, std::shared_ptr<kestrel::ipl::Image> view,
    std::uint32_t outputFormat, std::uint64_t deliveredRows)
{
    std::shared_ptr<kestrel::ipl::Image> result;
    // Gamma goes on with the conversion: mirroring and rotation only move pixels, so the frame
    // is the one a correction after them gives. Packed output, which gamma correction
    // refuses, keeps the separate pass and its error.
    const bool gammaWithConversion = unpackedPixelFormat(outputFormat) == outputFormat;
    try {
        {
            // Shared, so that several frames convert at once while a rebuild has to wait. The
            // scope ends before applyTransformations(), which takes the same lock itself.
            std::shared_lock<std::shared_timed_mutex> lock(lock_);
            result = std::make_shared<kestrel::ipl::Image>(gammaWithConversion
                                                               ? converter_->Convert(*view, outputFormat, *gamma_)
                                                               : converter_->Convert(*view, outputFormat));
        }
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(e.what()));
    }
    // The view points into the camera buffer: it goes before the buffer goes back, on
    // every path, so nothing reads memory the stream may refill.
    view.reset();
    // The result no longer needs the camera buffer, so the stream gets it back before the
    // mirroring and rotation rather than after them.
    try {
        buffer->Requeue();
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(e.what()));
    }
    if (!result) {
        ++failed_;
        return nullptr;
    }
    try {
        // Must come before the transformations: the row count refers to the camera's row order,
        // and after a mirror or rotation the missing rows lie elsewhere.
        BlankFrom(*result, deliveredRows);
        applyTransformations(*result);
        // A gamma of 1 changes nothing; the library would still pass over every pixel.
        if (!gammaWithConversion && gamma_->Gamma() != 1.0f) {
            gamma_->ApplyInPlace(*result);
        }
        emitImageInfo(result->PixelFormat(), static_cast<std::int64_t>(result->Width()),
                      static_cast<std::int64_t>(result->Height()));
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't acquire next image: %1").arg(e.what()));
    }
    return result;
}

// Mirrors first and rotates second, and the order matters: a left-right mirror before a 90 degree
// turn equals an up-down mirror after it. The caller must not hold lock_, because a thread may not
// lock a shared_timed_mutex twice.
void ImageCollector::applyTransformations(kestrel::ipl::Image& image) const
{
    const bool leftRight = mirrorLeftRight_;
    const bool upDown = mirrorUpDown_;
    const std::uint32_t angle = rotationAngle_;
    if (!leftRight && !upDown && angle == 0) {
        return;
    }
    std::shared_lock<std::shared_timed_mutex> lock(lock_);
    if (leftRight && upDown) {
        transformer_->MirrorUpDownLeftRightInPlace(image);
    } else if (leftRight) {
        transformer_->MirrorLeftRightInPlace(image);
    } else if (upDown) {
        transformer_->MirrorUpDownInPlace(image);
    }
    if (angle != 0) {
        transformer_->RotateInPlace(image, static_cast<std::uint16_t>(angle));
    }
}

// Counts only finished frames that were waiting for their turn. Those still converting come back
// later, find no place and are counted in onBufferProcessed(), so no frame is counted twice.
int PendingTaskList::clear()
{
    const auto dropped = std::count_if(tasks_.begin(), tasks_.end(),
                                       [](const PendingTask& task) { return task.finished && task.result; });
    tasks_.clear();
    return static_cast<int>(dropped);
}

std::vector<std::shared_ptr<kestrel::ipl::Image>> PendingTaskList::finish(const std::shared_ptr<TaskID>& taskId,
                                                                          std::shared_ptr<kestrel::ipl::Image> result,
                                                                          bool* found)
{
    std::vector<std::shared_ptr<kestrel::ipl::Image>> images;
    for (auto& task : finishTasks(taskId, std::move(result), found)) {
        images.push_back(std::move(task.result));
    }
    return images;
}

// Marks one task as finished and returns the results that are now free to go. Results are released
// from the end of the list towards the front, up to the first unfinished task. With tasks at 0, 1
// and 2, finishing 1 releases nothing, as 2 still blocks it; finishing 2 then releases 2 and 1 in
// that order, while 0 stays.
std::vector<PendingTask> PendingTaskList::finishTasks(const std::shared_ptr<TaskID>& taskId,
                                                      std::shared_ptr<kestrel::ipl::Image> result, bool* found)
{
    std::vector<PendingTask> released;
    bool blocked = false;
    if (found != nullptr) {
        *found = false;
    }
    // Running downwards lets takeAt() remove an entry without shifting the ones still to be
    // visited.
    for (int index = tasks_.size() - 1; index >= 0; --index) {
        PendingTask& task = tasks_[index];
        if (task.taskId == taskId) {
            task.finished = true;
            task.result = result;
            if (found != nullptr) {
                *found = true;
            }
        }
        if (!task.finished) {
            blocked = true;
        } else if (!blocked) {
            PendingTask done = tasks_.takeAt(index);
            // A failed frame has no result. It gives up its place without being shown, so it does
            // not hold up the frames behind it.
            if (done.result) {
                released.push_back(std::move(done));
            }
        }
    }
    return released;
}

void ImageCollector::onBufferProcessed(std::shared_ptr<TaskID> taskId, std::shared_ptr<kestrel::ipl::Image> result)
{
    // A failed frame was counted as it failed; one with a result from before a new start
    // has lost its place.
    const bool hasResult = result != nullptr;
    // Stays false if onAcquisitionChanged() cleared the list while this frame was converting.
    bool found = false;
    for (auto& task : pending_.finishTasks(taskId, std::move(result), &found)) {
        emit nextImage(std::move(task.result), !task.taskId->incomplete);
    }
    if (!found && hasResult) {
        ++discarded_;
    }
}

void ImageCollector::updateTransformations()
{
    // Setters and the size callbacks may get here on different threads. One at a time, they cannot
    // mix their results in the display format, width and height.
    std::lock_guard<std::mutex> serial(transformationsMutex_);
    const bool changed = TestAndClear(outputPixelFormatChanged_) || TestAndClear(inputPixelFormatChanged_) ||
                         TestAndClear(cameraWidthChanged_) || TestAndClear(cameraHeightChanged_) ||
                         TestAndClear(mirrorLeftRightChanged_) || TestAndClear(mirrorUpDownChanged_) ||
                         TestAndClear(rotationAngleChanged_);
    if (!changed) {
        return;
    }
    try {
        const std::uint32_t input = inputPixelFormat_;
        const std::uint32_t output = outputPixelFormat_;
        // An image of the camera's size is sent through the real transformations just to see which
        // format and size come out. Its pixel contents do not matter.
        kestrel::ipl::Image probe(unpackedPixelFormat(input), static_cast<std::uint64_t>(cameraWidth_.load()),
                                  static_cast<std::uint64_t>(cameraHeight_.load()));
        applyTransformations(probe);
        if (isBayerPixelFormat(input)) {
            // The first seven characters are the Bayer order without the bit depth: "BayerRG12"
            // gives "BayerRG".
            emit outputBayerPixelFormatAfterTransformationsChanged(Name(probe.PixelFormat()).left(7));
        }
        const auto width = static_cast<std::int64_t>(probe.Width());
        const auto height = static_cast<std::int64_t>(probe.Height());
        std::uint32_t format = output;
        // Moving pixels can change the Bayer order, so a Bayer output takes its format from the
        // probe. Other outputs keep the format that was chosen.
        if (isBayerPixelFormat(output)) {
            format = probe.PixelFormat();
            const std::uint32_t old = displayPixelFormat_;
            if (isBayerPixelFormat(old) && old != format) {
                log(kInfo, QStringLiteral("Changing transformations changed display pixel format from %1 to %2")
                               .arg(Name(old), Name(format)));
            }
        }
        // Listeners hear only of a real difference, so changes that cancel each other out send no
        // image information.
        if (format != displayPixelFormat_ || width != displayWidth_ || height != displayHeight_) {
            displayPixelFormat_ = format;
            displayWidth_ = width;
            displayHeight_ = height;
            emitImageInfo(format, width, height);
        }
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't check whether enabled transformations change image information (Image "
                                   "information pixel format, width and height could be wrong): %1")
                        .arg(e.what()));
    }
}

void ImageCollector::emitImageInfo(std::uint32_t code, std::int64_t width, std::int64_t height)
{
    emit dataChanged(messages::imageInfoMessage(Name(code), width, height));
}

// Runs inside a node callback with the gate's mutex held. Code called directly from here must not
// destroy the collector, whose destructor locks the same mutex.
void ImageCollector::onSizeChanged(bool width, const std::shared_ptr<kestrel::core::nodes::Node>& node)
{
    const auto integer = std::dynamic_pointer_cast<IntegerNode>(node);
    if (!integer) {
        return;
    }
    try {
        const std::int64_t value = integer->Value();
        auto& stored = width ? cameraWidth_ : cameraHeight_;
        if (value != stored) {
            stored = value;
            (width ? cameraWidthChanged_ : cameraHeightChanged_) = true;
            rebuild_ = true;
        }
    } catch (const std::exception&) {
        // A size that cannot be read leaves the last known one in place.
        return;
    }
    updateTransformations();
}

// Returns the code itself for a plain format, the matching unpacked code for a packed one and 0
// for a name in neither table. processBuffer() relies on this: only a code that maps to itself
// gets gamma during conversion.
std::uint32_t ImageCollector::unpackedPixelFormat(std::uint32_t code)
{
    static const std::map<std::string, std::string> packed = {
        {"Mono10p", "Mono10"},       {"Mono10g40QVR", "Mono10"},
        {"Mono12p", "Mono12"},       {"Mono12g24QVR", "Mono12"},
        {"BayerGR10p", "BayerGR10"}, {"BayerGR10g40QVR", "BayerGR10"},
        {"BayerRG10p", "BayerRG10"}, {"BayerRG10g40QVR", "BayerRG10"},
        {"BayerGB10p", "BayerGB10"}, {"BayerGB10g40QVR", "BayerGB10"},
        {"BayerBG10p", "BayerBG10"}, {"BayerBG10g40QVR", "BayerBG10"},
        {"BayerGR12p", "BayerGR12"}, {"BayerGR12g24QVR", "BayerGR12"},
        {"BayerRG12p", "BayerRG12"}, {"BayerRG12g24QVR", "BayerRG12"},
        {"BayerGB12p", "BayerGB12"}, {"BayerGB12g24QVR", "BayerGB12"},
        {"BayerBG12p", "BayerBG12"}, {"BayerBG12g24QVR", "BayerBG12"},
        {"RGB10p32", "RGB10"},       {"BGR10p32", "BGR10"},
    };
    static const char* const plain[] = {
        "Mono8",     "Mono10",    "Mono12",    "BayerGR8",  "BayerRG8",  "BayerGB8",  "BayerBG8",
        "BayerGR10", "BayerRG10", "BayerGB10", "BayerBG10", "BayerGR12", "BayerRG12", "BayerGB12",
        "BayerBG12", "RGB8",      "BGR8",      "RGBa8",     "BGRa8",     "RGB10",     "BGR10",
        "RGB12",     "BGR12",     "RGBa10",    "BGRa10",    "RGBa12",    "BGRa12",
    };
    const std::string name = PixelFormatName(code);
    for (const char* same : plain) {
        if (name == same) {
            return code;
        }
    }
    const auto it = packed.find(name);
    if (it == packed.end()) {
        return 0;
    }
    static const std::map<std::string, std::uint32_t> unpackedCodes = {
        {"Mono10", 0x01100003u},    {"Mono12", 0x01100005u},    {"BayerGR10", 0x0110000Cu}, {"BayerRG10", 0x0110000Du},
        {"BayerGB10", 0x0110000Eu}, {"BayerBG10", 0x0110000Fu}, {"BayerGR12", 0x01100010u}, {"BayerRG12", 0x01100011u},
        {"BayerGB12", 0x01100012u}, {"BayerBG12", 0x01100013u}, {"RGB10", 0x02300018u},     {"BGR10", 0x02300019u},
    };
    // at() throws if the name has no entry, so each new target in the packed table needs its code
    // in unpackedCodes too.
    return unpackedCodes.at(it->second);
}

bool ImageCollector::isBayerPixelFormat(std::uint32_t code)
{
    // Searches the name, so packed Bayer formats such as "BayerRG10p" count as well.
    return PixelFormatName(code).find("Bayer") != std::string::npos;
}

}  // namespace liblumeyard
