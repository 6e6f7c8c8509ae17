/*
 * Steers a camera's brightness and colour balance by measuring frames and writing its ExposureTime
 * and Gain nodes. processImage clones a suitable frame and starts one asynchronous control step
 * per cycle of frames; the step measures, works out a correction and writes it. A mode set to Once
 * goes Off at the end of a cycle in which the step found nothing left to correct. initialize finds
 * the gain entries and their scales, which the gain and white balance steps rely on. stateLock_
 * covers starting and awaiting a step, while regions and scales have mutexes of their own, which
 * the step takes instead.
 */
#include "liblumeyard/AutoFeaturesManager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"

namespace {

using kestrel::core::NodeMap;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::FloatNode;
using kestrel::core::nodes::IntegerNode;

constexpr std::uint32_t kMono8 = 0x01080001u;
constexpr std::uint32_t kBGR8 = 0x02180015u;
// Distance from the exposure limit, in the unit of ExposureTime, within which the exposure counts
// as having reached it. With a limit of 19000, anything from 18900 to 19100 is at the limit, and
// only there may the combined control raise the gain.
constexpr double kExposureBand = 100.0;
// The most one exposure step may multiply or divide the exposure by.
constexpr double kMaxExposureStep = 8.0;

// Indexed by gain kind, so the order has to match Analog to Plain, and the first three names that
// initialize looks for.
const char* const kGainEntries[] = {"AnalogAll", "DigitalAll", "All"};
// The row is the gain kind and the column the colour. The columns run red, green, blue, the order
// controlWhiteBalance uses for its means, scales and gains.
const char* const kColourEntries[3][3] = {
    {"AnalogRed", "AnalogGreen", "AnalogBlue"},
    {"DigitalRed", "DigitalGreen", "DigitalBlue"},
    {"Red", "Green", "Blue"},
};

// Tells whether a kind may index the entry tables; None and Uninitialised must not reach them.
bool HasEntries(int kind)
{
    return kind >= AutoFeaturesManager::Analog && kind <= AutoFeaturesManager::Plain;
}

double Read(NodeMap& nodeMap, const char* name)
{
    return nodeMap.LookupNode<FloatNode>(name)->Value();
}

// Nothing that is not a finite number reaches the camera.
void Write(NodeMap& nodeMap, const char* name, double value)
{
    if (!std::isfinite(value)) {
        throw std::domain_error(std::string("non-finite value for ") + name);
    }
    nodeMap.LookupNode<FloatNode>(name)->SetValue(value);
}

// Above the upper bound gives the bound, otherwise at least the lower one.
double Clamp(double value, double lower, double upper)
{
    // The upper bound is tested first, so it wins over the lower one for a value above both. A NaN
    // fails both comparisons and comes back unchanged, which leaves it to Write to refuse it.
    if (value > upper) {
        return upper;
    }
    return value < lower ? lower : value;
}

// value × factor, the factor held within kMaxExposureStep either way: a lens covered for a
// frame or two (a black measurement, an infinite factor) must not throw the exposure so far
// that the frames that would bring it back take seconds each.
double Scaled(double value, double factor, double lower, double upper)
{
    // An infinite factor becomes 8 and a factor of 0 becomes 1/8. An exposure of 10000 with a
    // factor of 2 gives 20000 before the bounds apply.
    factor = std::min(std::max(factor, 1.0 / kMaxExposureStep), kMaxExposureStep);
    return Clamp(value * factor, lower, upper);
}

using GainScale = AutoFeaturesManager::GainScale;

// The scale of "Gain" under the entry that is selected now; without a readable node, the
// fixed range 1.0 to 1.0.
GainScale ReadGainScale(NodeMap& nodeMap)
{
    GainScale scale;
    try {
        auto gain = nodeMap.LookupNode<FloatNode>("Gain");
        scale.minimum = gain->Minimum();
        scale.maximum = gain->Maximum();
        std::string unit = gain->Unit();
        // Lower-casing lets "dB" and "DB" match alike. The lambda takes unsigned char because
        // std::tolower is undefined for negative values other than EOF.
        std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
        // A gain that reports no unit is taken to be in decibels; a unit other than dB makes it a
        // linear factor.
        scale.decibels = unit.empty() || unit == "db";
        // The increment has its own try block so that a camera which fails to report it still
        // keeps the range and unit read above. An increment of 0 means no grid.
        try {
            scale.increment = gain->IncrementType() == KESTREL_NODE_INCREMENT_TYPE_FIXED ? gain->Increment() : 0.0;
        } catch (const std::exception&) {
            scale.increment = 0.0;
        }
    } catch (const std::exception&) {
        // Discards whatever was read before the failure, so that a scale never mixes camera values
        // with defaults.
        scale = GainScale{};
    }
    return scale;
}

// Decibels are amplitude decibels here: 20 dB is a factor of 10 and 0 dB a factor of 1. FromLinear
// goes the other way.
double ToLinear(double gain, const GainScale& scale)
{
    return scale.decibels ? std::pow(10.0, gain / 20.0) : gain;
}

// Into the range, on the increment's grid where the camera has one.
double Fitted(double value, const GainScale& scale)
{
    value = Clamp(value, scale.minimum, scale.maximum);
    if (std::isfinite(value) && std::isfinite(scale.increment) && scale.increment > 0.0) {
        // The grid starts at the minimum, not at 0. With a minimum of 0 and an increment of 0.25,
        // 3.3 is 13.2 steps, rounds to 13 and gives 3.25. Rounding up can pass a maximum that lies
        // off the grid, hence the second clamp: with a maximum of 10.2, 10.2 rounds to 10.25 and
        // is brought back to 10.2.
        value = Clamp(scale.minimum + std::round((value - scale.minimum) / scale.increment) * scale.increment,
                      scale.minimum, scale.maximum);
    }
    return value;
}

// The gain that changes the brightness by `ratio`; an infinite ratio (a black measurement)
// goes straight to the maximum.
double Corrected(double gain, double ratio, const GainScale& scale)
{
    if (std::isinf(ratio)) {
        return scale.maximum;
    }
    // Written as a negation so that NaN lands here along with zero and negative ratios, none of
    // which has a usable logarithm.
    if (!(ratio > 0.0)) {
        return scale.minimum;
    }
    // A ratio is added in decibels but multiplied on a linear scale: doubling the brightness adds
    // about 6.02 dB, or turns a linear gain of 1.5 into 3.0.
    return Fitted(scale.decibels ? gain + 20.0 * std::log10(ratio) : gain * ratio, scale);
}

// Turns a linear factor back into the gain's own unit, fitted to its range and grid. A factor of 2
// gives about 6.02 dB; a factor of 0 or less has no logarithm and gives the minimum.
double FromLinear(double factor, const GainScale& scale)
{
    if (!scale.decibels) {
        return Fitted(factor, scale);
    }
    return factor > 0.0 ? Fitted(20.0 * std::log10(factor), scale) : scale.minimum;
}

// Compares relative to the larger magnitude, so rounding noise does not cause a write to the
// camera. Around a gain of 12 the tolerance is roughly 1e-14. Two zeros count as equal, but
// against 0 no other value does.
bool Differ(double a, double b)
{
    return std::fabs(a - b) > 4 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(a), std::fabs(b));
}

// The ratio by which the brightness has to change. Black gives infinity instead of a division by
// zero; Scaled and Corrected each turn that into a finite value.
double Factor(std::uint8_t target, std::uint8_t brightness)
{
    return brightness == 0 ? std::numeric_limits<double>::infinity()
                           : static_cast<double>(target) / static_cast<double>(brightness);
}

struct Clipped {
    std::uint64_t x, y, width, height;
};

// Cuts a region to the part that lies inside the image, so the pixel loops stay within the image's
// width and height. A region that starts outside gets an extent of 0, which the callers handle as
// having no pixels.
Clipped Clip(const kestrel::ipl::Image& image, const AutoFeaturesManager::Region& region)
{
    const auto extent = [](std::uint64_t size, std::uint64_t start, std::uint64_t length) -> std::uint64_t {
        // Comparing first keeps the unsigned subtraction from wrapping. An image 640 wide with a
        // region starting at 600 and 100 long leaves 40.
        return start >= size ? 0 : std::min(size - start, length);
    };
    return {region.x, region.y, extent(image.Width(), region.x, region.width),
            extent(image.Height(), region.y, region.height)};
}

}  // namespace

// Remembers the selected gain entry so that the controls can switch entries and leave the user's
// choice as it was. If the camera has no readable selector, entry_ stays empty and restore does
// nothing.
AutoFeaturesManager::GainSelectorGuard::GainSelectorGuard(AutoFeaturesManager& manager) : manager_(manager)
{
    try {
        entry_ = manager_.nodeMap_->LookupNode<EnumerationNode>("GainSelector")->CurrentEntry();
    } catch (const std::exception&) {
        // No selector to keep.
    }
}

AutoFeaturesManager::GainSelectorGuard::~GainSelectorGuard()
{
    restore();
}

// Runs from the destructor as well, possibly while another exception unwinds, so a failing write
// has to end here.
void AutoFeaturesManager::GainSelectorGuard::restore() noexcept
{
    if (!entry_) {
        return;
    }
    try {
        manager_.nodeMap_->LookupNode<EnumerationNode>("GainSelector")->SetCurrentEntry(entry_);
    } catch (const std::exception&) {
        // The user's selector could not be put back; the next write of it will.
    }
}

AutoFeaturesManager::AutoFeaturesManager(std::shared_ptr<NodeMap> nodeMap)
    : converter_(std::make_unique<kestrel::ipl::ImageConverter>())
{
    initialize(std::move(nodeMap));
}

// The step's lambda holds this, so the object has to outlive a step that is still running.
AutoFeaturesManager::~AutoFeaturesManager()
{
    waitForStep();
}

// Holds stateLock_ while waiting, so processImage cannot start another step meanwhile. For the
// same reason nothing called from runControlStep may take stateLock_: the step would wait for this
// thread and this thread for the step.
void AutoFeaturesManager::waitForStep()
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    if (step_.valid()) {
        step_.wait();
    }
}

bool AutoFeaturesManager::initialize(std::shared_ptr<NodeMap> nodeMap)
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    nodeMap_ = std::move(nodeMap);
    // Without a node map there is nothing to read, which counts as success; processImage then
    // answers NotApplicable.
    if (!nodeMap_) {
        return true;
    }
    // Held for the whole function because reading the scales moves GainSelector, and "Gain" means
    // whichever entry is selected. The guard below is declared later and so is destroyed first,
    // still under this lock.
    auto nodeMapLock = nodeMap_->Lock();
    try {
        auto exposure = nodeMap_->LookupNode<FloatNode>("ExposureTime");
        exposureMinimum_ = exposure->Minimum();
        exposureMaximum_ = exposure->Maximum();
    } catch (const std::exception&) {
        return false;
    }
    GainSelectorGuard guard(*this);
    // Elements 0 to 2 note the overall gain entries and 3 to 5 the red ones, each in the order of
    // the kinds. Red stands for its whole colour triple.
    std::array<bool, 6> present{};
    const char* const names[] = {"AnalogAll", "DigitalAll", "All", "AnalogRed", "DigitalRed", "Red"};
    try {
        for (const auto& entry : nodeMap_->LookupNode<EnumerationNode>("GainSelector")->Entries()) {
            const std::string symbolic = entry ? entry->SymbolicValue() : std::string();
            for (std::size_t i = 0; i < present.size(); ++i) {
                present[i] = present[i] || symbolic == names[i];
            }
        }
    } catch (const std::exception&) {
        // What was noted so far counts.
    }
    // Picks the first kind present, analog before digital before plain, and leaves its entry
    // selected so that the scale can be read straight away. If selecting that entry fails the
    // answer is None; later kinds are not tried.
    const auto pickKind = [&](std::size_t first, const char* const entries[3]) {
        for (int kind = Analog; kind <= Plain; ++kind) {
            if (present[first + static_cast<std::size_t>(kind)]) {
                try {
                    nodeMap_->LookupNode<EnumerationNode>("GainSelector")->SetCurrentEntry(entries[kind]);
                    return kind;
                } catch (const std::exception&) {
                    return static_cast<int>(None);
                }
            }
        }
        return static_cast<int>(None);
    };
    gainKind_ = pickKind(0, kGainEntries);
    const GainScale gainScale = gainKind_ != None ? ReadGainScale(*nodeMap_) : GainScale{};

    const char* const reds[3] = {kColourEntries[0][0], kColourEntries[1][0], kColourEntries[2][0]};
    whiteBalanceKind_ = pickKind(3, reds);
    std::array<GainScale, 3> colourScales{};
    for (int colour = 0; colour < 3; ++colour) {
        if (whiteBalanceKind_ != None) {
            try {
                nodeMap_->LookupNode<EnumerationNode>("GainSelector")
                    ->SetCurrentEntry(kColourEntries[whiteBalanceKind_][colour]);
            } catch (const std::exception&) {
                // The previous entry stays selected.
            }
            colourScales[static_cast<std::size_t>(colour)] = ReadGainScale(*nodeMap_);
        }
    }
    // The selector goes back before the remaining reads. entry_ is kept, so the guard's destructor
    // writes the same entry once more.
    guard.restore();
    {
        // The scales were gathered in locals, so the mutex is held only for the copy and not
        // during camera access.
        std::lock_guard<std::mutex> lock(scaleMutex_);
        gainScale_ = gainScale;
        std::copy(colourScales.begin(), colourScales.end(), colourScales_);
    }
    try {
        // Both regions start as the full image. Width and height are both read before either
        // region is assigned, so a failed read leaves the old regions in place.
        Region full;
        full.width = static_cast<std::uint64_t>(nodeMap_->LookupNode<IntegerNode>("Width")->Value());
        full.height = static_cast<std::uint64_t>(nodeMap_->LookupNode<IntegerNode>("Height")->Value());
        std::lock_guard<std::mutex> lock(regionMutex_);
        brightnessRegion_ = full;
        whiteBalanceRegion_ = full;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Bayer frames serve every control. Mono frames carry no colour, so they are accepted only while
// white balance is off; any other format is turned down.
bool AutoFeaturesManager::isImageSuitable(const kestrel::ipl::Image& frame) const
{
    const std::string name = kestrel::ipl::PixelFormatName(frame.PixelFormat());
    if (name.rfind("Bayer", 0) == 0) {
        return true;
    }
    return name.rfind("Mono", 0) == 0 && whiteBalanceMode_ == Off;
}

std::uint8_t AutoFeaturesManager::processImage(const kestrel::ipl::Image& frame)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    if (!nodeMap_ || (exposureMode_ == Off && gainMode_ == Off && whiteBalanceMode_ == Off) ||
        !isImageSuitable(frame)) {
        return NotApplicable;
    }
    // Frames that arrive during a step are not counted, so a slow step lengthens the cycle instead
    // of overlapping with the next one.
    if (isBusy()) {
        return Busy;
    }
    if (frameCounter_ == 0) {
        // The step runs on after this call returns, so it works on its own copy of the frame.
        // Replacing workingImage_ here cannot disturb a step, since the busy check has just ruled
        // one out.
        workingImage_ = frame.Clone();
        step_ = std::async(std::launch::async, [this] { runControlStep(); });
    }
    ++frameCounter_;
    // A cycle is skipFrames_ + 1 counted frames. With skipFrames_ at 3, frame 1 starts the step,
    // frames 2 to 4 give the camera time to show the new settings, and frame 5 starts the next
    // step. Modes that converged are switched off here, after the step has finished.
    if (frameCounter_ == skipFrames_ + 1) {
        frameCounter_ = 0;
        if (exposureConverged_) {
            exposureMode_ = Off;
        }
        if (gainConverged_) {
            gainMode_ = Off;
        }
        if (whiteBalanceConverged_) {
            whiteBalanceMode_ = Off;
        }
    }
    return Processed;
}

void AutoFeaturesManager::runControlStep()
{
    // Each mode is read once, so the choice between the three branches rests on a single pair of
    // values.
    const int exposure = exposureMode_;
    const int gain = gainMode_;
    try {
        if (exposure != Off && gain != Off) {
            controlExposureAndGain();
        } else if (exposure != Off) {
            controlExposure();
        } else if (gain != Off) {
            controlGain();
        }
    } catch (const std::exception&) {
        // A refused or failed access ends the step; the next one measures again.
    }
    // White balance has a try block of its own, so a failed brightness control does not keep it
    // from running.
    try {
        if (whiteBalanceMode_ != Off) {
            controlWhiteBalance();
        }
    } catch (const std::exception&) {
        // As above.
    }
}

AutoFeaturesManager::Region AutoFeaturesManager::region(bool whiteBalance) const
{
    std::lock_guard<std::mutex> lock(regionMutex_);
    return whiteBalance ? whiteBalanceRegion_ : brightnessRegion_;
}

// Returns the grey level at which the darkest (100 - percentile) % of the region's pixels have
// been counted, so that many of the brightest pixels are ignored. Of 10000 pixels, 6000 at level
// 40 and 4000 at level 200, a percentile of 50 needs 5000 and gives 40, while 20 needs 8000 and
// gives 200. A percentile of 100 or an empty region gives 0.
std::uint8_t AutoFeaturesManager::measureBrightness(const kestrel::ipl::Image& mono8, const Region& region,
                                                    double percentile)
{
    const Clipped clipped = Clip(mono8, region);
    const double pixels = static_cast<double>(clipped.width * clipped.height);
    auto threshold = static_cast<std::uint64_t>((100.0 - percentile) / 100.0 * pixels);
    // A region of fewer pixels than the percentile ignores would otherwise count none and
    // read as black whatever it shows: it then measures its darkest pixel.
    if (threshold == 0 && pixels > 0.0 && percentile < 100.0) {
        threshold = 1;
    }
    std::array<std::uint64_t, 256> histogram{};
    const std::uint8_t* data = mono8.Data();
    for (std::uint64_t row = clipped.y; row < clipped.y + clipped.height; ++row) {
        // Rows are taken to follow each other without padding, one byte per pixel.
        const std::uint8_t* line = data + row * mono8.Width() + clipped.x;
        for (std::uint64_t column = 0; column < clipped.width; ++column) {
            ++histogram[line[column]];
        }
    }
    std::uint64_t sum = 0;
    unsigned levels = 0;
    while (sum < threshold && levels < 256) {
        sum += histogram[levels];
        ++levels;
    }
    // levels is one past the last level added, hence the subtraction; the test also covers the
    // case where nothing was counted.
    return static_cast<std::uint8_t>(levels >= 2 ? levels - 1 : 0);
}

std::uint8_t AutoFeaturesManager::measure()
{
    const auto mono = converter_->Convert(workingImage_, kMono8);
    const auto brightness = measureBrightness(mono, region(false), brightnessPercentile_);
    lastBrightness_ = brightness;
    return brightness;
}

bool AutoFeaturesManager::outsideTolerance(std::uint8_t brightness) const
{
    // Widened to int so that the difference can go negative. The limits count as inside: a target
    // of 128 with a tolerance of 5 accepts 123 to 133.
    const int difference = static_cast<int>(brightnessTarget_) - static_cast<int>(brightness);
    return difference > brightnessTolerance_ || -difference > brightnessTolerance_;
}

// The ceiling is 95 % of the period at the frame rate the camera reports, whether or not it
// holds that rate: where the period follows the exposure, an exposure without that ceiling
// stretches every frame, and the steps that would bring it back with it. Without a readable
// frame rate the exposure maximum limits, so that the ceiling never collapses to 0.
bool AutoFeaturesManager::updateExposureLimit()
{
    try {
        exposureMaximum_ = nodeMap_->LookupNode<FloatNode>("ExposureTime")->Maximum();
    } catch (const std::exception&) {
        // The maximum read at initialisation stands.
    }
    double limit = exposureMaximum_;
    try {
        const double rate = Read(*nodeMap_, "AcquisitionFrameRate");
        if (std::isfinite(rate) && rate > 0.0) {
            // The limit is in microseconds: at 50 frames per second the period is 20000 and the
            // limit 19000, unless the exposure maximum is lower.
            limit = std::min(limit, 950000.0 / rate);
        }
    } catch (const std::exception&) {
        // No frame rate: the maximum alone limits.
    }
    // An unusable limit leaves the previous one in force, so the result is false only while no
    // positive limit has been found.
    if (std::isfinite(limit) && limit > 0.0) {
        exposureLimit_ = limit;
    }
    return exposureLimit_ > 0.0;
}

AutoFeaturesManager::GainScale AutoFeaturesManager::gainScale() const
{
    std::lock_guard<std::mutex> lock(scaleMutex_);
    return gainScale_;
}

AutoFeaturesManager::GainScale AutoFeaturesManager::colourScale(int colour) const
{
    std::lock_guard<std::mutex> lock(scaleMutex_);
    return colourScales_[colour];
}

// For None the selector is not touched, and "Gain" then refers to the entry the user has selected.
void AutoFeaturesManager::selectGainEntry(int kind)
{
    if (HasEntries(kind)) {
        nodeMap_->LookupNode<EnumerationNode>("GainSelector")->SetCurrentEntry(kGainEntries[kind]);
    }
}

void AutoFeaturesManager::controlExposure()
{
    const auto brightness = measure();
    updateExposureLimit();
    if (outsideTolerance(brightness)) {
        const double exposure = Read(*nodeMap_, "ExposureTime");
        Write(*nodeMap_, "ExposureTime",
              Scaled(exposure, Factor(brightnessTarget_, brightness), exposureMinimum_, exposureLimit_));
    } else if (exposureMode_ == Once) {
        // Only noted here; processImage switches the mode off at the end of the cycle.
        exposureConverged_ = true;
    }
}

void AutoFeaturesManager::controlGain()
{
    const auto brightness = measure();
    if (outsideTolerance(brightness)) {
        auto lock = nodeMap_->Lock();
        // Declared after the lock, so the selector is put back before other users of the node map
        // can get in.
        GainSelectorGuard guard(*this);
        selectGainEntry(gainKind_);
        const double gain = Read(*nodeMap_, "Gain");
        const double next = Corrected(gain, Factor(brightnessTarget_, brightness), gainScale());
        if (Differ(next, gain)) {
            Write(*nodeMap_, "Gain", next);
        }
    } else if (gainMode_ == Once) {
        gainConverged_ = true;
    }
}

// Prefers exposure and uses gain only once the exposure has reached its limit, since gain
// amplifies noise too. Away from the limit the gain is first returned to its minimum, and exposure
// takes over in a later step.
void AutoFeaturesManager::controlExposureAndGain()
{
    const auto brightness = measure();
    if (!updateExposureLimit()) {
        return;
    }
    const double limit = exposureLimit_;
    const double exposure = Read(*nodeMap_, "ExposureTime");
    auto lock = nodeMap_->Lock();
    GainSelectorGuard guard(*this);
    selectGainEntry(gainKind_);
    const double gain = Read(*nodeMap_, "Gain");
    const GainScale scale = gainScale();
    const bool awayFromLimit = exposure - limit > kExposureBand || limit - exposure > kExposureBand;
    bool gainReset = false;
    if (awayFromLimit && Differ(gain, scale.minimum)) {
        Write(*nodeMap_, "Gain", scale.minimum);
        gainReset = true;
    }
    if (outsideTolerance(brightness) || gainReset) {
        // A reading of 255 is saturated and hides how bright the scene really is, so a fixed
        // halving replaces the ratio, which could be far too mild: a target of 200 would give only
        // 0.78.
        const double factor = brightness == 255 ? 0.5 : Factor(brightnessTarget_, brightness);
        if (!awayFromLimit) {
            const double next = Corrected(gain, factor, scale);
            if (Differ(next, gain)) {
                Write(*nodeMap_, "Gain", next);
            }
        }
        // gain still holds the value read before any write above. A step that has just reset the
        // gain therefore leaves the exposure alone, and the next measurement shows the effect of
        // the reset by itself.
        if (!Differ(gain, scale.minimum)) {
            Write(*nodeMap_, "ExposureTime", Scaled(exposure, factor, exposureMinimum_, limit));
        }
    } else {
        if (exposureMode_ == Once) {
            exposureConverged_ = true;
        }
        if (gainMode_ == Once) {
            gainConverged_ = true;
        }
    }
}

void AutoFeaturesManager::controlWhiteBalance()
{
    const auto bgr = converter_->Convert(workingImage_, kBGR8);
    const Clipped clipped = Clip(bgr, region(true));
    const std::uint64_t pixels = clipped.width * clipped.height;
    // An empty region has nothing to balance: it counts as balanced.
    if (pixels == 0) {
        if (whiteBalanceMode_ == Once) {
            whiteBalanceConverged_ = true;
        }
        return;
    }
    const std::uint64_t pixelSize = kestrel::ipl::PixelFormat(bgr.PixelFormat()).StorageSize(1);
    const std::uint64_t rowLength = bgr.Width() * pixelSize;
    std::array<std::uint64_t, 3> sums{};  // blue, green, red
    for (std::uint64_t row = clipped.y; row < clipped.y + clipped.height; ++row) {
        const std::uint8_t* pixel = bgr.Data() + row * rowLength + clipped.x * pixelSize;
        for (std::uint64_t column = 0; column < clipped.width; ++column, pixel += pixelSize) {
            sums[0] += pixel[0];
            sums[1] += pixel[1];
            sums[2] += pixel[2];
        }
    }
    const auto mean = [pixels](std::uint64_t sum) {
        const double value = static_cast<double>(sum) / static_cast<double>(pixels);
        // A channel that is entirely black counts as 1, because the means are used as divisors
        // below.
        return value == 0.0 ? 1.0 : value;
    };
    const std::array<double, 3> means = {mean(sums[2]), mean(sums[1]), mean(sums[0])};  // red, green, blue
    const std::array<int, 3> truncated = {static_cast<int>(means[0]), static_cast<int>(means[1]),
                                          static_cast<int>(means[2])};
    meanRed_ = static_cast<std::uint8_t>(truncated[0]);
    meanGreen_ = static_cast<std::uint8_t>(truncated[1]);
    meanBlue_ = static_cast<std::uint8_t>(truncated[2]);
    // Balanced means that the truncated means differ by at most one grey level in every pair; 100,
    // 101 and 100 pass, 100, 101 and 99 do not.
    if (std::abs(truncated[0] - truncated[1]) <= 1 && std::abs(truncated[0] - truncated[2]) <= 1 &&
        std::abs(truncated[1] - truncated[2]) <= 1) {
        if (whiteBalanceMode_ == Once) {
            whiteBalanceConverged_ = true;
        }
        return;
    }
    const int kind = whiteBalanceKind_;
    if (!HasEntries(kind)) {
        return;
    }
    auto lock = nodeMap_->Lock();
    GainSelectorGuard guard(*this);
    auto selector = nodeMap_->LookupNode<EnumerationNode>("GainSelector");
    // The colour ratios are worked out on linear factors, whatever unit each gain has.
    std::array<GainScale, 3> scales{};
    std::array<double, 3> gains{};
    for (int colour = 0; colour < 3; ++colour) {
        const auto c = static_cast<std::size_t>(colour);
        scales[c] = colourScale(colour);
        selector->SetCurrentEntry(kColourEntries[kind][colour]);
        gains[c] = ToLinear(Read(*nodeMap_, "Gain"), scales[c]);
    }
    // Each gain is scaled to bring its channel to the common mean. With means of 100, 120 and 80
    // and linear gains of 1, the reference is 100 and the new factors are 1.0, 0.833 and 1.25.
    const double reference = (means[0] + means[1] + means[2]) / 3.0;
    std::array<double, 3> next{};
    for (std::size_t colour = 0; colour < 3; ++colour) {
        next[colour] = reference / means[colour] * gains[colour];
    }
    // Green first on ties, then red, then blue.
    std::size_t smallest = 1;
    if (!(next[0] >= next[1] && next[2] >= next[1])) {
        smallest = (next[1] >= next[0] && next[2] >= next[0]) ? 0 : 2;
    }
    const double divisor = next[smallest];
    if (!std::isfinite(divisor) || divisor <= 0.0) {
        return;
    }
    // Dividing by the smallest factor keeps the colour ratios and leaves no channel below 1. The
    // example above becomes 1.2, 1.0 and 1.5, with green as the smallest.
    for (auto& gain : next) {
        gain /= divisor;
    }
    next[smallest] = 1.0;
    // All three values are converted and checked before the first is written, so a non-finite
    // result leaves every channel as it was.
    for (std::size_t colour = 0; colour < 3; ++colour) {
        next[colour] = FromLinear(next[colour], scales[colour]);
        if (!std::isfinite(next[colour])) {
            return;
        }
    }
    for (int colour = 0; colour < 3; ++colour) {
        selector->SetCurrentEntry(kColourEntries[kind][colour]);
        Write(*nodeMap_, "Gain", next[static_cast<std::size_t>(colour)]);
    }
}

void AutoFeaturesManager::setExposureMode(int mode)
{
    exposureMode_ = mode;
    // Clears what an earlier Once may have left behind; otherwise the end of the cycle would
    // switch the new mode off at once.
    exposureConverged_ = false;
}

bool AutoFeaturesManager::setGainMode(int mode)
{
    // Refused until initialize has looked for the gain entries. A search that found none gives
    // None, which is accepted.
    if (gainKind_ == Uninitialised) {
        return false;
    }
    gainMode_ = mode;
    gainConverged_ = false;
    return true;
}

bool AutoFeaturesManager::setWhiteBalanceMode(int mode)
{
    if (whiteBalanceKind_ == Uninitialised) {
        return false;
    }
    whiteBalanceMode_ = mode;
    whiteBalanceConverged_ = false;
    return true;
}

bool AutoFeaturesManager::setBrightnessTarget(std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    brightnessTarget_ = value;
    return true;
}

bool AutoFeaturesManager::setBrightnessTolerance(std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    if (value < 1 || value > 32) {
        return false;
    }
    brightnessTolerance_ = value;
    return true;
}

bool AutoFeaturesManager::setBrightnessPercentile(double value)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    // The negated form also refuses NaN, which would fail a plain test for values out of range.
    if (!(value >= 0.0 && value <= 100.0)) {
        return false;
    }
    brightnessPercentile_ = value;
    return true;
}

bool AutoFeaturesManager::setSkipFrames(std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    if (value < 1 || value > 10) {
        return false;
    }
    skipFrames_ = value;
    return true;
}

std::uint8_t AutoFeaturesManager::brightnessTarget() const
{
    return brightnessTarget_;
}

std::uint8_t AutoFeaturesManager::brightnessTolerance() const
{
    return brightnessTolerance_;
}

double AutoFeaturesManager::brightnessPercentile() const
{
    return brightnessPercentile_;
}

std::uint8_t AutoFeaturesManager::skipFrames() const
{
    return skipFrames_;
}

int AutoFeaturesManager::gainKind() const
{
    return gainKind_;
}

int AutoFeaturesManager::whiteBalanceKind() const
{
    return whiteBalanceKind_;
}

std::uint8_t AutoFeaturesManager::lastBrightness() const
{
    return lastBrightness_;
}

bool AutoFeaturesManager::channelMeans(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const
{
    if (whiteBalanceKind_ == Uninitialised) {
        return false;
    }
    red = meanRed_;
    green = meanGreen_;
    blue = meanBlue_;
    return true;
}

void AutoFeaturesManager::brightnessRegion(std::uint64_t& x, std::uint64_t& y, std::uint64_t& width,
                                           std::uint64_t& height) const
{
    const Region r = region(false);
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

bool AutoFeaturesManager::whiteBalanceRegion(std::uint64_t& x, std::uint64_t& y, std::uint64_t& width,
                                             std::uint64_t& height) const
{
    if (whiteBalanceKind_ == Uninitialised) {
        return false;
    }
    const Region r = region(true);
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
    return true;
}

// Checks against the camera's current width and height. The start is compared before it is
// subtracted, so nothing wraps: at width 640, a region from 600 with width 100 fails because only
// 40 remain. Unreadable nodes count as not fitting.
bool AutoFeaturesManager::regionFits(const Region& r)
{
    if (!nodeMap_) {
        return false;
    }
    try {
        const auto width = static_cast<std::uint64_t>(nodeMap_->LookupNode<IntegerNode>("Width")->Value());
        const auto height = static_cast<std::uint64_t>(nodeMap_->LookupNode<IntegerNode>("Height")->Value());
        return !(width < r.x || width - r.x < r.width || height < r.y || height - r.y < r.height);
    } catch (const std::exception&) {
        return false;
    }
}

bool AutoFeaturesManager::setBrightnessRegion(std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                              std::uint64_t height)
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    const Region r{x, y, width, height};
    if (!regionFits(r)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(regionMutex_);
    brightnessRegion_ = r;
    return true;
}

bool AutoFeaturesManager::setWhiteBalanceRegion(std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                                std::uint64_t height)
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    const Region r{x, y, width, height};
    if (whiteBalanceKind_ == Uninitialised || !regionFits(r)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(regionMutex_);
    whiteBalanceRegion_ = r;
    return true;
}

// stateLock_ is recursive because processImage calls this while holding it. Before the first step
// the future is not valid, which counts as idle; the zero wait only asks for the status and does
// not block.
bool AutoFeaturesManager::isBusy() const
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    return step_.valid() && step_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// A step that is under way converts through converter_, so it is waited out before the
// replacement.
void AutoFeaturesManager::recreateConverter()
{
    waitForStep();
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    converter_ = std::make_unique<kestrel::ipl::ImageConverter>();
}
