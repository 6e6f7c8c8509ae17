/*
 * Keeps a gamma value behind a C handle and applies it to images in place. Setting the value only
 * stores it; the lookup curve is built by the first application that needs it and cached per
 * sample depth under a mutex. An application checks both handles and the format, gets its curve
 * from CurrentCurve and hands the pixels to ApplyCurve. At a gamma of 1 there is no curve and the
 * pixels stay untouched.
 */
#include <atomic>
#include <memory>
#include <mutex>

#include "Curve.h"
#include "Samples.h"

namespace kestrel_ipl {
namespace {

constexpr float kGammaMin = 0.1f;
constexpr float kGammaMax = 4.0f;

}  // namespace
}  // namespace kestrel_ipl

struct KESTREL_IPL_GAMMA_CORRECTOR_T {
    static constexpr std::uint32_t kMagic = 0x47414d31u;
    std::uint32_t magic = kMagic;
    // Atomic, so that it can be set while another thread applies it; the mutex below guards only
    // the curves.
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
    // Every depth other than 8 and 10 lands in slot 2, and the check below compares only the
    // gamma, so a further depth would need a slot of its own.
    const int slot = bits == 8 ? 0 : bits == 10 ? 1 : 2;
    // Held while the curve is built too, so that threads wanting the same new curve build it once.
    std::lock_guard<std::mutex> lock(corrector.curvesMutex);
    std::shared_ptr<const Curve>& cached = corrector.curves[slot];
    if (!cached || cached->gamma != gamma) {
        cached = MakeCurve(gamma, bits);
    }
    // The caller gets its own reference, which keeps the curve alive if another thread replaces
    // the slot meanwhile.
    return cached;
}

// Checks the handle even when the value is a constant, so the limits cannot be read through an
// invalid corrector.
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

KESTREL_IPL_RETURN_CODE CurrentCurve(KESTREL_IPL_GAMMA_CORRECTOR corrector, const FormatInfo& format,
                                     std::shared_ptr<const Curve>& curve)
{
    if (!IsValid(corrector)) {
        return InvalidHandle("gamma corrector");
    }
    // One read per application: a concurrent SetGamma affects the next frame.
    const float gamma = corrector->gamma.load();
    // The null curve tells the caller that there is nothing to do. This exit comes before the
    // format check, so a packed format succeeds here at a gamma of 1.
    if (gamma == 1.0f) {
        curve.reset();
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (!IsUnpacked(format)) {
        return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                    "Gamma correction needs an unpacked format, not " + HexCode(format.code) + ".");
    }
    curve = CurveFor(*corrector, gamma, format.bits);
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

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
    // ReadValue checks the handle as well, but its argument already reads through the corrector,
    // so the check has to come first here.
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
    // The cached curves stay as they are; CurveFor replaces each one when it next finds a
    // different gamma.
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
        // Checked before the curve is asked for, so that a packed image is refused at every gamma,
        // 1 included.
        if (!IsUnpacked(*format)) {
            return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "Gamma correction needs an unpacked format, not " + HexCode(format->code) + ".");
        }
        std::shared_ptr<const Curve> curve;
        // Leaves with the error, or with success and an unchanged image when the curve is null.
        if ((rc = CurrentCurve(corrector, *format, curve)) != KESTREL_IPL_RETURN_CODE_SUCCESS || !curve) {
            return rc;
        }
        // The count is in samples, not bytes: 640 x 480 pixels of three channels make 921600,
        // whether bytes or words.
        ApplyCurve(*curve, *format, image->data, image->data, image->width * image->height * format->channels);
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

}  // extern "C"
