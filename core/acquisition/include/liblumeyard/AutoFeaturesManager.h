// Automatic exposure, gain and white balance run on the host: frames are measured on a
// background step that moves the camera's "ExposureTime" and "Gain" (under
// "GainSelector") one step towards the brightness target or equal colour means.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "kestrel/ipl/Image.h"
#include "kestrel/ipl/ImageConverter.h"

namespace kestrel::core {
class NodeMap;
namespace nodes {
class EnumerationEntryNode;
}
}  // namespace kestrel::core

class AutoFeaturesManager {
public:
    enum Mode : int { Off = 0, Continuous = 1, Once = 2 };
    enum SelectorKind : int { Analog = 0, Digital = 1, Plain = 2, None = 3, Uninitialised = 4 };
    enum ProcessResult : std::uint8_t { Processed = 0, NotApplicable = 1, Busy = 2 };

    struct Region {
        std::uint64_t x = 0, y = 0, width = 0, height = 0;
    };

    // What a step may write to "Gain" under one selector entry: a gain in dB (the SFNC
    // unit, also where the camera names none) changes the brightness by a factor of
    // 10^(value / 20), a linear gain by its value.
    struct GainScale {
        double minimum = 1.0, maximum = 1.0, increment = 0.0;
        bool decibels = false;
    };

    // Keeps the user's "GainSelector" entry and puts it back when the scope ends.
    class GainSelectorGuard {
    public:
        explicit GainSelectorGuard(AutoFeaturesManager& manager);
        ~GainSelectorGuard();
        GainSelectorGuard(const GainSelectorGuard&) = delete;
        GainSelectorGuard& operator=(const GainSelectorGuard&) = delete;
        void restore() noexcept;

    private:
        AutoFeaturesManager& manager_;
        std::shared_ptr<kestrel::core::nodes::EnumerationEntryNode> entry_;
    };

    explicit AutoFeaturesManager(std::shared_ptr<kestrel::core::NodeMap> nodeMap);
    ~AutoFeaturesManager();
    AutoFeaturesManager(const AutoFeaturesManager&) = delete;
    AutoFeaturesManager& operator=(const AutoFeaturesManager&) = delete;

    bool initialize(std::shared_ptr<kestrel::core::NodeMap> nodeMap);
    // GUI thread, for every frame; the frame may wrap camera memory and is copied when kept.
    std::uint8_t processImage(const kestrel::ipl::Image& frame);

    void setExposureMode(int mode);
    bool setGainMode(int mode);
    bool setWhiteBalanceMode(int mode);
    int exposureMode() const { return exposureMode_; }
    int gainMode() const { return gainMode_; }
    int whiteBalanceMode() const { return whiteBalanceMode_; }

    bool setBrightnessTarget(std::uint8_t value);
    bool setBrightnessTolerance(std::uint8_t value);
    bool setBrightnessPercentile(double value);
    bool setSkipFrames(std::uint8_t value);
    std::uint8_t brightnessTarget() const;
    std::uint8_t brightnessTolerance() const;
    double brightnessPercentile() const;
    std::uint8_t skipFrames() const;

    int gainKind() const;
    int whiteBalanceKind() const;
    std::uint8_t lastBrightness() const;
    bool channelMeans(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
    void brightnessRegion(std::uint64_t& x, std::uint64_t& y, std::uint64_t& width, std::uint64_t& height) const;
    bool whiteBalanceRegion(std::uint64_t& x, std::uint64_t& y, std::uint64_t& width, std::uint64_t& height) const;
    bool setBrightnessRegion(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);
    bool setWhiteBalanceRegion(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);

    std::uint8_t frameCounter() const { return frameCounter_; }
    void resetFrameCounter() { frameCounter_ = 0; }
    bool exposureOnceFinished() const { return exposureConverged_ && exposureMode_ == Off; }
    bool gainOnceFinished() const { return gainConverged_ && gainMode_ == Off; }
    bool whiteBalanceOnceFinished() const { return whiteBalanceConverged_ && whiteBalanceMode_ == Off; }
    bool isBusy() const;
    void recreateConverter();

    // The exposure ceiling of the last exposure step.
    double exposureLimit() const { return exposureLimit_; }
    // Waits for the running step, if any.
    void waitForStep();

    // The grey level that the brightest (100 - percentile) % of the region reach; the
    // region is clipped to the image.
    static std::uint8_t measureBrightness(const kestrel::ipl::Image& mono8, const Region& region, double percentile);

private:
    bool isImageSuitable(const kestrel::ipl::Image& frame) const;
    void runControlStep();
    void controlExposure();
    void controlGain();
    void controlExposureAndGain();
    void controlWhiteBalance();
    std::uint8_t measure();
    bool outsideTolerance(std::uint8_t brightness) const;
    bool updateExposureLimit();
    void selectGainEntry(int kind);
    GainScale gainScale() const;
    GainScale colourScale(int colour) const;
    Region region(bool whiteBalance) const;
    bool regionFits(const Region& region);

    mutable std::recursive_mutex stateLock_;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::future<void> step_;
    kestrel::ipl::Image workingImage_;
    std::atomic<std::uint8_t> skipFrames_{2};
    std::atomic<std::uint8_t> frameCounter_{0};
    std::unique_ptr<kestrel::ipl::ImageConverter> converter_;
    std::atomic<int> exposureMode_{Off};
    std::atomic<bool> exposureConverged_{false};
    std::atomic<int> gainMode_{Off};
    std::atomic<bool> gainConverged_{false};
    std::atomic<std::uint8_t> brightnessTarget_{150};
    std::atomic<std::uint8_t> brightnessTolerance_{3};
    std::atomic<double> brightnessPercentile_{13.0};
    std::atomic<std::uint8_t> lastBrightness_{0};
    std::atomic<double> exposureMinimum_{0.0};
    std::atomic<double> exposureMaximum_{0.0};
    std::atomic<double> exposureLimit_{0.0};
    std::atomic<int> gainKind_{Uninitialised};
    std::atomic<int> whiteBalanceMode_{Off};
    std::atomic<bool> whiteBalanceConverged_{false};
    std::atomic<std::uint8_t> meanRed_{0}, meanGreen_{0}, meanBlue_{0};
    std::atomic<int> whiteBalanceKind_{Uninitialised};
    // The gain scales, written by the initialisation and read by the steps.
    mutable std::mutex scaleMutex_;
    GainScale gainScale_;
    GainScale colourScales_[3];
    // Regions are read whole by the step while the GUI thread may set them.
    mutable std::mutex regionMutex_;
    Region brightnessRegion_;
    Region whiteBalanceRegion_;
};
