// The exported GenTL functions of the simulated producer: interface modules.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// --- Interface --------------------------------------------------------------------

GC_API IFClose(IF_HANDLE hIface)
{
    return Run("IFClose", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        // The parent system does the closing, so `i` and the handle must not be used after this
        // call.
        i->Parent()->CloseInterface(i);
        return GC_ERR_SUCCESS;
    });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("IFGetInfo", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        return InterfaceInfo(i->Iface(), iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return Run("IFGetNumDevices", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        // The count is taken from the same list that IFGetDeviceID indexes, so with 2 devices the
        // indexes 0 and 1 are valid. A list update between the two calls can change both the count
        // and the order, so a consumer should read them again after it.
        if (BadPointer(piNumDevices))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumDevices = static_cast<uint32_t>(i->Listed().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    return Run("IFGetDeviceID", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        // The index is unsigned, so one comparison covers the range, and an empty list refuses any
        // index. It has to come before the subscript below, which makes no check that could be
        // reported.
        if (iIndex >= i->Listed().size())
            return Fail(GC_ERR_INVALID_INDEX, "No device " + std::to_string(iIndex));
        return PutText(i->Listed()[iIndex]->id, sIDeviceID, piSize);
    });
}

// The timeout has no name because it is not used: the caller's limit has no effect on how long the
// update takes.
GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t)
{
    return Run("IFUpdateDeviceList", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        // Starts as false, so the caller gets a defined value even if the update fails before
        // setting it. The flag is written whatever the status, and pbChanged may be null.
        bool changed = false;
        const GC_ERROR status = i->UpdateList(&changed);
        if (pbChanged)
            *pbChanged = changed;
        return status;
    });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize)
{
    return Run("IFGetDeviceInfo", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(sDeviceID))
            return Fail(GC_ERR_INVALID_PARAMETER, "No device ID");
        // The search covers the listed devices, so an ID that is not in the list fails here with
        // GC_ERR_INVALID_ID. The result must be tested before it is dereferenced below.
        auto d = i->ListedById(sDeviceID);
        if (!d)
            return Fail(GC_ERR_INVALID_ID, std::string("Unknown device ") + sDeviceID);
        return DeviceInfo(*d, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice)
{
    return Run("IFOpenDevice", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        if (BadPointer(sDeviceID) || BadPointer(phDevice))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        // OpenDevice writes to a local, so the caller's handle changes on success alone. The
        // access flag and the ID go through unchecked, and OpenDevice decides on both.
        DeviceObj* out = nullptr;
        const GC_ERROR status = i->OpenDevice(sDeviceID, iOpenFlag, &out);
        if (status == GC_ERR_SUCCESS)
            *phDevice = out;
        return status;
    });
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
    return Run("IFGetParentTL", true, [&]() -> GC_ERROR {
        InterfaceObj* i = Ifc(hIface);
        if (!i)
            return BadHandle("interface");
        // The handle returned is the existing parent object. Nothing is opened by this call, so
        // there is no extra handle to close.
        if (BadPointer(phSystem))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        *phSystem = i->Parent();
        return GC_ERR_SUCCESS;
    });
}

}  // extern "C"
