#pragma once

#include "kestrel_ipl/kestrel_ipl.h"

namespace kestrel::ipl {

// Host-side gain of the image library. The binding neither creates nor releases such
// objects; it only refers to a handle it is given.
class HostGain {
public:
    explicit HostGain(KESTREL_IPL_HOST_GAIN handle) noexcept : handle_(handle) {}

    float MasterGainMin() const;
    float MasterGainMax() const;
    float RedGainMin() const;
    float RedGainMax() const;
    float GreenGainMin() const;
    float GreenGainMax() const;
    float BlueGainMin() const;
    float BlueGainMax() const;
    float RedGain() const;
    float GreenGain() const;
    float BlueGain() const;
    void SetRedGain(float value);
    void SetGreenGain(float value);
    void SetBlueGain(float value);

private:
    KESTREL_IPL_HOST_GAIN handle_;
};

}  // namespace kestrel::ipl
