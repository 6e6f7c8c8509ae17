// The one object through which the program starts, stops and shapes the image stream of
// one opened camera. It owns the camera's whole pipeline: the acquisition engine on the
// device's first data stream, the image collector, the image processing thread and the
// statistics, histogram and line-data collectors, and relays their data messages.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/ipl/Image.h"
#include "kestrel/ipl/ImageMetaType.h"

class AutoFeaturesManager;

namespace kestrel::core {
class NodeMap;
}

namespace kestrel::ipl {
class GammaCorrector;
}

namespace kestrel_common {
class AcquisitionEngine;
}

namespace liblumeyard {

class AcquisitionControllerLink;
class Device;
class HistogramDataCollector;
class ImageCollector;
class ImageProcessingThread;
class LineDataCollector;
class StatisticsCollector;

class AcquisitionController : public QObject {
    Q_OBJECT
public:
    // Output pixel formats the controller offers, by PFNC code.
    static const std::vector<std::uint32_t>& allowedOutputPixelFormats();

    AcquisitionController(std::shared_ptr<Device> device, std::shared_ptr<AutoFeaturesManager> autoFeatures,
                          std::shared_ptr<kestrel::ipl::GammaCorrector> gamma, QObject* parent = nullptr);
    ~AcquisitionController() override;

    // Any thread. Start, stop, forced stop and pixel-format changes are serialised; on the
    // controller's own thread a call made while another thread holds them returns at once
    // and runs when that thread lets go. A start, stop or format change asked for by a
    // receiver of `acquisitionChanged` on the thread that carries one out runs after it.
    void startAcquisition();
    void stopAcquisition();
    // Lets the engine's failures through to the caller.
    void forceStopAcquisition();
    // The start that ends a job which stopped the acquisition to do its work: when the camera
    // cannot take it, being lost, the acquisition starts once the camera is back, unless a
    // stop comes first.
    void restartAcquisition();
    bool isAcquisitionRunning() const;
    // The line-profile switches as last set, for a view that starts listening after their echo.
    bool collectsHorizontalLineData() const;
    bool collectsVerticalLineData() const;
    // From the reconnect handler's word that the camera is gone until its word that it is back.
    bool isCameraLost() const { return lost_; }
    bool hasDataStream() const { return hasDataStream_; }
    std::shared_ptr<kestrel_common::AcquisitionEngine> acquisitionEngine() const { return engine_; }
    std::shared_ptr<Device> device() const { return device_; }
    QImage lastImage() const { return lastImage_; }

    bool isDisplayEnabled() const;
    void setDisplayEnabled(bool enabled);
    int displayFrameRate() const;
    // At least one frame per second.
    void setDisplayFrameRate(int fps);
    bool isMirrorLeftRight() const;
    bool isMirrorUpDown() const;
    int rotationAngle() const;
    void setMirrorLeftRight(bool on);
    void setMirrorUpDown(bool on);
    // 0, 90, 180 or 270; anything else throws std::runtime_error.
    void setRotationAngle(int angle);

    QString inputPixelFormat() const;
    QString outputPixelFormat() const;
    QString displayPixelFormat() const;
    QString previousOutputPixelFormat() const;
    QStringList outputPixelFormats(const QString& inputName) const;
    QStringList outputPixelFormats() const;
    void setOutputPixelFormat(const QString& newFormat);

    // Delivered frames the pipeline let go without a display candidate: discarded (not an
    // image, or taken back by a stop) and failed conversions.
    std::uint64_t discardedFrames() const;
    std::uint64_t failedFrames() const;

    // What a pool task holds instead of the controller; severed when the controller goes.
    const std::shared_ptr<AcquisitionControllerLink>& link() const { return link_; }

    // Starts the staged teardown; `readyForDeletion` follows once.
    void requestDeletion();
    bool isReadyForDeletion() const { return readyForDeletion_; }

public slots:
    void onDataChanged(QJsonObject json);
    void setInputPixelFormat(QString newPixelFormat);

signals:
    void imageReady(QImage image);
    void acquisitionChanged(bool started);
    void dataChanged(QJsonObject json);
    void readyForDeletion();
    void outputPixelFormatsChanged(QStringList newFormats);
    void outputPixelFormatChanged(QString newFormat);
    void outputBayerPixelFormatAfterTransformationsChanged(QString newFormat);

private slots:
    void onNextImage(std::shared_ptr<kestrel::ipl::Image> image, bool complete);

private:
    struct Liveness;

    std::vector<std::uint32_t> cameraPixelFormats() const;
    std::uint32_t cameraFormatEndingWith(const QString& name) const;
    std::vector<std::uint32_t> allowedOutputCodes(std::uint32_t inputCode) const;
    void updateOutputPixelFormats();
    void unlockTransportParameters();
    void followConnection();
    void onConnectionChanged(bool connected);
    void noteMissedStop();
    void serialised(std::function<void()> work);
    void runDeferred();
    void runHeld(const std::function<void()>& work);
    void handBackDeferred();
    void startEngine(bool owedOnFailure = false);
    void stopEngine();
    void applyInputPixelFormat(const QString& newPixelFormat);
    void followCameraPixelFormat();
    void startStopTask();
    void finishTeardown();
    void log(int level, const QString& message, const std::string& titleSuffix = {}) const;

    std::shared_ptr<Device> device_;
    std::string logPrefix_;
    std::shared_ptr<kestrel::core::NodeMap> remoteNodeMap_;
    std::shared_ptr<kestrel_common::AcquisitionEngine> engine_;
    StatisticsCollector* statisticsCollector_ = nullptr;
    HistogramDataCollector* histogramCollector_ = nullptr;
    LineDataCollector* lineDataCollector_ = nullptr;
    ImageCollector* imageCollector_ = nullptr;
    ImageProcessingThread* processingThread_ = nullptr;
    QString previousOutputPixelFormat_;
    QString inputPixelFormat_;
    QImage lastImage_;
    std::atomic<bool> deletionRequested_{false};
    std::atomic<bool> lost_{false};
    // Under the mutex: a job's start the lost camera could not take, and whether the camera's
    // missed stop has been journalled.
    bool restartOwed_ = false;
    bool missedStopReported_ = false;
    std::atomic<bool> readyForDeletion_{false};
    QFutureWatcher<void> stopWatcher_;
    bool hasDataStream_ = false;
    // Serialises start, stop, forced stop and pixel-format changes across threads.
    mutable std::recursive_mutex mutex_;
    // Work of the controller's own thread that waits for the mutex to come free.
    std::mutex deferredMutex_;
    std::vector<std::function<void()>> deferred_;
    // The thread that holds the mutex while it carries out work, and what receivers of that
    // work asked for on the same thread meanwhile.
    std::atomic<std::thread::id> holder_{};
    std::deque<std::function<void()>> nested_;
    // Guards the format names that other threads write and the GUI thread reads.
    mutable std::mutex namesMutex_;
    // Engine callbacks reach the controller only while it lives.
    std::shared_ptr<Liveness> liveness_;
    std::shared_ptr<AcquisitionControllerLink> link_;
};

// The camera's way to make its controller; the caller owns the result.
AcquisitionController* createAcquisitionController(std::shared_ptr<Device> device,
                                                   std::shared_ptr<AutoFeaturesManager> autoFeatures,
                                                   std::shared_ptr<kestrel::ipl::GammaCorrector> gamma);

}  // namespace liblumeyard
