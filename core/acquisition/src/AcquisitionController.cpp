/*
 * Runs one camera's acquisition for the user interface: it starts and stops the engine, keeps
 * input and output pixel formats in step, and passes frames on to be counted and shown. Frames
 * come from the image collector through onNextImage() to the statistics and then to the processing
 * thread, whose images and messages are sent on as signals. Starts, stops and input format changes
 * may be asked for on several threads; one recursive mutex with two work queues makes them run one
 * after the other without blocking the owning thread. Teardown is a chain of its own:
 * requestDeletion() ends the processing thread, a background task then stops the engine, and
 * finishTeardown() reports that the controller may be deleted.
 */
#include "liblumeyard/AcquisitionController.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

#include "crumbix/CustomException.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "liblumeyard/AcquisitionControllerLink.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/AcquisitionMessages.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/HistogramDataCollector.h"
#include "liblumeyard/ImageCollector.h"
#include "liblumeyard/ImageProcessingThread.h"
#include "liblumeyard/LineDataCollector.h"
#include "liblumeyard/NodeMap.h"
#include "liblumeyard/StatisticsCollector.h"

namespace liblumeyard {

namespace {

using kestrel::core::nodes::CommandNode;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::IntegerNode;

constexpr std::uint32_t kBufferCount = 10;
// log() casts these numbers to crumbix::log::Level, so they have to keep matching that
// enumeration's values.
constexpr int kWarning = 2;
constexpr int kError = 3;

QString Name(std::uint32_t code)
{
    return QString::fromStdString(kestrel::ipl::PixelFormatName(code));
}

// A reason to go inside a sentence.
QString Clause(QString reason)
{
    // A loop, because a reason may end in several full stops: "Device lost..." becomes "Device
    // lost", and the caller adds its own ending.
    while (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason;
}

}  // namespace

// The engine's start/stop callback emits without holding the mutex, so that a receiver
// may start or stop again on the same thread; the controller's end waits for emissions
// that are under way.
struct AcquisitionController::Liveness {
    std::mutex mutex;
    std::condition_variable idle;
    // Null until the constructor has made an engine, and again after close(); announce() does
    // nothing in both cases.
    AcquisitionController* controller = nullptr;
    int emitting = 0;

    void announce(bool started)
    {
        AcquisitionController* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = controller;
            if (target == nullptr) {
                return;
            }
            // Counted under the same lock that read the pointer; otherwise close() could run
            // between the check and the emission, find a count of zero and let the controller go
            // while the signal is on its way.
            ++emitting;
        }
        emit target->acquisitionChanged(started);
        std::lock_guard<std::mutex> lock(mutex);
        --emitting;
        idle.notify_all();
    }

    // Clears the pointer first, so that later announcements return at once, then waits for those
    // already counted. It must not be called from a receiver that runs inside such an emission on
    // the same thread, since the count it waits for would then not fall.
    void close()
    {
        std::unique_lock<std::mutex> lock(mutex);
        controller = nullptr;
        idle.wait(lock, [this] { return emitting == 0; });
    }
};

// allowedOutputCodes() cuts the collector's supported formats down to this set: a format missing
// here is neither offered by outputPixelFormats() nor taken by setOutputPixelFormat().
const std::vector<std::uint32_t>& AcquisitionController::allowedOutputPixelFormats()
{
    static const std::vector<std::uint32_t> codes = {
        0x01080001u, 0x01100003u, 0x01100005u, 0x01080008u, 0x01080009u, 0x0108000Au,
        0x0108000Bu, 0x0110000Cu, 0x0110000Du, 0x0110000Eu, 0x0110000Fu, 0x01100010u,
        0x01100011u, 0x01100012u, 0x01100013u, 0x02180014u, 0x02300018u, 0x0230001Au,
    };
    return codes;
}

// The controller gets no parent, so it belongs to the caller.
AcquisitionController* createAcquisitionController(std::shared_ptr<Device> device,
                                                   std::shared_ptr<AutoFeaturesManager> autoFeatures,
                                                   std::shared_ptr<kestrel::ipl::GammaCorrector> gamma)
{
    return new AcquisitionController(std::move(device), std::move(autoFeatures), std::move(gamma), nullptr);
}

AcquisitionController::AcquisitionController(std::shared_ptr<Device> device,
                                             std::shared_ptr<AutoFeaturesManager> autoFeatures,
                                             std::shared_ptr<kestrel::ipl::GammaCorrector> gamma, QObject* parent)
    : QObject(parent),
      device_(std::move(device)),
      liveness_(std::make_shared<Liveness>()),
      link_(std::make_shared<AcquisitionControllerLink>(this))
{
    logPrefix_ = "[" + deviceSerialNumberOrNa(device_ ? device_->sdkDevice() : nullptr) + "]";
    const auto streams = device_ ? device_->dataStreams() : std::vector<std::shared_ptr<kestrel::core::DataStream>>{};
    // A device without a data stream gets no engine, collectors or processing thread. The methods
    // below therefore test their pointers, and requestDeletion() has nothing to wait for.
    if (streams.empty()) {
        return;
    }
    hasDataStream_ = true;
    remoteNodeMap_ = device_->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
    try {
        // The camera may still be streaming from an earlier session; it is stopped before
        // unlockTransportParameters() tries to take back the lock of that acquisition.
        auto stop = remoteNodeMap_->LookupNode<CommandNode>("AcquisitionStop");
        stop->Execute();
        stop->WaitUntilDone(500);
    } catch (const kestrel::core::Exception&) {
        // A camera that was not streaming has nothing to stop.
    }
    unlockTransportParameters();
    engine_ = std::make_shared<kestrel_common::AcquisitionEngine>(streams.front(), kBufferCount);
    engine_->SetOutputMode(1);
    followConnection();
    // Set before the callback is registered, so that the first start is already announced.
    liveness_->controller = this;
    // The callback holds the state weakly and locks it for the length of one announcement: it
    // keeps nothing alive in between, yet the mutex and the counter cannot vanish while announce()
    // uses them.
    std::weak_ptr<Liveness> liveness = liveness_;
    engine_->RegisterCallbackAcquisitionStartStop([liveness](bool started) {
        if (const auto held = liveness.lock()) {
            held->announce(started);
        }
    });

    statisticsCollector_ = new StatisticsCollector(engine_, this);
    histogramCollector_ = new HistogramDataCollector(nullptr);
    lineDataCollector_ = new LineDataCollector(nullptr);
    imageCollector_ = new ImageCollector(logPrefix_, engine_, remoteNodeMap_, autoFeatures, gamma, this);
    // The signal is emitted on the thread on which the engine calls back. Qt's default connection
    // runs the collector's slot directly if that is the owning thread and queues it otherwise, so
    // a stop made in the background needs the owning thread's event loop to keep running.
    connect(this, &AcquisitionController::acquisitionChanged, imageCollector_, &ImageCollector::onAcquisitionChanged);
    connect(imageCollector_, &ImageCollector::nextImage, this, &AcquisitionController::onNextImage);
    connect(imageCollector_, &ImageCollector::outputBayerPixelFormatAfterTransformationsChanged, this,
            &AcquisitionController::outputBayerPixelFormatAfterTransformationsChanged);
    connect(imageCollector_, &ImageCollector::dataChanged, this, &AcquisitionController::dataChanged);

    processingThread_ = new ImageProcessingThread(logPrefix_, histogramCollector_, lineDataCollector_, this);
    connect(processingThread_, &ImageProcessingThread::dataChanged, this, &AcquisitionController::dataChanged);
    connect(processingThread_, &ImageProcessingThread::imageReady, this, [this](QImage image) {
        lastImage_ = image;
        emit imageReady(image);
    });
    histogramCollector_->setParent(this);
    lineDataCollector_->setParent(this);
    connect(lineDataCollector_, &LineDataCollector::dataChanged, this, &AcquisitionController::dataChanged);
    connect(statisticsCollector_, &StatisticsCollector::dataChanged, this, &AcquisitionController::dataChanged);
    // These two connections carry the teardown: the end of the processing thread starts the stop
    // task, and the end of that task leads to finishTeardown().
    connect(processingThread_, &ImageProcessingThread::readyForDeletion, this, &AcquisitionController::startStopTask);
    connect(&stopWatcher_, &QFutureWatcher<void>::finished, this, &AcquisitionController::finishTeardown);
}

// A camera lost while it streamed keeps the lock of that acquisition, which no stop could
// take back; the formats the program sets next need it open.
void AcquisitionController::unlockTransportParameters()
{
    std::shared_ptr<IntegerNode> locked;
    try {
        locked = remoteNodeMap_->LookupNode<IntegerNode>("TLParamsLocked");
        // Only a lock that is set and can be written is taken back; a value of 0 needs no write.
        if (locked->AccessStatus() != kestrel::core::nodes::NodeAccessStatus::ReadWrite || locked->Value() == 0) {
            return;
        }
    } catch (const kestrel::core::Exception&) {
        // No lock to take back.
        return;
    }
    try {
        locked->SetValue(0);
    } catch (const kestrel::core::Exception& e) {
        log(kWarning, QStringLiteral("-> [%1] Couldn't set value '%2': %3")
                          .arg(QStringLiteral("TLParamsLocked"), QStringLiteral("0"), e.what()));
    }
}

void AcquisitionController::followConnection()
{
    // The reconnect handler keeps only a weak reference, so an event does nothing once the link is
    // gone. The controller is reached through the link, which the destructor severs before
    // anything else.
    std::weak_ptr<AcquisitionControllerLink> link = link_;
    engine_->GetReconnectHandler().RegisterCallback([link](bool connected) {
        if (const auto held = link.lock()) {
            held->with([connected](AcquisitionController& controller) { controller.onConnectionChanged(connected); });
        }
    });
}

// A camera stopped while it was lost hears the stop once it is back, before the program reads
// its features again, so that those the acquisition locks show writable; an acquisition that a
// job stopped and could not start again starts now.
void AcquisitionController::onConnectionChanged(bool connected)
{
    // Noted before the mutex is asked for, so that a start that is failing at this moment on
    // another thread can already see the loss when it words its message.
    lost_ = !connected;
    if (!connected) {
        return;
    }
    // The reconnect handler calls on its event thread, where serialised() waits for the mutex: the
    // work is done before this callback returns, unless that thread is already running held work.
    serialised([this] {
        // The missed stop goes out before any owed start; sent afterwards, it could end the
        // acquisition that has just begun.
        engine_->RepeatMissedStop();
        noteMissedStop();
        if (restartOwed_) {
            startEngine(true);
        }
    });
}

// A lost camera misses every stop until it is back: said once, under the camera's name.
void AcquisitionController::noteMissedStop()
{
    const std::string reason = engine_ ? engine_->MissedStopReason() : std::string();
    // An empty reason resets the flag, and a reason already reported leaves it set. With the
    // reasons "timeout", "timeout", "" and "timeout" in turn, the first and the fourth are logged.
    if (reason.empty() || missedStopReported_) {
        missedStopReported_ = !reason.empty();
        return;
    }
    missedStopReported_ = true;
    log(kWarning,
        QStringLiteral("The camera did not take the stop (%1); it is told again when it is back.")
            .arg(Clause(QString::fromStdString(reason))),
        " AcquisitionStop");
}

AcquisitionController::~AcquisitionController()
{
    link_->sever();
    if (isAcquisitionRunning()) {
        // Nobody else holds the controller any more: the mutex is free.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stopEngine();
    }
    // The order matters: the processing thread's worker uses the histogram and line collectors
    // through plain pointers, so it goes before them. They are deleted here rather than left to
    // QObject, which would delete its children only after this class's members are gone.
    delete processingThread_;
    delete imageCollector_;
    delete lineDataCollector_;
    delete histogramCollector_;
    delete statisticsCollector_;
    liveness_->close();
    // Every consumer of the engine's buffers is gone; the engine goes now, not among the
    // members, so that its last stop finds nothing of the controller.
    engine_.reset();
}

// The suffix is appended to the serial number as it is and so brings its own leading space:
// "[4102]" and " AcquisitionStop" give the title "[4102] AcquisitionStop".
void AcquisitionController::log(int level, const QString& message, const std::string& titleSuffix) const
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), logPrefix_ + titleSuffix, "", "",
                                          static_cast<crumbix::log::Level>(level), 0);
}

// Runs the work under the mutex in one of three ways: a thread that already holds it queues the
// work behind its current step, another background thread waits for the mutex, and the owning
// thread queues the work and only tries for the mutex. The work may thus run after this call has
// returned, so it must capture its arguments by value.
void AcquisitionController::serialised(std::function<void()> work)
{
    if (holder_ == std::this_thread::get_id()) {
        // Asked for by a receiver of this thread's own start or stop: it runs once that one
        // has finished, so that a stop ends with its own buffers back, not the next start's.
        nested_.push_back(std::move(work));
        return;
    }
    if (QThread::currentThread() != thread()) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            runHeld(work);
        }
        handBackDeferred();
        return;
    }
    {
        // Queued before the attempt: if the mutex is taken, the work is already where its holder
        // will look for it, and earlier requests keep their place in front.
        std::lock_guard<std::mutex> lock(deferredMutex_);
        deferred_.push_back(std::move(work));
    }
    runDeferred();
}

// The caller must hold the mutex and must not already be inside runHeld(). Runs the work and then
// what its receivers asked for meanwhile, in the order of asking, including requests added by
// those steps themselves.
void AcquisitionController::runHeld(const std::function<void()>& work)
{
    // Only the thread that holds the mutex sees its own id here, and only it touches nested_.
    struct Holding {
        std::atomic<std::thread::id>& holder;
        explicit Holding(std::atomic<std::thread::id>& h) : holder(h) { holder = std::this_thread::get_id(); }
        // Done in a destructor, so that the id is also cleared when the work throws; a stale id
        // would make this thread's later requests go to nested_ with nobody there to run them.
        ~Holding() { holder = std::thread::id(); }
    } holding(holder_);
    work();
    while (!nested_.empty()) {
        // Taken off the queue before it runs, because it may append further work.
        const auto next = std::move(nested_.front());
        nested_.pop_front();
        next();
    }
}

void AcquisitionController::runDeferred()
{
    // The holder may be a stop that waits for buffers only this thread gives back: waiting
    // for it here would freeze the window and starve the stop.
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
    // Nothing is lost here: the work stays in deferred_, and the background thread that holds the
    // mutex calls handBackDeferred() after letting it go.
    if (!lock.owns_lock()) {
        return;
    }
    for (;;) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> queue(deferredMutex_);
            // The whole batch is swapped out, so that deferredMutex_ is free while the work runs
            // and a background thread in handBackDeferred() need not wait for a start or stop to
            // end.
            work.swap(deferred_);
        }
        if (work.empty()) {
            return;
        }
        for (auto& step : work) {
            runHeld(step);
        }
    }
}

void AcquisitionController::handBackDeferred()
{
    // Checked after the mutex is let go: work queued while it was held is seen either
    // here or by the owning thread's own attempt, which then finds the mutex free.
    {
        std::lock_guard<std::mutex> lock(deferredMutex_);
        if (deferred_.empty()) {
            return;
        }
    }
    // Posted to the owning thread's event loop; Qt drops the call if the controller is destroyed
    // before it is delivered.
    QMetaObject::invokeMethod(
        this, [this] { runDeferred(); }, Qt::QueuedConnection);
}

void AcquisitionController::startAcquisition()
{
    serialised([this] { startEngine(); });
}

// For a caller that stopped the acquisition itself and wants it back: if this start fails, it is
// remembered in restartOwed_, and onConnectionChanged() tries again when the camera returns.
void AcquisitionController::restartAcquisition()
{
    serialised([this] { startEngine(true); });
}

void AcquisitionController::startEngine(bool owedOnFailure)
{
    // After requestDeletion() a start is dropped, since it would undo the stop that the teardown
    // makes.
    if (deletionRequested_ || !engine_ || engine_->IsRunning()) {
        return;
    }
    followCameraPixelFormat();
    QString failure;
    try {
        engine_->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
        restartOwed_ = false;
        return;
    } catch (const crumbix::CustomModuleException& e) {
        failure = QString::fromStdString(e.Text());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    noteMissedStop();
    // A failed plain start does not cancel an earlier debt: after a failed restart the flag stays
    // true even if startAcquisition() then fails as well. A successful start or stopAcquisition()
    // clears it.
    restartOwed_ = restartOwed_ || owedOnFailure;
    if (restartOwed_ && lost_) {
        // The reason loses its full stop to continue the sentence: "Timeout." becomes "Timeout; it
        // starts when the camera is back."
        failure = Clause(failure) + QStringLiteral("; it starts when the camera is back.");
    }
    log(kError, QStringLiteral("Couldn't start acquisition: %1").arg(failure), " AcquisitionStart");
}

void AcquisitionController::stopAcquisition()
{
    serialised([this] {
        // A stop that was asked for also withdraws a start still owed; otherwise the camera would
        // begin to stream by itself on its return.
        restartOwed_ = false;
        stopEngine();
    });
}

// Failures are logged and not passed on, which lets the destructor and queued work call this. A
// caller that has to know about them uses forceStopAcquisition().
void AcquisitionController::stopEngine()
{
    try {
        if (engine_ && engine_->IsRunning()) {
            engine_->StopAcquisition();
        }
    } catch (const crumbix::CustomModuleException& e) {
        log(kError, QStringLiteral("Couldn't stop acquisition: %1").arg(QString::fromStdString(e.Text())),
            " AcquisitionStop");
    } catch (const std::exception& e) {
        log(kError, QStringLiteral("Couldn't stop acquisition: %1").arg(e.what()), " AcquisitionStop");
    }
    // Also asked after a failed stop, because the failure may be the very one in which the camera
    // missed it.
    noteMissedStop();
}

void AcquisitionController::forceStopAcquisition()
{
    // Its failures go to the caller, so it cannot be queued; only background threads use it.
    std::exception_ptr failure;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto stop = [this, &failure] {
            try {
                if (engine_) {
                    engine_->StopAcquisition();
                }
            } catch (...) {
                // Kept rather than thrown from here, so that the missed stop is noted, the mutex
                // released and the deferred work handed back before the caller gets the exception.
                failure = std::current_exception();
            }
            noteMissedStop();
        };
        // Within held work the stop runs directly: a second runHeld() would clear holder_ at its
        // end while the outer step is still running.
        if (holder_ == std::this_thread::get_id()) {
            stop();
        } else {
            runHeld(stop);
        }
    }
    handBackDeferred();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool AcquisitionController::collectsHorizontalLineData() const
{
    return lineDataCollector_ != nullptr && lineDataCollector_->collectsHorizontal();
}

bool AcquisitionController::collectsVerticalLineData() const
{
    return lineDataCollector_ != nullptr && lineDataCollector_->collectsVertical();
}

bool AcquisitionController::isAcquisitionRunning() const
{
    try {
        return engine_ && engine_->IsRunning();
    } catch (const std::exception&) {
        // An engine that cannot tell its state counts as stopped.
        return false;
    }
}

void AcquisitionController::onNextImage(std::shared_ptr<kestrel::ipl::Image> image, bool complete)
{
    // Counted before the display switch is looked at, so the statistics go on while the display is
    // off; only the conversion for the screen is skipped.
    statisticsCollector_->update();
    if (statisticsCollector_->isDisplayEnabled()) {
        processingThread_->processImage(std::move(image), complete);
    }
}

bool AcquisitionController::isDisplayEnabled() const
{
    return statisticsCollector_ != nullptr && statisticsCollector_->isDisplayEnabled();
}

void AcquisitionController::setDisplayEnabled(bool enabled)
{
    if (statisticsCollector_ == nullptr) {
        return;
    }
    statisticsCollector_->setDisplayEnabled(enabled);
    if (!enabled) {
        // The empty image tells receivers that there is nothing to show. It does not come through
        // the processing thread, so lastImage_ keeps the last converted frame.
        emit imageReady(QImage());
    }
}

// Without a data stream there is no image collector: this and the following display settings then
// read as 0 or false, and their setters do nothing.
int AcquisitionController::displayFrameRate() const
{
    return imageCollector_ != nullptr ? imageCollector_->displayFrameRate() : 0;
}

void AcquisitionController::setDisplayFrameRate(int fps)
{
    if (imageCollector_ != nullptr) {
        imageCollector_->setDisplayFrameRate(fps);
    }
}

bool AcquisitionController::isMirrorLeftRight() const
{
    return imageCollector_ != nullptr && imageCollector_->isMirrorLeftRight();
}

bool AcquisitionController::isMirrorUpDown() const
{
    return imageCollector_ != nullptr && imageCollector_->isMirrorUpDown();
}

int AcquisitionController::rotationAngle() const
{
    return imageCollector_ != nullptr ? static_cast<int>(imageCollector_->rotationAngle()) : 0;
}

void AcquisitionController::setMirrorLeftRight(bool on)
{
    if (imageCollector_ != nullptr) {
        imageCollector_->setMirrorLeftRight(on);
    }
}

void AcquisitionController::setMirrorUpDown(bool on)
{
    if (imageCollector_ != nullptr) {
        imageCollector_->setMirrorUpDown(on);
    }
}

void AcquisitionController::setRotationAngle(int angle)
{
    if (imageCollector_ == nullptr) {
        return;
    }
    // A negative angle is refused as itself, not as its unsigned wrap.
    if (angle < 0) {
        // Cast to 32 bits without this check, -90 would reach the collector as 4294967206, and the
        // message would name that number.
        throw std::runtime_error(QStringLiteral("Invalid rotation angle %1").arg(angle).toStdString());
    }
    imageCollector_->setRotationAngle(static_cast<std::uint32_t>(angle));
}

QString AcquisitionController::inputPixelFormat() const
{
    // The stored names have a mutex of their own, so that reading one does not wait for a start or
    // stop that holds the main mutex.
    std::lock_guard<std::mutex> lock(namesMutex_);
    return inputPixelFormat_;
}

QString AcquisitionController::previousOutputPixelFormat() const
{
    std::lock_guard<std::mutex> lock(namesMutex_);
    return previousOutputPixelFormat_;
}

QString AcquisitionController::outputPixelFormat() const
{
    return imageCollector_ != nullptr ? Name(imageCollector_->outputPixelFormat()) : QString();
}

QString AcquisitionController::displayPixelFormat() const
{
    return imageCollector_ != nullptr ? Name(imageCollector_->displayPixelFormat()) : QString();
}

// Needs remoteNodeMap_, which is set only for a camera with a data stream; the callers here check
// engine_ beforehand.
std::vector<std::uint32_t> AcquisitionController::cameraPixelFormats() const
{
    std::vector<std::uint32_t> codes;
    try {
        for (const auto& entry : remoteNodeMap_->LookupNode<EnumerationNode>("PixelFormat")->Entries()) {
            if (entry) {
                codes.push_back(static_cast<std::uint32_t>(entry->Value()));
            }
        }
    } catch (const kestrel::core::Exception&) {
        // The codes read so far count.
    }
    return codes;
}

// Returns the first of the camera's formats whose name ends with the given text, so "RG8" finds
// "BayerRG8" if the camera lists it. 0 means no match, and allowedOutputCodes() answers 0 with an
// empty list.
std::uint32_t AcquisitionController::cameraFormatEndingWith(const QString& name) const
{
    for (const auto code : cameraPixelFormats()) {
        if (Name(code).endsWith(name)) {
            return code;
        }
    }
    return 0;
}

std::vector<std::uint32_t> AcquisitionController::allowedOutputCodes(std::uint32_t inputCode) const
{
    std::vector<std::uint32_t> allowed;
    if (inputCode == 0) {
        return allowed;
    }
    const auto& table = allowedOutputPixelFormats();
    for (const auto code : imageCollector_->supportedOutputPixelFormats(inputCode)) {
        if (std::find(table.begin(), table.end(), code) != table.end()) {
            allowed.push_back(code);
        }
    }
    return allowed;
}

QStringList AcquisitionController::outputPixelFormats(const QString& inputName) const
{
    QStringList names;
    if (!engine_) {
        return names;
    }
    try {
        for (const auto code : allowedOutputCodes(cameraFormatEndingWith(inputName))) {
            names.append(Name(code));
        }
    } catch (const std::exception&) {
        // A failure gives an empty list, not a partial one; updateOutputPixelFormats() then
        // reports it and leaves the output format alone.
        return {};
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList AcquisitionController::outputPixelFormats() const
{
    return outputPixelFormats(inputPixelFormat());
}

void AcquisitionController::setInputPixelFormat(QString newPixelFormat)
{
    if (!engine_) {
        return;
    }
    serialised([this, newPixelFormat] { applyInputPixelFormat(newPixelFormat); });
}

void AcquisitionController::applyInputPixelFormat(const QString& newPixelFormat)
{
    // Every camera format's name ends with the empty one, which names none of them.
    if (newPixelFormat.isEmpty() || newPixelFormat == inputPixelFormat()) {
        return;
    }
    // The format is fixed while frames are streaming: the request is refused with a message and
    // not kept for later.
    if (isAcquisitionRunning()) {
        log(kError, QStringLiteral("Can't change PixelFormat while Acquisition is running."));
        return;
    }
    const std::uint32_t code = cameraFormatEndingWith(newPixelFormat);
    if (code == 0) {
        return;
    }
    try {
        // The camera is written first. If it refuses, the exception skips the rest, and both the
        // stored name and the pipeline stay with the old format.
        remoteNodeMap_->LookupNode<EnumerationNode>("PixelFormat")->SetCurrentEntry(static_cast<std::int64_t>(code));
        {
            // The name has to be stored before updateOutputPixelFormats(), which derives the new
            // list from it. The lock ends with this block because that method reads the name
            // through inputPixelFormat(), which locks the same non-recursive mutex.
            std::lock_guard<std::mutex> names(namesMutex_);
            inputPixelFormat_ = newPixelFormat;
        }
        updateOutputPixelFormats();
        imageCollector_->setInputPixelFormat(code);
    } catch (const std::exception& e) {
        log(kWarning, QStringLiteral("-> [%1] Couldn't set value '%2': %3")
                          .arg(QStringLiteral("PixelFormat"), Name(code), e.what()));
    }
}

// The camera can take another pixel format than the pipeline's without this controller
// writing it (a settings file, a user set); the tree's refresh that tells of it may come only
// once streaming, too late to be taken: a start takes the format the camera streams.
void AcquisitionController::followCameraPixelFormat()
{
    QString name;
    std::uint32_t code = 0;
    try {
        const auto format = remoteNodeMap_->LookupNode<EnumerationNode>("PixelFormat");
        const auto entry = format ? format->CurrentEntry() : nullptr;
        if (!entry) {
            return;
        }
        name = QString::fromStdString(entry->SymbolicValue());
        code = static_cast<std::uint32_t>(entry->Value());
    } catch (const std::exception&) {
        // A camera without a readable pixel format streams the one the pipeline has.
        return;
    }
    if (name.isEmpty() || name == inputPixelFormat()) {
        return;
    }
    {
        std::lock_guard<std::mutex> names(namesMutex_);
        inputPixelFormat_ = name;
    }
    // The same order as in applyInputPixelFormat(), but without writing to the camera, as the
    // value has just been read from it.
    updateOutputPixelFormats();
    imageCollector_->setInputPixelFormat(code);
}

void AcquisitionController::updateOutputPixelFormats()
{
    const QStringList formats = outputPixelFormats();
    // The list is announced before a format is chosen, so that a receiver knows the entries when
    // outputPixelFormatChanged names one of them.
    emit outputPixelFormatsChanged(formats);
    if (formats.isEmpty()) {
        log(kError, QStringLiteral("No OutputPixelFormats found."));
        return;
    }
    const QString current = outputPixelFormat();
    // A format that is still offered is kept. "Invalid" turns into RGB8 where that is offered; in
    // other cases the first name of the sorted list is taken. With BGR8 and RGB8 on offer,
    // "Invalid" gives RGB8, while Mono8 gives BGR8.
    if (current == QLatin1String("Invalid") && formats.contains(QStringLiteral("RGB8"))) {
        setOutputPixelFormat(QStringLiteral("RGB8"));
    } else {
        setOutputPixelFormat(formats.contains(current) ? current : formats.first());
    }
}

void AcquisitionController::setOutputPixelFormat(const QString& newFormat)
{
    if (!engine_) {
        return;
    }
    // Stays 0 if the camera lists no format for the input name; no output is allowed then, and the
    // call ends without a change or a signal.
    std::uint32_t input = 0;
    for (const auto code : cameraPixelFormats()) {
        if (Name(code).endsWith(inputPixelFormat())) {
            input = code;
            break;
        }
    }
    for (const auto code : allowedOutputCodes(input)) {
        if (Name(code).endsWith(newFormat)) {
            {
                std::lock_guard<std::mutex> names(namesMutex_);
                // Read before the collector gets the new code, or the previous format would
                // already be the new one. outputPixelFormat() asks the collector and does not take
                // namesMutex_, so it can be called under this lock.
                previousOutputPixelFormat_ = outputPixelFormat();
            }
            imageCollector_->setOutputPixelFormat(code);
            emit outputPixelFormatChanged(newFormat);
            return;
        }
    }
}

void AcquisitionController::onDataChanged(QJsonObject json)
{
    if (statisticsCollector_ == nullptr || histogramCollector_ == nullptr || lineDataCollector_ == nullptr) {
        return;
    }
    // One message changes one setting: the first key found in this order wins, so a message with
    // both the histogram switch and a mouse position changes only the histogram.
    if (json.contains(messages::kCollectHistogramData)) {
        histogramCollector_->setEnabled(json.value(messages::kCollectHistogramData).toBool());
    } else if (json.contains(messages::kCollectHorizontalLineData)) {
        lineDataCollector_->setCollectHorizontal(json.value(messages::kCollectHorizontalLineData).toBool());
    } else if (json.contains(messages::kCollectVerticalLineData)) {
        lineDataCollector_->setCollectVertical(json.value(messages::kCollectVerticalLineData).toBool());
    } else if (json.contains(messages::kMousePos)) {
        const QJsonObject position = json.value(messages::kMousePos).toObject();
        // A coordinate that is missing or not a number reads as 0.
        lineDataCollector_->setLineDataPoint(
            QPoint(position.value(QStringLiteral("x")).toInt(), position.value(QStringLiteral("y")).toInt()));
    } else if (json.contains(messages::kClearStatistics)) {
        statisticsCollector_->reset();
    }
}

std::uint64_t AcquisitionController::discardedFrames() const
{
    return imageCollector_ != nullptr ? imageCollector_->discardedFrames() : 0;
}

std::uint64_t AcquisitionController::failedFrames() const
{
    return imageCollector_ != nullptr ? imageCollector_->failedFrames() : 0;
}

void AcquisitionController::requestDeletion()
{
    // Set first, so that no start gets through while the teardown is under way.
    deletionRequested_ = true;
    // With nothing to stop, the signal is emitted within this very call; in the other case it
    // comes later, through the processing thread's end and the stop task.
    if (!hasDataStream_) {
        readyForDeletion_ = true;
        emit readyForDeletion();
        return;
    }
    processingThread_->requestQuit();
}

void AcquisitionController::startStopTask()
{
    // The stop runs in the background because it may wait for buffers that the owning thread gives
    // back, and that thread has to stay free to do so.
    stopWatcher_.setFuture(QtConcurrent::run([this] {
        // The first stop withdraws an owed start and logs its failure. The second calls the
        // engine's stop whether or not it reports that it is running.
        stopAcquisition();
        try {
            forceStopAcquisition();
        } catch (...) {
            // The teardown goes on all the same.
        }
    }));
}

void AcquisitionController::finishTeardown()
{
    // Set before the signal, so that a receiver that asks the controller already finds it ready.
    readyForDeletion_ = true;
    emit readyForDeletion();
}

}  // namespace liblumeyard
