// Producer libraries, systems, interfaces, device descriptors and module descriptors.
#include "ApiHelpers.h"
#include "Discovery.h"
#include "GenTLProducer.h"
#include "kestrel/kestrel.h"

using kestrel::lib::DescriptorObject;
using kestrel::lib::DeviceDescriptorObject;
using kestrel::lib::HandleRegistry;
using kestrel::lib::InterfaceDescriptorObject;
using kestrel::lib::InterfaceObject;
using kestrel::lib::Need;
using kestrel::lib::ProducerLibraryObject;
using kestrel::lib::StringOf;
using kestrel::lib::SystemDescriptorObject;
using kestrel::lib::SystemObject;
using kestrel::lib::ValueOf;

namespace {

// Exposes producer discovery as a C interface, running from a loaded producer library through its
// system and interfaces to the device descriptors. Control takes one path: an exported function
// gets its static CallSite, and Run executes a lambda that resolves the handle through a shared
// helper and lets the object do the work. A caller walks down in order, constructing a producer
// library, taking its system descriptor, opening the system, updating interfaces, opening one and
// updating devices. Release and unregister functions ask for Need::Nothing, the others for
// Need::Initialized.
bool IsAccessType(int32_t type)
{
    // Values outside 2 to 4 are refused, so a caller passing 0 or 1 gets an error and not a
    // default. IsOpenable and OpenDevice run this check before the type goes any further.
    return type == KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY || type == KESTREL_DEVICE_ACCESS_TYPE_CONTROL ||
           type == KESTREL_DEVICE_ACCESS_TYPE_EXCLUSIVE;
}

// Shared by IsOpenable and OpenDevice so that both reject a bad type with the same code and text.
// The numbers in the message are literals and have to follow the KESTREL_DEVICE_ACCESS_TYPE
// constants if those change.
KESTREL_RETURN_CODE FailAccessType(int32_t type)
{
    // The rejected number is put into the text, so type 7 gives "The access type 7 is none of 2
    // (read-only), 3 (control) and 4 (exclusive)."
    return kestrel::lib::Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The access type " + std::to_string(type),
                              " is none of 2 (read-only), 3 (control) and 4 (exclusive).");
}

// Whether a device in this access state can be opened with the access type. A state
// the producer cannot tell (0) does not rule an attempt out.
bool Openable(int32_t status, int32_t type)
{
    // The type is not checked here: with status 0 or read-write, even type 9 would yield true.
    // Callers therefore have to run IsAccessType first.
    switch (status) {
        // Falls through to the read-write answer, so an unknown state counts as openable for all
        // three access types.
        case 0:
        case KESTREL_DEVICE_ACCESS_STATUS_READ_WRITE:
            return true;
        // Another user may hold the device while still letting it be read. Type 2 then gives true,
        // types 3 and 4 give false.
        case KESTREL_DEVICE_ACCESS_STATUS_READ_ONLY:
            return type == KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY;
        // States not listed above, including numbers a producer defines for itself, count as not
        // openable.
        default:
            return false;
    }
}

// Object has to be named by the caller, while Command is deduced from the argument. That lets one
// template serve the system, interface and device info commands, which come from different GenTL
// enumerations.
template <class Object, class Command>
auto InfoText(Command command)
{
    // The command is captured by value, so the returned closure stays valid after InfoText has
    // returned. The code from Info is passed on unchanged, which is how a producer's refusal
    // reaches the C caller.
    return [command](const Object& object, std::string& value) { return object.Info(command, value); };
}

// Generic lambda, so one reader serves the library, system, interface and descriptor objects
// alike, as long as the type has Key(). It has no failure code of its own to report.
auto KeyOf = [](const auto& object, std::string& value) {
    value = object.Key();
    return KESTREL_RETURN_CODE_SUCCESS;
};

}  // namespace

extern "C" {

// ---- Producer library -----------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_Construct(const char* path, size_t length,
                                                                           KESTREL_PRODUCER_LIBRARY* producer)
{
    // Fetched outside the lambda because __func__ inside it would name the lambda's call operator
    // and not the exported function. Being static, it is looked up once per function, and C++
    // makes that first initialisation thread-safe.
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // The return type is spelled out so that the returned codes and constants need not have the
    // same deduced type.
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::string_view file;
        // This form treats any non-zero code as failure, so it relies on
        // KESTREL_RETURN_CODE_SUCCESS being zero. The other early returns here do the same.
        if (auto code = kestrel::lib::ReadString(path, length, "path", file)) {
            return code;
        }
        // Checked before Load, because loading runs the producer's own code. A missing output
        // pointer should fail without that side effect.
        if (auto code = kestrel::lib::RequirePointer(producer, "producer")) {
            return code;
        }
        // This local share keeps the producer alive until the objects below have been given it. If
        // a later step returns early and nobody else shares it, its destructor calls TLClose and
        // GCCloseLib.
        std::shared_ptr<kestrel::lib::gentl::Producer> loaded;
        // Load keys producers by device and inode, so a file that is already loaded yields the
        // live Producer and GCInitLib is not run again. The call can block while another thread
        // loads or closes the same file. A file lacking a required export gives NOT_AVAILABLE,
        // while one that cannot be opened or initialised gives CTI_LOADING_ERROR.
        if (auto code = kestrel::lib::gentl::Producer::Load(std::string(file), loaded)) {
            return code;
        }
        std::string id;
        // Adapts TLGetInfo to the type, buffer and size arguments that the GenTL info functions
        // have in common, with the system handle and command bound in. It captures loaded by
        // reference and must not outlive this call.
        auto info = [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return loaded->Fn().TLGetInfo(loaded->System(), TL_INFO_ID, type, buffer, size);
        };
        // The ID is read before any object or handle is made, so a producer that cannot name its
        // system leaves nothing to undo in the registry.
        if (auto code = loaded->InfoString("TLGetInfo", info, id)) {
            return code;
        }
        auto& registry = HandleRegistry::Instance();
        // A new library object is made for each successful call, even when Load returned a
        // producer that is already in use. Two constructs of one file thus share the Producer but
        // not the library object.
        auto library = std::make_shared<ProducerLibraryObject>(loaded);
        const auto handle = registry.HandleOf<KESTREL_PRODUCER_LIBRARY>(library);
        // The key is built from the producer's resolved path and not from the caller's spelling.
        // If /a/x.cti is loaded and /b/x.cti is a hard link to it, constructing the second gives a
        // key made from /a/x.cti while the first is still alive.
        auto descriptor =
            std::make_shared<SystemDescriptorObject>(kestrel::lib::SystemKey(loaded->Path()), id, loaded, library);
        // The handle is stored in the library so that GetSystem can hand it out later without
        // building anything. The caller's output is written after this step, so an earlier error
        // return leaves it untouched by this function.
        library->descriptor = registry.HandleOf<KESTREL_SYSTEM_DESCRIPTOR>(descriptor, library.get());
        *producer = handle;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_Destruct(KESTREL_PRODUCER_LIBRARY producer)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // Need::Nothing lets a handle be given back even when the library is not initialised, so
    // cleanup does not depend on shutdown order. Releasing it need not close the producer:
    // Producer's destructor runs when the last share goes, and open interfaces are created with
    // one.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(producer); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_GetKey(KESTREL_PRODUCER_LIBRARY producer, char* text,
                                                                        size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<ProducerLibraryObject>(producer, text, size, KeyOf);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_GetSystem(KESTREL_PRODUCER_LIBRARY producer,
                                                                           KESTREL_SYSTEM_DESCRIPTOR* system)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Hands out the handle stored by Construct, so repeated calls give the same system
        // descriptor and the producer is not asked again.
        return ValueOf<ProducerLibraryObject>(producer, system, "system", [](const auto& library, auto& value) {
            value = library.descriptor;
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// ---- System descriptor and system -----------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_SystemDescriptor_GetKey(KESTREL_SYSTEM_DESCRIPTOR descriptor,
                                                                         char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<SystemDescriptorObject>(descriptor, text, size, KeyOf);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_SystemDescriptor_OpenSystem(KESTREL_SYSTEM_DESCRIPTOR descriptor,
                                                                             KESTREL_SYSTEM* system)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // TLOpen has already run inside Producer::Open when the library was constructed, so the
        // GenTL system exists before this call. The object is taken by non-const reference because
        // Open may change it.
        return ValueOf<SystemDescriptorObject>(descriptor, system, "system",
                                               [](auto& object, auto& value) { return object.Open(value); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_SystemDescriptor_ToModuleDescriptor(KESTREL_SYSTEM_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The template argument states which object the incoming handle must stand for, and the
        // type of the output pointer selects the handle kind to produce.
        return kestrel::lib::CastTo<SystemDescriptorObject>(descriptor, module);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_Destruct(KESTREL_SYSTEM system)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(system); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetKey(KESTREL_SYSTEM system, char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return StringOf<SystemObject>(system, text, size, KeyOf); });
}

// Defines a whole exported function per use. Because __func__ expands inside each generated body,
// every function gets its own call site under its own name.
#define KESTREL_LIB_SYSTEM_TEXT(function, command)                                                     \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_SYSTEM system, char* text, size_t* size) \
    {                                                                                                  \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                   \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                              \
            return StringOf<SystemObject>(system, text, size, InfoText<SystemObject>(command));        \
        });                                                                                            \
    }
// A new text query needs one line here. The command must be one the producer answers with a
// string, since the result goes through the std::string form of Info.
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetDisplayName, TL_INFO_DISPLAYNAME)
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetID, TL_INFO_ID)
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetTLType, TL_INFO_TLTYPE)
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetVendorName, TL_INFO_VENDOR)
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetVersion, TL_INFO_VERSION)
// The label is the producer's file name.
KESTREL_LIB_SYSTEM_TEXT(KESTREL_System_GetLabel, TL_INFO_NAME)
#undef KESTREL_LIB_SYSTEM_TEXT

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetCTIFullPath(KESTREL_SYSTEM system, char* text, size_t* size)
{
    // The file this library loaded, whatever the producer believes its own path to be.
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Path() is the name after realpath, so a symbolic link given to Construct reads back as
        // its target. It needs no call into the producer and cannot fail there.
        return StringOf<SystemObject>(system, text, size, [](const SystemObject& object, std::string& value) {
            value = object.Owner().Path();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetGenTLVersionMajor(KESTREL_SYSTEM system, uint32_t* major)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The uint32_t parameter selects the numeric form of Info. Major and minor are separate
        // queries, so for GenTL 1.5 this one gives 1 and the next function gives 5.
        return ValueOf<SystemObject>(system, major, "major", [](const SystemObject& object, uint32_t& value) {
            return object.Info(TL_INFO_GENTL_VER_MAJOR, value);
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetGenTLVersionMinor(KESTREL_SYSTEM system, uint32_t* minor)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<SystemObject>(system, minor, "minor", [](const SystemObject& object, uint32_t& value) {
            return object.Info(TL_INFO_GENTL_VER_MINOR, value);
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_UpdateInterfaces(KESTREL_SYSTEM system, uint64_t timeout_ms)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The timeout is passed on in milliseconds exactly as given, with no range check or
        // conversion at this level.
        return kestrel::lib::WithObject<SystemObject>(
            system, [&](SystemObject& object) { return object.UpdateInterfaces(timeout_ms); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_RegisterInterfaceFoundCallback(
    KESTREL_SYSTEM system, KESTREL_INTERFACE_FOUND_CALLBACK callback, void* context, KESTREL_CALLBACK_HANDLE* handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The member pointer picks the callback list on the system object. Found and lost
        // callbacks share this helper and differ only in that argument and in the callback type.
        return kestrel::lib::RegisterOn(system, callback, context, handle, &SystemObject::found);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_UnregisterInterfaceFoundCallback(KESTREL_SYSTEM system,
                                                                                         KESTREL_CALLBACK_HANDLE handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        // Has to name the same list as the matching register call. A handle from the found list
        // belongs here and not in the function for lost callbacks.
        return kestrel::lib::UnregisterOn(system, handle, &SystemObject::found);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_RegisterInterfaceLostCallback(KESTREL_SYSTEM system,
                                                                                      KESTREL_LOST_CALLBACK callback,
                                                                                      void* context,
                                                                                      KESTREL_CALLBACK_HANDLE* handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::RegisterOn(system, callback, context, handle, &SystemObject::lost);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_UnregisterInterfaceLostCallback(KESTREL_SYSTEM system,
                                                                                        KESTREL_CALLBACK_HANDLE handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::UnregisterOn(system, handle, &SystemObject::lost);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_ToModule(KESTREL_SYSTEM system, KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<SystemObject>(system, module); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_ToEventSupportingModule(KESTREL_SYSTEM system,
                                                                                KESTREL_EVENT_SUPPORTING_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // The body matches ToModule. Only the output pointer's type differs, and it decides which view
    // of the system the caller receives.
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<SystemObject>(system, module); });
}

// ---- Interface descriptor and interface -----------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InterfaceDescriptor_GetKey(KESTREL_INTERFACE_DESCRIPTOR descriptor,
                                                                            char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<InterfaceDescriptorObject>(descriptor, text, size, KeyOf);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_InterfaceDescriptor_OpenInterface(KESTREL_INTERFACE_DESCRIPTOR descriptor, KESTREL_INTERFACE* iface)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // At the GenTL level an interface is shared: Producer::OpenInterface returns the live
        // module for an ID and calls TLOpenInterface only when there is none.
        return ValueOf<InterfaceDescriptorObject>(descriptor, iface, "iface",
                                                  [](auto& object, auto& value) { return object.Open(value); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InterfaceDescriptor_ToModuleDescriptor(
    KESTREL_INTERFACE_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::CastTo<InterfaceDescriptorObject>(descriptor, module);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_Destruct(KESTREL_INTERFACE iface)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    // The GenTL interface is closed by IfModule's destructor, once its last share is gone, so
    // other holders keep it open after this handle has been released.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::ReleaseHandle(iface); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_GetKey(KESTREL_INTERFACE iface, char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return StringOf<InterfaceObject>(iface, text, size, KeyOf); });
}

// Same pattern as the system macro, but with InterfaceObject and its own command set. A TL_INFO
// command must not be used here, since equal numbers can mean different things in the two sets.
#define KESTREL_LIB_INTERFACE_TEXT(function, command)                                                    \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_INTERFACE iface, char* text, size_t* size) \
    {                                                                                                    \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                     \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                                \
            return StringOf<InterfaceObject>(iface, text, size, InfoText<InterfaceObject>(command));     \
        });                                                                                              \
    }
KESTREL_LIB_INTERFACE_TEXT(KESTREL_Interface_GetDisplayName, INTERFACE_INFO_DISPLAYNAME)
KESTREL_LIB_INTERFACE_TEXT(KESTREL_Interface_GetID, INTERFACE_INFO_ID)
KESTREL_LIB_INTERFACE_TEXT(KESTREL_Interface_GetTLType, INTERFACE_INFO_TLTYPE)
#undef KESTREL_LIB_INTERFACE_TEXT

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_UpdateDevices(KESTREL_INTERFACE iface, uint64_t timeout_ms)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Works on one interface only, so a caller looking for devices everywhere has to open and
        // update each interface in turn.
        return kestrel::lib::WithObject<InterfaceObject>(
            iface, [&](InterfaceObject& object) { return object.UpdateDevices(timeout_ms); });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_RegisterDeviceFoundCallback(
    KESTREL_INTERFACE iface, KESTREL_DEVICE_FOUND_CALLBACK callback, void* context, KESTREL_CALLBACK_HANDLE* handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Device callbacks are kept per interface object. Registering on one interface says
        // nothing about devices found on another.
        return kestrel::lib::RegisterOn(iface, callback, context, handle, &InterfaceObject::found);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_UnregisterDeviceFoundCallback(KESTREL_INTERFACE iface,
                                                                                         KESTREL_CALLBACK_HANDLE handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::UnregisterOn(iface, handle, &InterfaceObject::found);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_RegisterDeviceLostCallback(KESTREL_INTERFACE iface,
                                                                                      KESTREL_LOST_CALLBACK callback,
                                                                                      void* context,
                                                                                      KESTREL_CALLBACK_HANDLE* handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::RegisterOn(iface, callback, context, handle, &InterfaceObject::lost);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_UnregisterDeviceLostCallback(KESTREL_INTERFACE iface,
                                                                                        KESTREL_CALLBACK_HANDLE handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::UnregisterOn(iface, handle, &InterfaceObject::lost);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_ToModule(KESTREL_INTERFACE iface, KESTREL_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<InterfaceObject>(iface, module); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_Interface_ToEventSupportingModule(KESTREL_INTERFACE iface, KESTREL_EVENT_SUPPORTING_MODULE* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized,
                    [&]() -> KESTREL_RETURN_CODE { return kestrel::lib::CastTo<InterfaceObject>(iface, module); });
}

// ---- Device descriptor ----------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetKey(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                         char* text, size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return StringOf<DeviceDescriptorObject>(descriptor, text, size, KeyOf);
    });
}

// These queries run on the descriptor, so model, serial number and the like can be read without
// opening the device.
#define KESTREL_LIB_DESCRIPTOR_TEXT(function, command)                                                                \
    KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE function(KESTREL_DEVICE_DESCRIPTOR descriptor, char* text, size_t* size) \
    {                                                                                                                 \
        static auto& site = ::kestrel::lib::CallSite::Get(__func__);                                                  \
        return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {                                             \
            return StringOf<DeviceDescriptorObject>(descriptor, text, size,                                           \
                                                    InfoText<DeviceDescriptorObject>(command));                       \
        });                                                                                                           \
    }
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetDisplayName, DEVICE_INFO_DISPLAYNAME)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetModelName, DEVICE_INFO_MODEL)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetSerialNumber, DEVICE_INFO_SERIAL_NUMBER)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetTLType, DEVICE_INFO_TLTYPE)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetUserDefinedName, DEVICE_INFO_USER_DEFINED_NAME)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetVendorName, DEVICE_INFO_VENDOR)
KESTREL_LIB_DESCRIPTOR_TEXT(KESTREL_DeviceDescriptor_GetVersion, DEVICE_INFO_VERSION)
#undef KESTREL_LIB_DESCRIPTOR_TEXT

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetAccessStatus(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                                  int32_t* status)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Gives the state as a number without judging it, and 0 means the producer cannot tell.
        // IsOpenable turns the same value into a yes or no.
        return ValueOf<DeviceDescriptorObject>(descriptor, status, "status", [](const auto& object, int32_t& value) {
            return object.AccessStatus(value);
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_IsOpenable(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                             int32_t access_type,
                                                                             KESTREL_FLAG* openable)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DeviceDescriptorObject>(
            descriptor, openable, "openable", [&](const auto& object, KESTREL_FLAG& value) -> KESTREL_RETURN_CODE {
                // A wrong access type is an error and not a "no", and it is caught before the
                // producer is asked for the state.
                if (!IsAccessType(access_type)) {
                    return FailAccessType(access_type);
                }
                int32_t status = 0;
                // If the state cannot be read, the code is returned and no answer is written. That
                // differs from a state of 0, which was read successfully and counts as openable.
                if (auto code = object.AccessStatus(status)) {
                    return code;
                }
                // "Not openable" is a normal result: a read-only state with type 3 writes
                // KESTREL_FLAG_FALSE and still returns success. The answer describes this moment
                // only, as another process can take the device before OpenDevice is called.
                value = Openable(status, access_type) ? KESTREL_FLAG_TRUE : KESTREL_FLAG_FALSE;
                return KESTREL_RETURN_CODE_SUCCESS;
            });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_OpenDevice(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                             int32_t access_type,
                                                                             KESTREL_DEVICE* device)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        return ValueOf<DeviceDescriptorObject>(descriptor, device, "device",
                                               [&](auto& object, KESTREL_DEVICE& value) -> KESTREL_RETURN_CODE {
                                                   // Only the type is checked here. Openable is not
                                                   // consulted, so the attempt is made whatever state
                                                   // was last seen, and Open's own result decides.
                                                   if (!IsAccessType(access_type)) {
                                                       return FailAccessType(access_type);
                                                   }
                                                   return object.Open(access_type, value);
                                               });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_RegisterInformationChangedCallback(
    KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_INFORMATION_CHANGED_CALLBACK callback, void* context,
    KESTREL_CALLBACK_HANDLE* handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // The list belongs to the device descriptor, so information changes can be followed
        // without an open device.
        return kestrel::lib::RegisterOn(descriptor, callback, context, handle,
                                        &DeviceDescriptorObject::informationChanged);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_UnregisterInformationChangedCallback(
    KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_CALLBACK_HANDLE handle)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        return kestrel::lib::UnregisterOn(descriptor, handle, &DeviceDescriptorObject::informationChanged);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DeviceDescriptor_ToModuleDescriptor(KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Together with the system and interface versions, this gives callers one handle kind for
        // code that needs nothing but a module's ID.
        return kestrel::lib::CastTo<DeviceDescriptorObject>(descriptor, module);
    });
}

// ---- Module descriptor ----------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ModuleDescriptor_GetID(KESTREL_MODULE_DESCRIPTOR module, char* text,
                                                                        size_t* size)
{
    static auto& site = ::kestrel::lib::CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // Resolves to DescriptorObject, the type common to the descriptor kinds, so one function
        // serves them all. For a system, the ID given to its descriptor was read with TL_INFO_ID
        // during Construct.
        return StringOf<DescriptorObject>(module, text, size, [](const DescriptorObject& object, std::string& value) {
            value = object.Id();
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

}  // extern "C"
