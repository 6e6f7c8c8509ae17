// Modules, devices, remote devices, data-stream descriptors, ports and port URLs.
#include "ApiHelpers.h"
#include "Discovery.h"
#include "kestrel/kestrel.h"

using kestrel::lib::DataStreamDescriptorObject;
using kestrel::lib::DeviceObject;
using kestrel::lib::ModuleObject;
using kestrel::lib::Need;
using kestrel::lib::PortObject;
using kestrel::lib::PortUrlObject;
using kestrel::lib::RemoteDeviceObject;
using kestrel::lib::StringOf;
using kestrel::lib::ValueOf;

namespace {

// A port access of size bytes; no data is needed for none.
template <class Access>
KESTREL_RETURN_CODE WithPortBytes(KESTREL_PORT port, const void* data, size_t size, Access&& access)
{
    // WithObject turns the handle into the object, and the data check runs inside its callback.
    // KESTREL_Port_Read and KESTREL_Port_Write both come through here, so the two treat a null
    // buffer alike.
    return kestrel::lib::WithObject<PortObject>(port, [&](const PortObject& object) -> KESTREL_RETURN_CODE {
        // A null data with size 0 passes, while a null data with size 4 ends in INVALID_ARGUMENT
        // and the text "The argument 'data' is a null pointer."
        if (size != 0) {
            if (auto code = kestrel::lib::RequirePointer(data, "data")) {
                return code;
            }
        }
        // Reached for size 0 as well, so the port object itself decides what an empty access does
        // and returns.
        return access(object);
    });
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetPort(KESTREL_MODULE module, KESTREL_PORT* port)
{
    // The static reference is set up once, on the first call, even when several threads arrive
    // together. It has to stay outside the lambda below: in there __func__ would name the lambda's
    // operator() and not the exported function. The same holds for each function that follows.
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The lambda fills the reference it is given and never writes through port itself, which
        // leaves the caller's pointer to ValueOf. That keeps the rule that nothing is written on
        // failure in one place.
        return ValueOf<ModuleObject>(module, port, "port",
                                     [](auto& object, KESTREL_PORT& value) { return object.Port(value); });
    });
}

// ---- Device ---------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_Destruct(KESTREL_DEVICE device)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // Needs no initialized library, unlike the other calls here: a caller may still hold the
    // handle after KESTREL_Library_Close, whose Shutdown has released the handles, and the request
    // then still goes to ReleaseHandle.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(device); });
}

// Follows the two-call protocol for strings: with a null text and a key of 4 characters, *size
// becomes 5, the NUL included. A second call whose *size is only 4 answers BUFFER_TOO_SMALL, and
// one with 5 gets the key.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetKey(KESTREL_DEVICE device, char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<DeviceObject>(device, text, size, [](const DeviceObject& object, std::string& value) {
            // Key() hands back the text with no return code to pass on, so the lambda reports
            // success itself; the Info lookups further down return their own code.
            value = object.Key();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// Two results travel apart: the return code tells whether the query worked, and *status carries
// the number that AccessStatus put into value.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetAccessStatus(KESTREL_DEVICE device, int32_t* status)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DeviceObject>(device, status, "status", [](const DeviceObject& object, int32_t& value) {
            return object.AccessStatus(value);
        });
    });
}

// Defines one exported string getter. Each expansion has its own static call site, and __func__
// gives it the name passed as function. The inner lambda captures nothing, so command has to be a
// constant and not a local variable.
#define KESTREL_LIB_DEVICE_TEXT(function, command)                                                                 \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_DEVICE device, char* text, size_t* size)             \
    {                                                                                                              \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                               \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                                          \
            return StringOf<DeviceObject>(device, text, size, [](const DeviceObject& object, std::string& value) { \
                return object.Info(command, value);                                                                \
            });                                                                                                    \
        });                                                                                                        \
    }
// Each line pairs an exported name with the command handed to Info; KESTREL_Device_GetModelName,
// for one, asks for DEVICE_INFO_MODEL. The spellings differ in places, so the pairing has to be
// checked by hand when a line is added, and it must stand before the #undef.
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetDisplayName, DEVICE_INFO_DISPLAYNAME)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetID, DEVICE_INFO_ID)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetModelName, DEVICE_INFO_MODEL)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetSerialNumber, DEVICE_INFO_SERIAL_NUMBER)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetTLType, DEVICE_INFO_TLTYPE)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetUserDefinedName, DEVICE_INFO_USER_DEFINED_NAME)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetVendorName, DEVICE_INFO_VENDOR)
KESTREL_LIB_DEVICE_TEXT(KESTREL_Device_GetVersion, DEVICE_INFO_VERSION)
#undef KESTREL_LIB_DEVICE_TEXT

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetNumDataStreams(KESTREL_DEVICE device, uint64_t* count)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Device handle and out-pointer are left to ValueOf; the lambda sees just the resolved
        // object and the slot for the number, and passes on the code of NumDataStreams.
        return ValueOf<DeviceObject>(device, count, "count", [](const DeviceObject& object, uint64_t& value) {
            return object.NumDataStreams(value);
        });
    });
}

// The index is not checked here. It goes to DataStream as given, and the code from there is what
// the caller gets for an index out of range.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetDataStream(KESTREL_DEVICE device, uint64_t index,
                                                                      KESTREL_DATA_STREAM_DESCRIPTOR* stream)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Captures by reference to reach index, which the getters without an index have no need
        // of. The type of value follows from stream.
        return ValueOf<DeviceObject>(device, stream, "stream", [&](DeviceObject& object, auto& value) {
            return object.DataStream(index, value);
        });
    });
}

// First step from a device to register access: the remote handle goes through
// KESTREL_RemoteDevice_ToModule, the module through KESTREL_Module_GetPort, and the port then
// takes KESTREL_Port_Read and KESTREL_Port_Write.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetRemoteDevice(KESTREL_DEVICE device,
                                                                        KESTREL_REMOTE_DEVICE* remote)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DeviceObject>(device, remote, "remote",
                                     [](DeviceObject& object, auto& value) { return object.RemoteDevice(value); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_ToModule(KESTREL_DEVICE device, KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // The source object type is spelled out, while the target follows from the type of module. A
    // null module is not caught here but handed on to CastTo.
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<DeviceObject>(device, module); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_ToEventSupportingModule(KESTREL_DEVICE device,
                                                                                KESTREL_EVENT_SUPPORTING_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // The same expression as in KESTREL_Device_ToModule; the different pointer type of module
    // alone selects the other target.
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<DeviceObject>(device, module); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RemoteDevice_ToModule(KESTREL_REMOTE_DEVICE remote,
                                                                       KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // RemoteDeviceObject has to match the kind of handle passed in; naming DeviceObject here would
    // ask for the wrong object behind remote.
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<RemoteDeviceObject>(remote, module); });
}

// ---- Data-stream descriptor -----------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStreamDescriptor_GetKey(KESTREL_DATA_STREAM_DESCRIPTOR descriptor,
                                                                             char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<DataStreamDescriptorObject>(descriptor, text, size,
                                                    [](const DataStreamDescriptorObject& object, std::string& value) {
                                                        // Copied into the string owned by the caller of the
                                                        // lambda, as for the device key, with no code to
                                                        // forward.
                                                        value = object.Key();
                                                        return KESTREL_RETURN_CODE_SUCCESS;
                                                    });
    });
}

// Gives a KESTREL_MODULE_DESCRIPTOR, which is a separate handle type from the KESTREL_MODULE that
// devices and remote devices convert to.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStreamDescriptor_ToModuleDescriptor(
    KESTREL_DATA_STREAM_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::CastTo<DataStreamDescriptorObject>(descriptor, module);
    });
}

// ---- Port and port URL ----------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_GetNumURLs(KESTREL_PORT port, uint64_t* count)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // NumUrls can fail, so its code is returned as it is and the count travels through value.
        return ValueOf<PortObject>(port, count, "count",
                                   [](const PortObject& object, uint64_t& value) { return object.NumUrls(value); });
    });
}

// As with data streams, the range of index is left to the object: Url receives it unchanged and
// its code is returned.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_GetURL(KESTREL_PORT port, uint64_t index, KESTREL_PORT_URL* url)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<PortObject>(
            port, url, "url", [&](PortObject& object, KESTREL_PORT_URL& value) { return object.Url(index, value); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_Read(KESTREL_PORT port, uint64_t address, void* data, size_t size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // WithPortBytes takes data as const because it only tests the pointer; the lambda captures
        // the original writable pointer for Read. As size is passed by value, the return code is
        // the only report on the transfer, and no byte count comes back.
        return WithPortBytes(port, data, size,
                             [&](const PortObject& object) { return object.Read(address, data, size); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_Write(KESTREL_PORT port, uint64_t address, const void* data,
                                                            size_t size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Write gets the caller's address and size unchanged; no alignment or splitting is done at
        // this level, so that is up to the port object.
        return WithPortBytes(port, data, size,
                             [&](const PortObject& object) { return object.Write(address, data, size); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileName(KESTREL_PORT_URL url, char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Uses the two-call string protocol, so size is in and out here: the room in text on
        // entry, the bytes needed including the NUL on success.
        return StringOf<PortUrlObject>(
            url, text, size, [](const PortUrlObject& object, std::string& value) { return object.FileName(value); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileRegisterAddress(KESTREL_PORT_URL url, uint64_t* address)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The address is a plain 64-bit number written in one call, with no size query before it.
        return ValueOf<PortUrlObject>(url, address, "address", [](const PortUrlObject& object, uint64_t& value) {
            return object.FileRegisterAddress(value);
        });
    });
}

// Here size is the result itself and not a buffer length as in KESTREL_PortURL_GetFileName: its
// value on entry has no meaning, and it is 64 bits wide whatever size_t is on the platform.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileSize(KESTREL_PORT_URL url, uint64_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<PortUrlObject>(
            url, size, "size", [](const PortUrlObject& object, uint64_t& value) { return object.FileSize(value); });
    });
}

}  // extern "C"
