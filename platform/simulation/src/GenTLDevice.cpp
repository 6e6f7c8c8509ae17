// The exported GenTL functions of the simulated producer: device modules.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// --- Device -------------------------------------------------------------------------

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    // The handle written here is a port handle for the remote device, to be used with the
    // GCReadPort family. The output is written only after both checks have passed, so a failed
    // call leaves the caller's variable alone.
    return Run("DevGetPort", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(phRemoteDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phRemoteDevice = d->Remote();
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    return Run("DevGetNumDataStreams", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(piNumDataStreams))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumDataStreams = d->NumStreams();
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
    return Run("DevGetDataStreamID", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        // StreamIdOf gets only the index and knows nothing of the device, so the range is checked
        // here. With one stream only index 0 passes.
        if (iIndex >= d->NumStreams())
            return Fail(GC_ERR_INVALID_INDEX, "No data stream " + std::to_string(iIndex));
        return PutText(StreamIdOf(iIndex), sDataStreamID, piSize);
    });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
    return Run("DevOpenDataStream", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(sDataStreamID) || BadPointer(phDataStream))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        // Tested before the ID is looked at, so an unreachable device gives GC_ERR_IO even for an
        // unknown stream ID.
        if (!d->Reachable())
            return Fail(GC_ERR_IO, "The device does not answer");
        // The result goes into a local first, and the caller's handle is written only on success.
        StreamObj* out = nullptr;
        const GC_ERROR status = d->OpenStream(sDataStreamID, &out);
        if (status == GC_ERR_SUCCESS)
            *phDataStream = out;
        // A failure that OpenStream returns without a text gets one from Run, built from the
        // function name and the code.
        return status;
    });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("DevGetInfo", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        // Passes on the simulated device behind the handle. Reachability is not tested here, so
        // the information can still be asked for when the device does not answer.
        return DeviceInfo(d->Dev(), iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API DevClose(DEV_HANDLE hDevice)
{
    return Run("DevClose", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        // The parent interface does the closing. d is not used after this call, and the handle
        // must not be either.
        d->Parent()->CloseDevice(d);
        return GC_ERR_SUCCESS;
    });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
    // Hands out the existing parent object as a handle, without opening anything.
    return Run("DevGetParentIF", true, [&]() -> GC_ERROR {
        DeviceObj* d = Dev(hDevice);
        if (!d)
            return BadHandle("device");
        if (BadPointer(phIface))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phIface = d->Parent();
        return GC_ERR_SUCCESS;
    });
}

}  // extern "C"
