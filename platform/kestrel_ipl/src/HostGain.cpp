// The library makes no host-gain objects, so no handle can be valid here.
#include "Internal.h"

namespace {

// The one result shared by the entry points below: the text becomes the calling thread's last
// error and the code goes back to the caller. Neither the handle nor the float pointer reaches
// this function, so null arguments get the same answer as any others.
KESTREL_IPL_RETURN_CODE NoHostGain()
{
    return kestrel_ipl::Fail(KESTREL_IPL_RETURN_CODE_INVALID_HANDLE, "This library provides no host-gain objects.");
}

}  // namespace

extern "C" {

// The float is left as the caller had it, here and in the other getters, so the return code has to
// be tested before the value is used.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetMasterGainMin(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetMasterGainMax(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGainMin(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGainMax(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGainMin(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGainMax(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGainMin(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGainMax(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGain(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGain(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGain(KESTREL_IPL_HOST_GAIN, float*)
{
    return NoHostGain();
}

// The setters fail before looking at the gain, so a null pointer is reported as an invalid handle
// too.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetRedGain(KESTREL_IPL_HOST_GAIN, const float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetGreenGain(KESTREL_IPL_HOST_GAIN, const float*)
{
    return NoHostGain();
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetBlueGain(KESTREL_IPL_HOST_GAIN, const float*)
{
    return NoHostGain();
}

}  // extern "C"
