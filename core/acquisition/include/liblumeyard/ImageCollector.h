// Carries every frame of one camera from the acquisition engine to the controller: a
// display timer asks a worker thread for the newest buffer, the buffer becomes an image
// that the host's automatic features see, a private pool converts, mirrors, rotates and
// gamma-corrects several frames at once, and finished frames leave in acquisition order.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kestrel/ipl/Image.h"
#include "kestrel/ipl/ImageMetaType.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageTransformer.h"
#include "kestrel/kestrel.h"
#include "liblumeyard/ReQueuingBuffer.h"

class AutoFeaturesManager;

namespace kestrel::core {
class Buffer;
class NodeMap;
namespace nodes {
class Node;
}
}  // namespace kestrel::core

namespace kestrel::ipl {
class GammaCorrector;
}

namespace kestrel_common {
class AcquisitionEngine;
}

namespace liblumeyard {

// Its address names one frame in flight.
struct TaskID {
    // Set before the frame's result is sent: the stream delivered the frame incomplete.
    bool incomplete = false;
};

struct PendingTask {
    std::shared_ptr<TaskID> taskId;
    bool finished = false;
    std::shared_ptr<kestrel::ipl::Image> result;
};

// The frames in flight, newest first; finished frames leave strictly in acquisition order.
class PendingTaskList {
public:
    void add(std::shared_ptr<TaskID> taskId) { tasks_.prepend(PendingTask{std::move(taskId), false, nullptr}); }
    // Marks the frame finished and returns, oldest first, the results that may leave now;
    // a frame without a result gives up its place without holding back those behind it.
    // `found` tells whether the frame was still in the list.
    std::vector<std::shared_ptr<kestrel::ipl::Image>> finish(const std::shared_ptr<TaskID>& taskId,
                                                             std::shared_ptr<kestrel::ipl::Image> result,
                                                             bool* found = nullptr);
    // The same, with the frames that leave whole.
    std::vector<PendingTask> finishTasks(const std::shared_ptr<TaskID>& taskId,
                                         std::shared_ptr<kestrel::ipl::Image> result, bool* found = nullptr);
    // Returns how many finished frames with a result it dropped.
    int clear();
    int size() const { return tasks_.size(); }

private:
    QList<PendingTask> tasks_;
};

class SimpleRunnable : public QRunnable {
public:
    explicit SimpleRunnable(std::function<void()> function) : function_(std::move(function)) {}
    void run() override { function_(); }

private:
    std::function<void()> function_;
};

class Worker : public QObject {
    Q_OBJECT
public slots:
    void execute(std::function<void(void)> function) { function(); }
};

class BufferHandlingSignalProvider : public QObject {
    Q_OBJECT
signals:
    void bufferAcquireRequested(std::function<void(void)> acquireFunc);
    void bufferAcquired(std::shared_ptr<kestrel_common::ReQueuingBuffer> buffer);
    void bufferProcessed(std::shared_ptr<liblumeyard::TaskID> taskId, std::shared_ptr<kestrel::ipl::Image> image);
};

class ImageCollector : public QObject {
    Q_OBJECT
public:
    ImageCollector(const std::string& logPrefix, const std::shared_ptr<kestrel_common::AcquisitionEngine>& engine,
                   const std::shared_ptr<kestrel::core::NodeMap>& remoteNodeMap,
                   const std::shared_ptr<AutoFeaturesManager>& autoFeatures,
                   const std::shared_ptr<kestrel::ipl::GammaCorrector>& gamma, QObject* parent = nullptr);
    ~ImageCollector() override;

    // Stopped: the timer stops and buffers not yet taken by the GUI thread go back at once.
    void onAcquisitionChanged(bool started);
    // At least one frame per second.
    void setDisplayFrameRate(int fps);
    int displayFrameRate() const;

    void setInputPixelFormat(std::uint32_t code);
    std::uint32_t inputPixelFormat() const { return inputPixelFormat_; }
    void setOutputPixelFormat(std::uint32_t code);
    std::uint32_t outputPixelFormat() const { return outputPixelFormat_; }
    std::uint32_t displayPixelFormat() const { return displayPixelFormat_; }
    std::int64_t displayWidth() const { return displayWidth_; }
    std::int64_t displayHeight() const { return displayHeight_; }
    std::vector<std::uint32_t> supportedOutputPixelFormats(std::uint32_t inputCode) const;

    void setMirrorLeftRight(bool on);
    void setMirrorUpDown(bool on);
    bool isMirrorLeftRight() const { return mirrorLeftRight_; }
    bool isMirrorUpDown() const { return mirrorUpDown_; }
    // 0, 90, 180 or 270; anything else throws std::runtime_error "Invalid rotation angle %1".
    void setRotationAngle(std::uint32_t angle);
    std::uint32_t rotationAngle() const { return rotationAngle_; }

    // Frames fetched and not yet released, for watching the pipeline's depth.
    int pendingFrames() const { return pending_.size(); }
    // Delivered frames let go without a result: not an image, taken back by a stop, or
    // still in flight at a new start.
    std::uint64_t discardedFrames() const { return discarded_; }
    // Delivered frames whose conversion failed.
    std::uint64_t failedFrames() const { return failed_; }

    static std::uint32_t unpackedPixelFormat(std::uint32_t code);
    static bool isBayerPixelFormat(std::uint32_t code);
    static QString formatStatusCode(std::uint16_t status);

signals:
    // `complete` is false for a frame the stream delivered incomplete: its rows not delivered
    // are blank, and nothing is measured on it.
    void nextImage(std::shared_ptr<kestrel::ipl::Image> image, bool complete);
    void dataChanged(QJsonObject json);
    void outputBayerPixelFormatAfterTransformationsChanged(QString newFormat);

private:
    struct CallbackGate;

    void acquireBuffer();
    std::shared_ptr<kestrel_common::ReQueuingBuffer> waitForBuffer();
    void reportFailure(const QString& text);
    void endFailureRun();
    void checkBufferStatus(kestrel::core::Buffer& buffer);
    void checkStatus(kestrel::core::Buffer& buffer, std::int32_t command, const char* error, const char* wrongType);
    void onBufferAcquired(std::shared_ptr<kestrel_common::ReQueuingBuffer> buffer);
    std::shared_ptr<kestrel::ipl::Image> bufferToImage(const std::shared_ptr<kestrel::core::Buffer>& buffer);
    std::shared_ptr<kestrel::ipl::Image> processBuffer(const std::shared_ptr<kestrel_common::ReQueuingBuffer>& buffer,
                                                       std::shared_ptr<kestrel::ipl::Image> view,
                                                       std::uint32_t outputFormat, std::uint64_t deliveredRows);
    void applyTransformations(kestrel::ipl::Image& image) const;
    void onBufferProcessed(std::shared_ptr<TaskID> taskId, std::shared_ptr<kestrel::ipl::Image> result);
    void updateTransformations();
    void emitImageInfo(std::uint32_t code, std::int64_t width, std::int64_t height);
    void onSizeChanged(bool width, const std::shared_ptr<kestrel::core::nodes::Node>& node);
    void log(int level, const QString& message) const;

    std::string logPrefix_;
    std::shared_ptr<kestrel_common::AcquisitionEngine> engine_;
    std::shared_ptr<kestrel::core::NodeMap> remoteNodeMap_;
    std::shared_ptr<AutoFeaturesManager> autoFeatures_;
    std::shared_ptr<kestrel::ipl::GammaCorrector> gamma_;
    std::unique_ptr<kestrel::ipl::ImageConverter> converter_;
    std::unique_ptr<kestrel::ipl::ImageTransformer> transformer_;
    QTimer* timer_;
    BufferHandlingSignalProvider signalProvider_;
    QThread workerThread_;
    QThreadPool pool_;
    PendingTaskList pending_;
    std::atomic<int> displayFrameRate_{30};
    std::atomic<std::uint32_t> outputPixelFormat_{0};
    std::atomic<bool> outputPixelFormatChanged_{false};
    std::atomic<std::uint32_t> displayPixelFormat_{0};
    std::atomic<std::int64_t> cameraWidth_{0};
    std::atomic<bool> cameraWidthChanged_{false};
    std::atomic<std::int64_t> displayWidth_{0};
    std::atomic<std::int64_t> cameraHeight_{0};
    std::atomic<bool> cameraHeightChanged_{false};
    std::atomic<std::int64_t> displayHeight_{0};
    std::atomic<bool> mirrorLeftRight_{false};
    std::atomic<bool> mirrorLeftRightChanged_{false};
    std::atomic<bool> mirrorUpDown_{false};
    std::atomic<bool> mirrorUpDownChanged_{false};
    std::atomic<std::uint32_t> rotationAngle_{0};
    std::atomic<bool> rotationAngleChanged_{false};
    mutable std::shared_timed_mutex lock_;
    std::atomic<bool> rebuild_{false};
    std::atomic<std::uint32_t> inputPixelFormat_{0x01080009u};
    std::atomic<bool> inputPixelFormatChanged_{false};
    // Runs from setters and from node callbacks may overlap; one at a time keeps the
    // display values consistent.
    std::mutex transformationsMutex_;
    // Buffers fetched by the worker wait here for the GUI thread; the queued wake-up
    // carries none, so that a stop on the GUI thread can take back what waits.
    std::mutex inboxMutex_;
    std::vector<std::shared_ptr<kestrel_common::ReQueuingBuffer>> inbox_;
    bool accepting_ = false;
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<bool> noOutputFormatReported_{false};
    // The worker's current run of identical failures to fetch a frame.
    QString failureRun_;
    std::uint64_t failureRunLength_ = 0;
    std::shared_ptr<CallbackGate> callbackGate_;
    KESTREL_CALLBACK_HANDLE widthCallback_ = 0;
    KESTREL_CALLBACK_HANDLE heightCallback_ = 0;
    std::shared_ptr<kestrel::core::nodes::Node> widthNode_;
    std::shared_ptr<kestrel::core::nodes::Node> heightNode_;
};

}  // namespace liblumeyard

Q_DECLARE_METATYPE(std::function<void(void)>)
Q_DECLARE_METATYPE(std::shared_ptr<liblumeyard::TaskID>)
