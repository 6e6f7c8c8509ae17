#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <climits>

#include <opencv2/core.hpp>

#include "Samples.h"

namespace kestrel_ipl {
namespace {

constexpr float kGammaMin = 0.1f;
constexpr float kGammaMax = 4.0f;

struct Curve {
    float gamma;
    std::vector<std::uint16_t> table;  // one entry per input value 0..max
    std::vector<std::uint8_t> bytes;   // the same for 8 bits, in the form cv::LUT takes
};

}  // namespace
}  // namespace kestrel_ipl

struct KESTREL_IPL_GAMMA_CORRECTOR_T {
    static constexpr std::uint32_t kMagic = 0x47414d31u;
    std::uint32_t magic = kMagic;
    std::atomic<float> gamma{1.0f};
    // Curves for 8, 10 and 12 bits, rebuilt when the value they were made for is stale.
    std::mutex curvesMutex;
    std::shared_ptr<const kestrel_ipl::Curve> curves[3];
};

namespace kestrel_ipl {

static bool IsValid(const KESTREL_IPL_GAMMA_CORRECTOR_T* corrector)
{
    return corrector && corrector->magic == KESTREL_IPL_GAMMA_CORRECTOR_T::kMagic;
}

namespace {

std::shared_ptr<const Curve> CurveFor(KESTREL_IPL_GAMMA_CORRECTOR_T& corrector, float gamma, std::uint32_t bits)
{
    const int slot = bits == 8 ? 0 : bits == 10 ? 1 : 2;
    std::lock_guard<std::mutex> lock(corrector.curvesMutex);
    std::shared_ptr<const Curve>& cached = corrector.curves[slot];
    if (!cached || cached->gamma != gamma) {
        auto curve = std::make_shared<Curve>();
        curve->gamma = gamma;
        const std::uint32_t maxValue = (1u << bits) - 1u;
        curve->table.resize(maxValue + 1);
        const double exponent = 1.0 / static_cast<double>(gamma);
        for (std::uint32_t v = 0; v <= maxValue; ++v) {
            const double normalised = static_cast<double>(v) / maxValue;
            curve->table[v] = static_cast<std::uint16_t>(std::lround(maxValue * std::pow(normalised, exponent)));
        }
        if (bits == 8) {
            curve->bytes.assign(curve->table.begin(), curve->table.end());
        }
        cached = std::move(curve);
    }
    return cached;
}

// Samples go through memcpy because images over camera memory need not be aligned.
template <typename T>
void ApplyCurve(std::uint8_t* data, std::uint64_t pixels, std::uint32_t channels, std::uint32_t colourChannels,
                const std::uint16_t* table, std::uint32_t maxValue)
{
    const auto apply = [&](std::uint8_t* at) {
        T v;
        std::memcpy(&v, at, sizeof v);
        const std::uint32_t index = v > maxValue ? maxValue : v;
        v = static_cast<T>(table[index]);
        std::memcpy(at, &v, sizeof v);
    };
    if (channels == colourChannels) {
        const std::uint64_t count = pixels * channels;
        for (std::uint64_t i = 0; i < count; ++i) {
            apply(data + i * sizeof(T));
        }
        return;
    }
    for (std::uint64_t p = 0; p < pixels; ++p, data += channels * sizeof(T)) {
        for (std::uint32_t c = 0; c < colourChannels; ++c) {
            apply(data + c * sizeof(T));
        }
    }
}

KESTREL_IPL_RETURN_CODE ReadValue(KESTREL_IPL_GAMMA_CORRECTOR corrector, float* out, float value)
{
    if (!IsValid(corrector)) {
        return InvalidHandle("gamma corrector");
    }
    if (!out) {
        return NullArgument("gamma");
    }
    *out = value;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // namespace
}  // namespace kestrel_ipl

using namespace kestrel_ipl;

extern "C" {

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_Construct(KESTREL_IPL_GAMMA_CORRECTOR* corrector)
{
    return Guarded([&] {
        if (!corrector) {
            return NullArgument("gamma corrector");
        }
        LimitOpenCvThreads();
        *corrector = new KESTREL_IPL_GAMMA_CORRECTOR_T;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_Destruct(KESTREL_IPL_GAMMA_CORRECTOR corrector)
{
    if (!corrector) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (!kestrel_ipl::IsValid(corrector)) {
        return InvalidHandle("gamma corrector");
    }
    corrector->magic = 0;
    delete corrector;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGamma(KESTREL_IPL_GAMMA_CORRECTOR corrector, float* gamma)
{
    if (!kestrel_ipl::IsValid(corrector)) {
        return InvalidHandle("gamma corrector");
    }
    return ReadValue(corrector, gamma, corrector->gamma.load());
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGammaMin(KESTREL_IPL_GAMMA_CORRECTOR corrector, float* gamma)
{
    return ReadValue(corrector, gamma, kGammaMin);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGammaMax(KESTREL_IPL_GAMMA_CORRECTOR corrector, float* gamma)
{
    return ReadValue(corrector, gamma, kGammaMax);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_SetGamma(KESTREL_IPL_GAMMA_CORRECTOR corrector, const float* gamma)
{
    if (!kestrel_ipl::IsValid(corrector)) {
        return InvalidHandle("gamma corrector");
    }
    if (!gamma) {
        return NullArgument("gamma");
    }
    const float value = *gamma;
    // The negated comparison also refuses NaN.
    if (!(value >= kGammaMin && value <= kGammaMax)) {
        return Fail(KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE, "The gamma value " + std::to_string(value) +
                                                              " lies outside " + std::to_string(kGammaMin) + " .. " +
                                                              std::to_string(kGammaMax) + ".");
    }
    corrector->gamma.store(value);
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_ApplyInPlace(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                KESTREL_IPL_IMAGE image)
{
    return Guarded([&] {
        if (!kestrel_ipl::IsValid(corrector)) {
            return InvalidHandle("gamma corrector");
        }
        if (!kestrel_ipl::IsValid(image)) {
            return InvalidHandle("image");
        }
        KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
        const FormatInfo* format = ImageFormat(image, rc);
        if (!format) {
            return rc;
        }
        if (!IsUnpacked(*format)) {
            return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "Gamma correction needs an unpacked format, not " + HexCode(format->code) + ".");
        }
        // One read per application: a concurrent SetGamma affects the next frame.
        const float gamma = corrector->gamma.load();
        if (gamma == 1.0f) {
            return KESTREL_IPL_RETURN_CODE_SUCCESS;
        }
        const std::shared_ptr<const Curve> curve = CurveFor(*corrector, gamma, format->bits);
        const std::uint64_t pixels = image->width * image->height;
        const std::uint32_t colourChannels = HasAlpha(*format) ? 3u : format->channels;
        if (format->layout == Layout::U8 && colourChannels == format->channels && pixels > 0 &&
            pixels * format->channels <= static_cast<std::uint64_t>(INT_MAX)) {
            cv::Mat samples(1, static_cast<int>(pixels * format->channels), CV_8UC1, image->data);
            const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(curve->bytes.data()));
            cv::LUT(samples, table, samples);
        } else if (format->layout == Layout::U8) {
            ApplyCurve<std::uint8_t>(image->data, pixels, format->channels, colourChannels, curve->table.data(),
                                     MaxValue(*format));
        } else {
            ApplyCurve<std::uint16_t>(image->data, pixels, format->channels, colourChannels, curve->table.data(),
                                      MaxValue(*format));
        }
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

}  // extern "C"
