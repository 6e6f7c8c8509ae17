#pragma once

#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

// Gamma correction in place. The value lives in the library: it may be set while other
// threads apply the corrector, and each application uses the value current at its start.
class GammaCorrector {
public:
    GammaCorrector();
    ~GammaCorrector();
    GammaCorrector(const GammaCorrector&) = delete;
    GammaCorrector& operator=(const GammaCorrector&) = delete;

    float Gamma() const;
    float GammaMin() const;
    float GammaMax() const;
    // Values the library refuses throw; the previous value then stays.
    void SetGamma(float value);
    void ApplyInPlace(Image& image) const;

    KESTREL_IPL_GAMMA_CORRECTOR Handle() const noexcept { return handle_; }

private:
    KESTREL_IPL_GAMMA_CORRECTOR handle_ = nullptr;
};

}  // namespace kestrel::ipl
