// The exported GenTL functions of the simulated producer: the system module.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// --- System -----------------------------------------------------------------------

GC_API TLOpen(TL_HANDLE* phTL)
{
    return Run("TLOpen", true, [&]() -> GC_ERROR {
        if (BadPointer(phTL))
            return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer");
        // One system object can be open at a time. While g_system is set, a second TLOpen returns
        // GC_ERR_RESOURCE_IN_USE and leaves *phTL untouched.
        if (g_system)
            return Fail(GC_ERR_RESOURCE_IN_USE, "The system module is already open");
        // The constructor already takes a snapshot of the interfaces, so a consumer can enumerate
        // them without calling TLUpdateInterfaceList first.
        g_system = new SystemObj();
        *phTL = g_system;
        return GC_ERR_SUCCESS;
    });
}

GC_API TLClose(TL_HANDLE hTL)
{
    return Run("TLClose", true, [&]() -> GC_ERROR {
        if (!Sys(hTL))
            return BadHandle("system");
        CloseSystem();
        return GC_ERR_SUCCESS;
    });
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("TLGetInfo", true, [&]() -> GC_ERROR {
        if (!Sys(hTL))
            return BadHandle("system");
        return SystemInfo(iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return Run("TLGetNumInterfaces", true, [&]() -> GC_ERROR {
        // The count comes from the last snapshot, not from the world as it is now. It therefore
        // stays consistent with the indices TLGetInterfaceID accepts until the next update.
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(piNumIfaces))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumIfaces = static_cast<uint32_t>(s->Listed().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    return Run("TLGetInterfaceID", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        // Valid indices run from 0 to size - 1: with two interfaces, index 2 is refused. The test
        // has to come before the lookup below, because operator[] does not check its index.
        if (iIndex >= s->Listed().size())
            return Fail(GC_ERR_INVALID_INDEX, "No interface " + std::to_string(iIndex));
        return PutText(s->Listed()[iIndex]->id, sID, piSize);
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize)
{
    return Run("TLGetInterfaceInfo", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(sIfaceID))
            return Fail(GC_ERR_INVALID_PARAMETER, "No interface ID");
        // The search covers the snapshot, so an interface that appeared after the last update is
        // unknown here until the list is updated.
        auto i = s->ListedById(sIfaceID);
        if (!i)
            return Fail(GC_ERR_INVALID_ID, std::string("Unknown interface ") + sIfaceID);
        return InterfaceInfo(*i, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    return Run("TLOpenInterface", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        if (BadPointer(sIfaceID) || BadPointer(phIface))
            return Fail(GC_ERR_INVALID_PARAMETER, "No ID or handle pointer");
        InterfaceObj* out = nullptr;
        const GC_ERROR status = s->OpenInterface(sIfaceID, &out);
        // The handle is written only on success, so a failed open leaves the caller's variable as
        // it was. The system object keeps ownership of the interface, and the handle is a plain
        // pointer to it.
        if (status == GC_ERR_SUCCESS)
            *phIface = out;
        return status;
    });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t)
{
    return Run("TLUpdateInterfaceList", true, [&]() -> GC_ERROR {
        SystemObj* s = Sys(hTL);
        if (!s)
            return BadHandle("system");
        bool changed = false;
        // A local flag receives the result because pbChanged is optional. The time-out parameter
        // has no name since the update runs to its end without waiting.
        const GC_ERROR status = s->UpdateList(&changed);
        if (pbChanged)
            *pbChanged = changed;
        return status;
    });
}

}  // extern "C"
