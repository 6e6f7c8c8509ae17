// The exported GenTL functions of the simulated producer: the library and its ports.
#include "GenTLEntry.h"

using namespace lysim;
using namespace lysim::entry;

extern "C" {

// Passes false for needsInit because this is the call that sets the flag; with true it could not
// succeed the first time. A second call without GCCloseLib in between gets GC_ERR_RESOURCE_IN_USE
// and leaves the running library as it is.
GC_API GCInitLib(void)
{
    return Run("GCInitLib", false, []() -> GC_ERROR {
        if (g_initialized)
            return Fail(GC_ERR_RESOURCE_IN_USE, "The producer is already initialised");
        g_initialized = true;
        return GC_ERR_SUCCESS;
    });
}

// Deletes the system object before clearing the flag, both under the lock that Run holds. Closing
// with no open system works too, as CloseSystem then deletes a null pointer. Afterwards GCInitLib
// can start the library again.
GC_API GCCloseLib(void)
{
    return Run("GCCloseLib", true, []() -> GC_ERROR {
        CloseSystem();
        g_initialized = false;
        return GC_ERR_SUCCESS;
    });
}

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Needs an initialised library but no open system, since SystemInfo answers from constants and
    // the producer's path.
    return Run("GCGetInfo", true, [&]() -> GC_ERROR { return SystemInfo(iInfoCmd, piType, pBuffer, piSize); });
}

// Does not go through Run, whose own failure paths would overwrite the very error to be read. So
// it also answers before GCInitLib, and a failure injected under its name has no effect. It
// reports the last failure of the calling thread, which stays until that thread fails again; a
// successful call in between does not reset it.
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    // Run normally takes the lock and counts the call, so both are done by hand here; callCounts
    // is shared between threads.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    TheWorld().callCounts["GCGetLastError"] += 1;
    // Returned plainly instead of through Fail, so that a bad argument here does not replace the
    // stored error.
    if (BadPointer(piErrorCode) || BadPointer(piSize))
        return GC_ERR_INVALID_PARAMETER;
    *piErrorCode = t_lastError.code;
    const std::string& text = t_lastError.text;
    // A null text pointer asks for the size, terminator included: "No Error" has 8 characters and
    // reports 9. The error code has already been written by then.
    if (sErrText == nullptr) {
        *piSize = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    // The needed size goes back to the caller and the stored error stays, so the call can be
    // repeated with a larger buffer. Nothing is copied in part.
    if (*piSize < text.size() + 1) {
        *piSize = text.size() + 1;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(sErrText, text.c_str(), text.size() + 1);
    *piSize = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// --- Ports -----------------------------------------------------------------------

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    // The wait must come before Run. It gives up one level of the recursive mutex, so inside Run
    // the outer level would stay locked and no other thread could get in to release the port.
    WaitWhilePortHeld(hPort);
    return Run("GCReadPort", true, [&]() -> GC_ERROR {
        // The handle is looked up after the wait and under the lock, because the port may have
        // been closed while the call was held back.
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pBuffer) || BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer or size");
        // The port reports a bare status. The common failures get a text with address and length
        // here; without it Run would only store the function name and the name of the code.
        const GC_ERROR status = port->Read(iAddress, pBuffer, *piSize);
        if (status == GC_ERR_INVALID_ADDRESS)
            return Fail(status, "No register at " + Hex(iAddress) + " (" + std::to_string(*piSize) + " bytes)");
        if (status == GC_ERR_IO)
            return Fail(status, "The device does not answer");
        // Success and the remaining codes go back unchanged; for a failure without a text Run adds
        // a general one.
        return status;
    });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    // Waits outside Run for the same reason as in GCReadPort: the lock must be fully released
    // while the port is held.
    WaitWhilePortHeld(hPort);
    return Run("GCWritePort", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(pBuffer) || BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No buffer or size");
        // Same pattern as the read, with two more outcomes that only a write reports here: a
        // refused access and a value out of range.
        const GC_ERROR status = port->Write(iAddress, pBuffer, *piSize);
        if (status == GC_ERR_INVALID_ADDRESS)
            return Fail(status, "No register at " + Hex(iAddress) + " (" + std::to_string(*piSize) + " bytes)");
        if (status == GC_ERR_IO)
            return Fail(status, "The device does not answer");
        if (status == GC_ERR_ACCESS_DENIED)
            return Fail(status, "Write to " + Hex(iAddress) + " refused");
        if (status == GC_ERR_INVALID_VALUE)
            return Fail(status, "Value written to " + Hex(iAddress) + " is out of range");
        return status;
    });
}

// RunStacked does the waiting, the locking and the handle check; the lambda only says what one
// entry does. Entries run in array order, and the first failure ends the stack.
GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    return RunStacked(
        "GCReadPortStacked", hPort, pEntries, piNumEntries,
        [](PortObject& port, PORT_REGISTER_STACK_ENTRY& e) { return port.Read(e.Address, e.pBuffer, e.Size); });
}

// Writes done before a failing entry stay in effect, as nothing rolls them back. The returned
// count tells the caller how far the stack got.
GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    return RunStacked(
        "GCWritePortStacked", hPort, pEntries, piNumEntries,
        [](PortObject& port, PORT_REGISTER_STACK_ENTRY& e) { return port.Write(e.Address, e.pBuffer, e.Size); });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return Run("GCGetPortURL", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(piSize))
            return Fail(GC_ERR_INVALID_PARAMETER, "No size");
        // Only the first URL is given here; the others are reached by index through
        // GCGetPortURLInfo.
        const auto urls = port->Urls();
        // Must precede front(), which is undefined on an empty list.
        if (urls.empty())
            return Fail(GC_ERR_NOT_AVAILABLE, "The port has no description file");
        return PutText(urls.front().url, sURL, piSize);
    });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Run("GCGetPortInfo", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        // There is no pointer check before the switch because PutString and PutValue test piType
        // and piSize themselves; a null pBuffer is a valid size query.
        switch (iInfoCmd) {
            case PORT_INFO_ID:
                return PutString(port->PortId(), piType, pBuffer, piSize);
            case PORT_INFO_VENDOR:
                return PutString(port->Vendor(), piType, pBuffer, piSize);
            case PORT_INFO_MODEL:
                return PutString(port->Model(), piType, pBuffer, piSize);
            case PORT_INFO_TLTYPE:
                return PutString(port->TLType(), piType, pBuffer, piSize);
            case PORT_INFO_MODULE:
                return PutString(port->ModuleName(), piType, pBuffer, piSize);
            case PORT_INFO_LITTLE_ENDIAN:
                // Both byte order answers come from BigEndian(), so exactly one of them is true.
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, !port->BigEndian(), piType, pBuffer, piSize);
            case PORT_INFO_BIG_ENDIAN:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->BigEndian(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_READ:
                // The access answers follow the state at the time of the query. An unreachable
                // port gives false for read and write and true for not available; a reachable one
                // that is not writable gives true for read only.
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->Reachable(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_WRITE:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, port->Reachable() && port->Writable(), piType, pBuffer,
                                         piSize);
            case PORT_INFO_ACCESS_NA:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, !port->Reachable(), piType, pBuffer, piSize);
            case PORT_INFO_ACCESS_NI:
                return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, false, piType, pBuffer, piSize);
            case PORT_INFO_VERSION:
                return PutString("1.0.0", piType, pBuffer, piSize);
            case PORT_INFO_PORTNAME:
                return PutString(port->PortName(), piType, pBuffer, piSize);
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown port info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    // A port without a description file succeeds with a count of 0, whereas GCGetPortURL fails for
    // it.
    return Run("GCGetNumPortURLs", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        if (BadPointer(piNumURLs))
            return Fail(GC_ERR_INVALID_PARAMETER, "No count");
        *piNumURLs = static_cast<uint32_t>(port->Urls().size());
        return GC_ERR_SUCCESS;
    });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize)
{
    return Run("GCGetPortURLInfo", true, [&]() -> GC_ERROR {
        PortObject* port = PortObject::AnyPort(hPort);
        if (!port)
            return BadHandle("port");
        // A local copy of the list; u below refers into it and stays valid until the answer has
        // been copied out.
        const auto urls = port->Urls();
        // Indices start at 0, so with one URL only index 0 passes, and with an empty list every
        // index is refused.
        if (iURLIndex >= urls.size())
            return Fail(GC_ERR_INVALID_INDEX, "No URL " + std::to_string(iURLIndex));
        const UrlInfo& u = urls[iURLIndex];
        switch (iInfoCmd) {
            case URL_INFO_URL:
                return PutString(u.url, piType, pBuffer, piSize);
            case URL_INFO_SCHEMA_VER_MAJOR:
                // Schema version 1.1 and file version 1.0.0 are fixed and the same for each URL of
                // each port.
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_SCHEMA_VER_MINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_MAJOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_MINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
            case URL_INFO_FILE_VER_SUBMINOR:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
            case URL_INFO_FILE_REGISTER_ADDRESS:
                // With the local scheme the file lies in the port's own registers, so address and
                // size are what a consumer needs to fetch it with GCReadPort.
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.address, piType, pBuffer, piSize);
            case URL_INFO_FILE_SIZE:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.size, piType, pBuffer, piSize);
            case URL_INFO_SCHEME:
                return PutValue<int32_t>(INFO_DATATYPE_INT32, URL_SCHEME_LOCAL, piType, pBuffer, piSize);
            case URL_INFO_FILENAME:
                return PutString(u.fileName, piType, pBuffer, piSize);
            case URL_INFO_FILE_SHA1_HASH:
                // A known command without an answer gives GC_ERR_NOT_AVAILABLE, which keeps it
                // apart from the unknown commands below.
                return Fail(GC_ERR_NOT_AVAILABLE, "No hash for the description file");
            default:
                return Fail(GC_ERR_NOT_IMPLEMENTED, "Unknown URL info command " + std::to_string(iInfoCmd));
        }
    });
}

}  // extern "C"
