/* Camera SDK: GenTL transport layers, devices, GenICam node maps, data streams, buffers
 * and events behind a plain C interface.
 *
 * Conventions:
 * - Every function returns a KESTREL_RETURN_CODE, 0 on success. The object's handle comes
 *   first, inputs follow, out-pointers come last. Nothing is written through an
 *   out-pointer when a call fails.
 * - After a failure the calling thread's last error (KESTREL_Library_GetLastError) holds
 *   the code and a NUL-terminated description. Each thread has its own.
 * - Handles are opaque, one type per kind of object. A null, released or foreign handle
 *   answers KESTREL_RETURN_CODE_INVALID_HANDLE; it is never dereferenced.
 * - Calls made before KESTREL_InitializeLibrary answer KESTREL_RETURN_CODE_NOT_INITIALIZED.
 * - Flags are KESTREL_FLAG (signed 8 bit) and mean true when greater than 0.
 * - Sizes, counts and indexes are unsigned 64 bit; time-outs are milliseconds and
 *   KESTREL_INFINITE means no limit.
 * - Strings and byte blocks out take two calls: with a null buffer the size is written
 *   (strings count their terminating NUL); with a buffer of at least that size the data
 *   is written. A smaller buffer answers KESTREL_RETURN_CODE_BUFFER_TOO_SMALL.
 * - Strings in pass a pointer and a length that counts the terminating NUL. Paths are UTF-8.
 * - Lists: a count function, then an element function by index from 0.
 * - Callbacks are registered with a function, a context pointer handed back on every call,
 *   and receive a KESTREL_CALLBACK_HANDLE (never 0). Once an unregister call has returned,
 *   the function is not called again.
 * - The Destruct functions release handles that the caller owns; every other handle
 *   belongs to the library.
 * - The numbers after "ordinal" name the export slot that other platforms bind by number;
 *   here every function is linked by its name.
 */
#ifndef KESTREL_KESTREL_H
#define KESTREL_KESTREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTREL_BUILDING_LIBRARY)
/* The attribute keeps these functions exported even when the library's own build hides symbols by
   default, as with -fvisibility=hidden. Only that build should define KESTREL_BUILDING_LIBRARY; a
   client compiles with an empty prefix and links by name. */
#define KESTREL_C_ABI_PREFIX __attribute__((visibility("default")))
#else
#define KESTREL_C_ABI_PREFIX
#endif

/* ---- Return codes ------------------------------------------------------------------ */

typedef int32_t KESTREL_RETURN_CODE;

/* Zero is the one success value, so a caller can test a result for non-zero. The numbers are
   compiled into every client as macros: renumbering one would make an already built client misread
   results, while a new code at the end of the list disturbs nobody. */
#define KESTREL_RETURN_CODE_SUCCESS 0
#define KESTREL_RETURN_CODE_ERROR 1
#define KESTREL_RETURN_CODE_NOT_INITIALIZED 2
/* For the two wait functions this is the normal way out at shutdown, not a fault: a waiting loop
   should leave on it instead of reporting an error or trying again. */
#define KESTREL_RETURN_CODE_ABORTED 3
#define KESTREL_RETURN_CODE_BAD_ACCESS 4
#define KESTREL_RETURN_CODE_BAD_ALLOC 5
/* Text is not cut to fit: "GEV" needs 4 bytes, so a buffer of 3 gets this code. It can also follow
   a correct size query when the text grew between the two calls; asking for the size again and
   repeating the second call deals with that. */
#define KESTREL_RETURN_CODE_BUFFER_TOO_SMALL 6
#define KESTREL_RETURN_CODE_INVALID_ADDRESS 7
#define KESTREL_RETURN_CODE_INVALID_ARGUMENT 8
/* Answered by the KESTREL_Node_To...Node casts. The out-pointer stays unwritten, so a handle
   variable that was not preset holds nothing usable after it. */
#define KESTREL_RETURN_CODE_INVALID_CAST 9
#define KESTREL_RETURN_CODE_INVALID_HANDLE 10
#define KESTREL_RETURN_CODE_NOT_FOUND 11
#define KESTREL_RETURN_CODE_OUT_OF_RANGE 12
/* The out-pointer of the wait stays untouched, so a handle left over from an earlier round is
   still in the caller's variable. Test the code before using it, or the same buffer is processed
   twice. */
#define KESTREL_RETURN_CODE_TIMEOUT 13
#define KESTREL_RETURN_CODE_NOT_AVAILABLE 14
#define KESTREL_RETURN_CODE_NOT_IMPLEMENTED 15
#define KESTREL_RETURN_CODE_CTI_LOADING_ERROR 16

/* ---- Basic types and constants ----------------------------------------------------- */

typedef int8_t KESTREL_FLAG;
/* Compare flags with "> 0". A plain C truth test takes -1 for true, while the convention here
   counts it as false, and a comparison with KESTREL_FLAG_TRUE would miss a true value such as 2. */
#define KESTREL_FLAG_FALSE 0
#define KESTREL_FLAG_TRUE 1

/* Time-out or frame count without limit. */
#define KESTREL_INFINITE UINT64_MAX

/* An integer, not a pointer, so holders that are zeroed at start already read as "nothing
   registered". It means something only together with the object and the kind of callback it was
   registered for, which is why each unregister function also takes the object's handle. */
typedef uint64_t KESTREL_CALLBACK_HANDLE;
/* Never handed out by the library; callers use it for "nothing registered". */
#define KESTREL_CALLBACK_HANDLE_NONE 0u

/* Device access status (descriptors and opened devices). */
#define KESTREL_DEVICE_ACCESS_STATUS_READ_WRITE 1
/* These status values are a different set from the access types below, although both are passed as
   int32_t and the compiler cannot tell them apart. */
#define KESTREL_DEVICE_ACCESS_STATUS_READ_ONLY 2
#define KESTREL_DEVICE_ACCESS_STATUS_NO_ACCESS 3
#define KESTREL_DEVICE_ACCESS_STATUS_BUSY 4
#define KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE 5
#define KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_ONLY 6
/* GenTL leaves the values from 1000 upwards to producers, so a status may carry a number that has
   no name here. A switch over the status needs a default branch. */
#define KESTREL_DEVICE_ACCESS_STATUS_CUSTOM 1000

/* Device access types for IsOpenable and OpenDevice. */
#define KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY 2
/* The number 3 is CONTROL as an access type but NO_ACCESS as an access status; 2 happens to mean
   read-only in both. A status that was read from a descriptor must therefore not be passed on as
   the type to open with. */
#define KESTREL_DEVICE_ACCESS_TYPE_CONTROL 3
/* CONTROL still lets others open the device for reading, where the transport layer supports that;
   EXCLUSIVE shuts them out. */
#define KESTREL_DEVICE_ACCESS_TYPE_EXCLUSIVE 4

/* Node types (KESTREL_Node_GetType). */
#define KESTREL_NODE_TYPE_INTEGER 0
/* The type tells which cast will succeed: a node reporting 3 goes through
   KESTREL_Node_ToFloatNode, and the other casts answer INVALID_CAST for it. The list and the cast
   functions have to stay in step when a type is added. */
#define KESTREL_NODE_TYPE_BOOLEAN 1
#define KESTREL_NODE_TYPE_COMMAND 2
#define KESTREL_NODE_TYPE_FLOAT 3
#define KESTREL_NODE_TYPE_STRING 4
#define KESTREL_NODE_TYPE_REGISTER 5
#define KESTREL_NODE_TYPE_CATEGORY 6
#define KESTREL_NODE_TYPE_ENUMERATION 7
#define KESTREL_NODE_TYPE_ENUMERATION_ENTRY 8

/* Node access status (KESTREL_Node_GetAccessStatus). */
#define KESTREL_NODE_ACCESS_STATUS_NOT_IMPLEMENTED 0
/* The values are not a scale of growing rights. Readable means 3 or 4, writable means 2 or 4; a
   test such as "at least 2" would let a write-only node through as readable. */
#define KESTREL_NODE_ACCESS_STATUS_NOT_AVAILABLE 1
#define KESTREL_NODE_ACCESS_STATUS_WRITE_ONLY 2
#define KESTREL_NODE_ACCESS_STATUS_READ_ONLY 3
#define KESTREL_NODE_ACCESS_STATUS_READ_WRITE 4

/* Node visibility (KESTREL_Node_GetVisibility). */
#define KESTREL_NODE_VISIBILITY_BEGINNER 0
/* Here the order does carry meaning: each level includes the ones below it. A view set to EXPERT
   (1) shows nodes whose visibility is 0 or 1 and leaves out 2 and 3, so "visibility <= level" is
   enough. */
#define KESTREL_NODE_VISIBILITY_EXPERT 1
#define KESTREL_NODE_VISIBILITY_GURU 2
#define KESTREL_NODE_VISIBILITY_INVISIBLE 3

/* Node caching mode (KESTREL_Node_GetCachingMode). */
#define KESTREL_NODE_CACHING_MODE_NO_CACHE 0
/* The two modes differ in what a write does to the cached value: WRITE_THROUGH updates cache and
   device together, WRITE_AROUND writes the device only and leaves the cache to be filled by the
   next read. After a write-around the next read therefore costs a device access. */
#define KESTREL_NODE_CACHING_MODE_WRITE_THROUGH 1
#define KESTREL_NODE_CACHING_MODE_WRITE_AROUND 2

/* Representation of integer and float nodes. */
#define KESTREL_NODE_REPRESENTATION_LINEAR 0
/* A representation is a hint for showing and editing; the value getters deliver the same number
   whatever it says. The integer 255 stays 255 and would merely be shown as 0xFF under HEXADECIMAL. */
#define KESTREL_NODE_REPRESENTATION_LOGARITHMIC 1
#define KESTREL_NODE_REPRESENTATION_BOOLEAN 2
#define KESTREL_NODE_REPRESENTATION_PURE_NUMBER 3
#define KESTREL_NODE_REPRESENTATION_HEXADECIMAL 4
#define KESTREL_NODE_REPRESENTATION_IPV4_ADDRESS 5
#define KESTREL_NODE_REPRESENTATION_MAC_ADDRESS 6

/* Display notation of float nodes. */
#define KESTREL_NODE_DISPLAY_NOTATION_AUTOMATIC 0
/* Applies to text made from the value, not to the value: 1234.5 appears as 1234.5 in FIXED and as
   1.2345e+03 in SCIENTIFIC. KESTREL_FloatNode_GetDisplayPrecision goes with it. */
#define KESTREL_NODE_DISPLAY_NOTATION_FIXED 1
#define KESTREL_NODE_DISPLAY_NOTATION_SCIENTIFIC 2

/* Increment type of integer and float nodes; only FIXED has a meaningful increment. */
#define KESTREL_NODE_INCREMENT_TYPE_NONE 0
/* With FIXED the valid values are the minimum plus whole multiples of the increment, not multiples
   of the increment itself. Minimum 10 and increment 4 allow 10, 14 and 18, but neither 12 nor 16. */
#define KESTREL_NODE_INCREMENT_TYPE_FIXED 1
#define KESTREL_NODE_INCREMENT_TYPE_LIST 2

/* Cache-use policy of the value getters. */
#define KESTREL_CACHE_POLICY_DEFAULT 0

/* Data stream acquisition modes and flush modes. */
#define KESTREL_ACQUISITION_START_MODE_DEFAULT 0
/* The start and stop modes are separate parameters of separate functions. That both defaults are 0
   does not make the two sets interchangeable. */
#define KESTREL_ACQUISITION_STOP_MODE_DEFAULT 0
/* Every announced buffer goes back into the input pool. */
#define KESTREL_FLUSH_MODE_ALL_TO_INPUT 2
/* Every buffer of the input and output pools is discarded. */
#define KESTREL_FLUSH_MODE_ALL_DISCARD 4

/* Buffer payload type. */
#define KESTREL_PAYLOAD_TYPE_CHUNK_DATA 4

/* Buffer information: commands and data types (KESTREL_Buffer_GetInfo). */
#define KESTREL_BUFFER_INFO_LEADER_STATUS 1000
/* GenTL leaves buffer information commands from 1000 upwards to producers, so these two depend on
   the producer in use. A caller has to be ready for KESTREL_Buffer_GetInfo to fail on them with
   another transport layer. */
#define KESTREL_BUFFER_INFO_TRAILER_STATUS 1001
/* These are type codes, not byte counts: 4 stands for a value of 2 bytes, while 8 stands for one
   of 8 bytes. Size the buffer from what KESTREL_Buffer_GetInfo reports and use the code only to
   interpret the bytes. */
#define KESTREL_INFO_DATA_TYPE_UINT16 4
#define KESTREL_INFO_DATA_TYPE_UINT64 8

/* Chunk carrying a uint16 line count at byte 2 and a uint16 first line at byte 6. */
#define KESTREL_CHUNK_ID_LINE_INFO 0x73020405u

/* Event types (KESTREL_EventSupportingModule_EnableEvents, KESTREL_Event_GetType). */
#define KESTREL_EVENT_TYPE_ERROR 0
/* The numbers follow GenTL's event types. Number 1, left out here, is GenTL's new-buffer event;
   finished buffers are collected with KESTREL_DataStream_WaitForFinishedBuffer instead of through
   an event controller. */
#define KESTREL_EVENT_TYPE_FEATURE_INVALIDATE 2
#define KESTREL_EVENT_TYPE_FEATURE_CHANGE 3
/* Events that the camera itself sends, as opposed to those raised by the transport layer.
   KESTREL_NodeMap_UpdateEventNodes carries such an event's contents into the nodes of a node map. */
#define KESTREL_EVENT_TYPE_REMOTE_DEVICE 4
#define KESTREL_EVENT_TYPE_MODULE 5
/* First custom type; the producer's reconnect event uses it. */
#define KESTREL_EVENT_TYPE_CUSTOM_ID 1000

/* ---- Handles ----------------------------------------------------------------------- */

typedef struct KESTREL_PRODUCER_LIBRARY_T* KESTREL_PRODUCER_LIBRARY;
/* Each handle points to its own struct that is declared but not defined in this header, so a
   client can neither look inside nor allocate one, and a C++ compiler rejects a handle of the
   wrong kind. Casting between handle types defeats this; the To... functions are the way from one
   view to another. */
typedef struct KESTREL_SYSTEM_DESCRIPTOR_T* KESTREL_SYSTEM_DESCRIPTOR;
/* The objects are reached in a chain: producer library, system, interface, device, data stream.
   Below the producer each step goes through a descriptor that belongs to the library, and an Open
   function turns it into an object that the caller owns and ends with its Destruct function. */
typedef struct KESTREL_SYSTEM_T* KESTREL_SYSTEM;
typedef struct KESTREL_INTERFACE_DESCRIPTOR_T* KESTREL_INTERFACE_DESCRIPTOR;
typedef struct KESTREL_INTERFACE_T* KESTREL_INTERFACE;
typedef struct KESTREL_DEVICE_DESCRIPTOR_T* KESTREL_DEVICE_DESCRIPTOR;
typedef struct KESTREL_DEVICE_T* KESTREL_DEVICE;
/* Has no Destruct function: it comes from KESTREL_Device_GetRemoteDevice and belongs to the
   library, unlike the device it was fetched from. */
typedef struct KESTREL_REMOTE_DEVICE_T* KESTREL_REMOTE_DEVICE;
typedef struct KESTREL_DATA_STREAM_DESCRIPTOR_T* KESTREL_DATA_STREAM_DESCRIPTOR;
typedef struct KESTREL_DATA_STREAM_T* KESTREL_DATA_STREAM;
/* Has no Destruct function either. A buffer begins with KESTREL_DataStream_AllocAndAnnounceBuffer
   and ends with KESTREL_DataStream_RevokeBuffer. */
typedef struct KESTREL_BUFFER_T* KESTREL_BUFFER;
typedef struct KESTREL_BUFFER_CHUNK_T* KESTREL_BUFFER_CHUNK;
/* This type and the module descriptor and event-supporting module below are views of an object
   that has a handle of its own. They have no Destruct function; releasing the object is done
   through its specific handle. */
typedef struct KESTREL_MODULE_T* KESTREL_MODULE;
typedef struct KESTREL_MODULE_DESCRIPTOR_T* KESTREL_MODULE_DESCRIPTOR;
typedef struct KESTREL_EVENT_SUPPORTING_MODULE_T* KESTREL_EVENT_SUPPORTING_MODULE;
typedef struct KESTREL_EVENT_CONTROLLER_T* KESTREL_EVENT_CONTROLLER;
typedef struct KESTREL_EVENT_T* KESTREL_EVENT;
typedef struct KESTREL_PORT_T* KESTREL_PORT;
typedef struct KESTREL_PORT_URL_T* KESTREL_PORT_URL;
typedef struct KESTREL_NODE_MAP_T* KESTREL_NODE_MAP;
/* Generic handle for what all nodes share, such as name, type and access. The typed handles that
   follow add the calls of one node type, and each has a ToNode function that leads back here. */
typedef struct KESTREL_NODE_T* KESTREL_NODE;
typedef struct KESTREL_INTEGER_NODE_T* KESTREL_INTEGER_NODE;
typedef struct KESTREL_BOOLEAN_NODE_T* KESTREL_BOOLEAN_NODE;
typedef struct KESTREL_COMMAND_NODE_T* KESTREL_COMMAND_NODE;
typedef struct KESTREL_FLOAT_NODE_T* KESTREL_FLOAT_NODE;
typedef struct KESTREL_STRING_NODE_T* KESTREL_STRING_NODE;
typedef struct KESTREL_REGISTER_NODE_T* KESTREL_REGISTER_NODE;
typedef struct KESTREL_CATEGORY_NODE_T* KESTREL_CATEGORY_NODE;
typedef struct KESTREL_ENUMERATION_NODE_T* KESTREL_ENUMERATION_NODE;
typedef struct KESTREL_ENUMERATION_ENTRY_NODE_T* KESTREL_ENUMERATION_ENTRY_NODE;

/* ---- Callback types ---------------------------------------------------------------- */

/* The descriptor belongs to the library. Called within the rescan call. */
typedef void (*KESTREL_INTERFACE_FOUND_CALLBACK)(KESTREL_INTERFACE_DESCRIPTOR found, void* context);
/* The descriptor can be questioned straight away for model, serial number and so on without
   opening the device. The caller does not release it. */
typedef void (*KESTREL_DEVICE_FOUND_CALLBACK)(KESTREL_DEVICE_DESCRIPTOR found, void* context);
/* id is the lost descriptor's KESTREL_ModuleDescriptor_GetID text; size counts its NUL. */
typedef void (*KESTREL_LOST_CALLBACK)(const char* id, size_t size, void* context);
/* Here count is the number of int32_t elements in ids, whereas size in the lost callback above is
   a number of bytes. Three changed entries arrive as count 3, not 12. */
typedef void (*KESTREL_INFORMATION_CHANGED_CALLBACK)(const int32_t* ids, size_t count, void* context);
/* Called on a library thread, never while the library holds the node-map lock. */
typedef void (*KESTREL_NODE_CHANGED_CALLBACK)(KESTREL_NODE node, void* context);

/* ---- Library and producer search --------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InitializeLibrary(void);
/* Counterpart of KESTREL_InitializeLibrary. Objects the caller owns should be destructed first,
   while the library can still carry out their Destruct calls. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_Close(void);
/* The answer is in the flag, not in the return code: a successful call may well report false. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_IsInitialized(KESTREL_FLAG* initialized);
/* Ordinal 257. With a null text: writes the code and the size the text needs (NUL
 * counted). With a buffer of at least that size: writes the NUL-terminated text, the code
 * and the size. A non-zero result means the query itself failed; the last error stays. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_GetLastError(int32_t* code, char* text, size_t* size);
/* Brings the list of producer paths up to date for the two functions below. Read the count again
   afterwards, since an index kept from before may now name another path or none. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_Update(void);
/* The valid indexes run from 0 to count - 1, so a count of 0 is a successful answer with nothing
   to fetch. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_GetNumPaths(uint64_t* count);
/* Each index needs its own pair of calls, because the paths differ in length: the size reported
   for index 0 says nothing about index 1. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_GetPath(uint64_t index, char* text, size_t* size);

/* ---- Producer library -------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_Construct(const char* path, size_t length,
                                                                           KESTREL_PRODUCER_LIBRARY* producer);
/* Gives back the handle from KESTREL_ProducerLibrary_Construct. Release the systems, interfaces,
   devices and streams opened through this producer first, from the innermost outwards. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_Destruct(KESTREL_PRODUCER_LIBRARY producer);
/* Text keys identify objects across handle types: a key can be kept and compared as a string where
   a handle would tie the caller to one kind of object. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_GetKey(KESTREL_PRODUCER_LIBRARY producer, char* text,
                                                                        size_t* size);
/* Delivers a descriptor, not an open system. Nothing needs releasing until
   KESTREL_SystemDescriptor_OpenSystem has been called on it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ProducerLibrary_GetSystem(KESTREL_PRODUCER_LIBRARY producer,
                                                                           KESTREL_SYSTEM_DESCRIPTOR* system);

/* ---- System descriptor and system -------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_SystemDescriptor_GetKey(KESTREL_SYSTEM_DESCRIPTOR descriptor,
                                                                         char* text, size_t* size);
/* The system handle is owned by the caller and needs KESTREL_System_Destruct; the descriptor it
   came from does not. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_SystemDescriptor_OpenSystem(KESTREL_SYSTEM_DESCRIPTOR descriptor,
                                                                             KESTREL_SYSTEM* system);
/* Gives the generic view on which KESTREL_ModuleDescriptor_GetID works. The descriptor stays the
   library's in either form. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_SystemDescriptor_ToModuleDescriptor(KESTREL_SYSTEM_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module);

/* Come here after the interfaces opened from this system have been destructed, since they are
   reached through it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_Destruct(KESTREL_SYSTEM system);
/* This text reappears inside the key of each interface of the system, so a search for it in an
   interface's key tells which system the interface belongs to. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetKey(KESTREL_SYSTEM system, char* text, size_t* size);
/* Meant for showing to people. Use the key or the ID to recognise a system again, as nothing
   promises that two display names differ. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetDisplayName(KESTREL_SYSTEM system, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetID(KESTREL_SYSTEM system, char* text, size_t* size);
/* GenTL uses short names here, such as "GEV" or "U3V", and "Mixed" for a producer that serves
   several technologies. For "GEV" the first call writes a size of 4: three letters and the NUL. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetTLType(KESTREL_SYSTEM system, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetVendorName(KESTREL_SYSTEM system, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetVersion(KESTREL_SYSTEM system, char* text, size_t* size);
/* Full path of the producer file. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetCTIFullPath(KESTREL_SYSTEM system, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetLabel(KESTREL_SYSTEM system, char* text, size_t* size);
/* Major and minor are separate whole numbers and must be compared in that order, not joined into a
   decimal fraction: 1.10 is newer than 1.6, although 1.10 read as a fraction is smaller. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetGenTLVersionMajor(KESTREL_SYSTEM system, uint32_t* major);
/* Decides only between systems of equal major version, so read both before depending on a GenTL
   feature of a certain version. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_GetGenTLVersionMinor(KESTREL_SYSTEM system, uint32_t* minor);
/* Found and lost notifications arrive one at a time within this call. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_UpdateInterfaces(KESTREL_SYSTEM system, uint64_t timeout_ms);
/* Register before calling KESTREL_System_UpdateInterfaces. The notifications are delivered inside
   that call, so a callback registered afterwards has missed them. The handle written here is the
   only key to unregistering; keep it together with the system handle. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_RegisterInterfaceFoundCallback(
    KESTREL_SYSTEM system, KESTREL_INTERFACE_FOUND_CALLBACK callback, void* context, KESTREL_CALLBACK_HANDLE* handle);
/* The context must stay alive until this returns; after that the library no longer calls the
   function with it. Pass a handle from the found registration here, not one from the lost
   registration. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_System_UnregisterInterfaceFoundCallback(KESTREL_SYSTEM system, KESTREL_CALLBACK_HANDLE handle);
/* The lost callback receives a text, not a descriptor. A caller who wants to find its own entry
   again has to read KESTREL_ModuleDescriptor_GetID when the interface is found and keep that text
   for the comparison. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_RegisterInterfaceLostCallback(KESTREL_SYSTEM system,
                                                                                      KESTREL_LOST_CALLBACK callback,
                                                                                      void* context,
                                                                                      KESTREL_CALLBACK_HANDLE* handle);
/* Found and lost callbacks are registered separately, so a caller who registered both has two
   handles and must make both unregister calls before freeing a shared context. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_UnregisterInterfaceLostCallback(KESTREL_SYSTEM system,
                                                                                        KESTREL_CALLBACK_HANDLE handle);
/* The way to the system's own node map and port: first this call, then KESTREL_Module_GetNodeMap
   or KESTREL_Module_GetPort. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_System_ToModule(KESTREL_SYSTEM system, KESTREL_MODULE* module);
/* Needed for KESTREL_EventSupportingModule_EnableEvents, which does not take the plain module
   handle. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_System_ToEventSupportingModule(KESTREL_SYSTEM system, KESTREL_EVENT_SUPPORTING_MODULE* module);

/* ---- Interface descriptor and interface -------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InterfaceDescriptor_GetKey(KESTREL_INTERFACE_DESCRIPTOR descriptor,
                                                                            char* text, size_t* size);
/* Devices are searched on the opened interface, not on its descriptor, so this comes before
   KESTREL_Interface_UpdateDevices. The caller owns the result. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_InterfaceDescriptor_OpenInterface(KESTREL_INTERFACE_DESCRIPTOR descriptor, KESTREL_INTERFACE* iface);
/* Use it in the found callback to read the ID that a later lost notification will carry. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InterfaceDescriptor_ToModuleDescriptor(
    KESTREL_INTERFACE_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module);

/* Devices opened through this interface should be destructed before it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_Destruct(KESTREL_INTERFACE iface);
/* The key contains the system's key. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_GetKey(KESTREL_INTERFACE iface, char* text, size_t* size);
/* A label for people; for recognising the interface use its key, which also tells the system apart
   from others. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_GetDisplayName(KESTREL_INTERFACE iface, char* text,
                                                                          size_t* size);
/* Unlike the key, this text is not described as containing the system's. Two systems could report
   equal IDs, so compare the ID within one system only. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_GetID(KESTREL_INTERFACE iface, char* text, size_t* size);
/* Can be more precise than the system's type: under a system that reports "Mixed", an interface
   still names its own technology. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_GetTLType(KESTREL_INTERFACE iface, char* text, size_t* size);
/* Found and lost notifications arrive one at a time within this call. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_UpdateDevices(KESTREL_INTERFACE iface, uint64_t timeout_ms);
/* Follows the same order as for interfaces: register first, then call
   KESTREL_Interface_UpdateDevices, which delivers the notifications before it returns. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_RegisterDeviceFoundCallback(
    KESTREL_INTERFACE iface, KESTREL_DEVICE_FOUND_CALLBACK callback, void* context, KESTREL_CALLBACK_HANDLE* handle);
/* Takes the interface on which the callback was registered. The same function registered on two
   interfaces has two handles, each to be removed from its own interface. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_Interface_UnregisterDeviceFoundCallback(KESTREL_INTERFACE iface, KESTREL_CALLBACK_HANDLE handle);
/* What arrives is the ID text of the descriptor, not the device key. Comparing it with
   KESTREL_DeviceDescriptor_GetKey would look for the wrong text; save the ID through
   KESTREL_DeviceDescriptor_ToModuleDescriptor when the device is found. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_RegisterDeviceLostCallback(KESTREL_INTERFACE iface,
                                                                                      KESTREL_LOST_CALLBACK callback,
                                                                                      void* context,
                                                                                      KESTREL_CALLBACK_HANDLE* handle);
/* Unregister before destructing the interface, while its handle is still accepted. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_UnregisterDeviceLostCallback(KESTREL_INTERFACE iface,
                                                                                        KESTREL_CALLBACK_HANDLE handle);
/* Leads to the interface's own features on the host, not to those of a camera attached to it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Interface_ToModule(KESTREL_INTERFACE iface, KESTREL_MODULE* module);
/* Events enabled through this view concern the interface; those of a device need the device's own
   view. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_Interface_ToEventSupportingModule(KESTREL_INTERFACE iface, KESTREL_EVENT_SUPPORTING_MODULE* module);

/* ---- Device descriptor ------------------------------------------------------------- */

/* Equals the opened device's key and contains the interface's key. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetKey(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                         char* text, size_t* size);
/* This getter and the ones after it read the descriptor, so a list of cameras can be shown without
   opening any of them and without taking access away from another program. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetDisplayName(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                                 char* text, size_t* size);
/* Cameras of one type share this text, so it needs the serial number beside it to single one out. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetModelName(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                               char* text, size_t* size);
/* It is text, not a number: keep leading zeros and letters, and compare as strings. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetSerialNumber(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                                  char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetTLType(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                            char* text, size_t* size);
/* May be empty when nobody has named the camera. The size is then 1 for the NUL alone, not 0, so
   test the first character or compare the size with 1. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DeviceDescriptor_GetUserDefinedName(KESTREL_DEVICE_DESCRIPTOR descriptor, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetVendorName(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                                char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetVersion(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                             char* text, size_t* size);
/* Writes one of the KESTREL_DEVICE_ACCESS_STATUS values. It describes the moment of the call, and
   another program can change it right afterwards. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_GetAccessStatus(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                                  int32_t* status);
/* Takes a KESTREL_DEVICE_ACCESS_TYPE value. A true answer is no reservation: another program can
   take the device before KESTREL_DeviceDescriptor_OpenDevice runs, so the result of the open call
   still has to be checked. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_IsOpenable(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                             int32_t access_type,
                                                                             KESTREL_FLAG* openable);
/* Ask for the least access that does the job; READ_ONLY does not give the right to change
   settings. The device is owned by the caller and released with KESTREL_Device_Destruct. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_OpenDevice(KESTREL_DEVICE_DESCRIPTOR descriptor,
                                                                             int32_t access_type,
                                                                             KESTREL_DEVICE* device);
/* Registered on one descriptor, so a program that follows several cameras registers once for each
   and keeps one handle per descriptor. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_RegisterInformationChangedCallback(
    KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_INFORMATION_CHANGED_CALLBACK callback, void* context,
    KESTREL_CALLBACK_HANDLE* handle);
/* Descriptor and handle must belong together, as with the other unregister functions. Forget the
   pair once this has succeeded. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DeviceDescriptor_UnregisterInformationChangedCallback(
    KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_CALLBACK_HANDLE handle);
/* The generic view gives the ID that the device-lost callback will report, which has no getter on
   the device descriptor itself. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DeviceDescriptor_ToModuleDescriptor(KESTREL_DEVICE_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module);

/* ---- Generic views: module descriptor, module, event-supporting module ------------- */

/* The ID that lost notifications report. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_ModuleDescriptor_GetID(KESTREL_MODULE_DESCRIPTOR module, char* text,
                                                                        size_t* size);

/* Ask before indexing: the valid indexes for KESTREL_Module_GetNodeMap end at count - 1. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetNumNodeMaps(KESTREL_MODULE module, uint64_t* count);
/* Index 0 is the module's own feature map. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetNodeMap(KESTREL_MODULE module, uint64_t index,
                                                                   KESTREL_NODE_MAP* node_map);
/* The port reaches registers by address and byte count, without the names, limits and access
   states that nodes provide. Prefer a node wherever one exists for the value. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetPort(KESTREL_MODULE module, KESTREL_PORT* port);

/* NOT_AVAILABLE: the module lacks the events; NOT_IMPLEMENTED: the transport layer does. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventSupportingModule_EnableEvents(
    KESTREL_EVENT_SUPPORTING_MODULE module, int32_t event_type, KESTREL_EVENT_CONTROLLER* controller);

/* ---- Device and remote device ------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_Destruct(KESTREL_DEVICE device);
/* Being equal to the descriptor's key, it lets an opened device be matched to its entry in a
   device list by comparing two strings. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetKey(KESTREL_DEVICE device, char* text, size_t* size);
/* Reports how the open device can be used now, with the same values as the descriptor's status. It
   can differ from the access type asked for on opening, because the two are different sets of
   numbers. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetAccessStatus(KESTREL_DEVICE device, int32_t* status);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetDisplayName(KESTREL_DEVICE device, char* text, size_t* size);
/* Opened counterpart of the descriptor's ID; a device has both an ID and a key, so compare like
   with like. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetID(KESTREL_DEVICE device, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetModelName(KESTREL_DEVICE device, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetSerialNumber(KESTREL_DEVICE device, char* text,
                                                                        size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetTLType(KESTREL_DEVICE device, char* text, size_t* size);
/* As with the descriptor, an unnamed camera gives an empty text with a size of 1. Fall back to
   model and serial number for a label. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetUserDefinedName(KESTREL_DEVICE device, char* text,
                                                                           size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetVendorName(KESTREL_DEVICE device, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetVersion(KESTREL_DEVICE device, char* text, size_t* size);
/* Can be 0 for a device that offers no stream, which is a successful answer. Check it before
   asking for stream 0. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetNumDataStreams(KESTREL_DEVICE device, uint64_t* count);
/* Delivers a descriptor. Image transfer needs KESTREL_DataStreamDescriptor_OpenDataStream on it
   first. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetDataStream(KESTREL_DEVICE device, uint64_t index,
                                                                      KESTREL_DATA_STREAM_DESCRIPTOR* stream);
/* The device stands for the host's side of the connection, the remote device for the camera
   itself. Camera settings such as exposure are therefore found through this handle and not through
   KESTREL_Device_ToModule. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_GetRemoteDevice(KESTREL_DEVICE device,
                                                                        KESTREL_REMOTE_DEVICE* remote);
/* Its node map at index 0 holds the transport layer's features for this device, such as those of
   the connection; looking up a camera feature there answers NOT_FOUND unless the producer happens
   to have one of that name. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Device_ToModule(KESTREL_DEVICE device, KESTREL_MODULE* module);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_Device_ToEventSupportingModule(KESTREL_DEVICE device, KESTREL_EVENT_SUPPORTING_MODULE* module);

/* Second half of the way to the camera's settings: remote device, module,
   KESTREL_Module_GetNodeMap with index 0, then KESTREL_NodeMap_FindNode. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RemoteDevice_ToModule(KESTREL_REMOTE_DEVICE remote,
                                                                       KESTREL_MODULE* module);

/* ---- Data-stream descriptor -------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStreamDescriptor_GetKey(KESTREL_DATA_STREAM_DESCRIPTOR descriptor,
                                                                             char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStreamDescriptor_ToModuleDescriptor(
    KESTREL_DATA_STREAM_DESCRIPTOR descriptor, KESTREL_MODULE_DESCRIPTOR* module);
/* The stream is owned by the caller and should be destructed before its device. Opening it moves
   no images yet: buffers have to be announced and queued first. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DataStreamDescriptor_OpenDataStream(KESTREL_DATA_STREAM_DESCRIPTOR descriptor, KESTREL_DATA_STREAM* stream);

/* ---- Port and port URL ------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_GetNumURLs(KESTREL_PORT port, uint64_t* count);
/* A port can offer its description file at several places, hence the index. Each URL handle
   belongs to the library. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_GetURL(KESTREL_PORT port, uint64_t index, KESTREL_PORT_URL* url);
/* Ordinal 348. Reads exactly size bytes at the address. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_Read(KESTREL_PORT port, uint64_t address, void* data,
                                                           size_t size);
/* Ordinal 349. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Port_Write(KESTREL_PORT port, uint64_t address, const void* data,
                                                            size_t size);
/* The name ends in "xml" or "zip". */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileName(KESTREL_PORT_URL url, char* text, size_t* size);
/* Together with the file size this gives the arguments for KESTREL_Port_Read on the same port.
   Address 0x1000 and size 0x800 cover the bytes 0x1000 to 0x17FF. A name ending in "zip" means the
   bytes read are compressed and have to be unpacked before parsing. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileRegisterAddress(KESTREL_PORT_URL url,
                                                                                uint64_t* address);
/* Size of the file as stored, so for a "zip" name it is the packed size and not that of the XML
   inside. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_PortURL_GetFileSize(KESTREL_PORT_URL url, uint64_t* size);

/* ---- Node map ---------------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetNumNodes(KESTREL_NODE_MAP node_map, uint64_t* count);
/* For walking through all nodes; to reach a known one, KESTREL_NodeMap_FindNode is the direct way
   and does not depend on the order of the list. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetNode(KESTREL_NODE_MAP node_map, uint64_t index,
                                                                 KESTREL_NODE* node);
/* An unknown name answers NOT_FOUND. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_FindNode(KESTREL_NODE_MAP node_map, const char* name,
                                                                  size_t length, KESTREL_NODE* node);
/* Re-entrant for the holding thread. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Lock(KESTREL_NODE_MAP node_map);
/* Because the lock is re-entrant, each successful lock needs one unlock on the same thread: after
   two locks, a single unlock still keeps other threads out. Hold the lock across steps that belong
   together, such as setting a selector and reading the value it selects, or another thread can
   move the selector in between. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Unlock(KESTREL_NODE_MAP node_map);
/* Takes the time since the previous poll, not a time-out or a clock reading. Nodes with a polling
   time add it up and go stale once it is reached: with a polling time of 1000 ms and polls
   reporting 400 ms each, the third one (1200 ms) triggers it. Passing a running total would make
   nodes refresh far too often. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Poll(KESTREL_NODE_MAP node_map, int64_t elapsed_ms);
/* The length includes the NUL: "cam.txt" passes 8, not the 7 that strlen gives. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_StoreToFile(KESTREL_NODE_MAP node_map, const char* path,
                                                                     size_t length);
/* Fails when a setting of the file could not be applied, the last error naming each. A file
 * stored from a camera of another model whose every setting applied succeeds with a note. A
 * file of more than KESTREL_MAX_SETTINGS_FILE_SIZE bytes is refused unread. */
#define KESTREL_MAX_SETTINGS_FILE_SIZE (UINT64_C(64) << 20)
/* The limit works out to 64 * 1048576 = 67108864 bytes, and a file of exactly that size is still
   accepted. Settings that could be applied may already be in the camera when the call fails on
   others, so a failure does not mean the old state is intact. On success, ask
   KESTREL_NodeMap_GetLoadNote on the same thread. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_LoadFromFile(KESTREL_NODE_MAP node_map, const char* path,
                                                                      size_t length);
/* The note of the calling thread's latest successful KESTREL_NodeMap_LoadFromFile on this node
 * map; an empty text when it had none. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetLoadNote(KESTREL_NODE_MAP node_map, char* text,
                                                                     size_t* size);
/* Makes the chunk nodes of this map show the data sent with one particular frame. Call it for each
   buffer, and while the buffer is still handed out: once queued again, its memory is free for the
   next frame. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_UpdateChunkNodes(KESTREL_NODE_MAP node_map,
                                                                          KESTREL_BUFFER buffer);
/* Does for event nodes what the function above does for chunk nodes. It has to come before
   KESTREL_Event_Destruct, which ends the event handle it needs. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_UpdateEventNodes(KESTREL_NODE_MAP node_map,
                                                                          KESTREL_EVENT event);

/* ---- Node -------------------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetName(KESTREL_NODE node, char* text, size_t* size);
/* For people only. KESTREL_NodeMap_FindNode looks up the name, so a display name must not be
   stored as the key to a setting. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetDisplayName(KESTREL_NODE node, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetDescription(KESTREL_NODE node, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetToolTip(KESTREL_NODE node, char* text, size_t* size);
/* Writes a KESTREL_NODE_TYPE value. Ask for it before casting when walking through nodes of
   unknown type. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetType(KESTREL_NODE node, int32_t* type);
/* The state depends on other settings and on the camera's activity: a width that is writable at
   rest usually turns read-only during acquisition. Read it shortly before use instead of keeping
   it from start-up. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetAccessStatus(KESTREL_NODE node, int32_t* status);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetVisibility(KESTREL_NODE node, int32_t* visibility);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetCachingMode(KESTREL_NODE node, int32_t* mode);
/* In milliseconds, the same unit as elapsed_ms of KESTREL_NodeMap_Poll, which does the refreshing.
   Without those poll calls the time has no effect. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetPollingTime(KESTREL_NODE node, int64_t* polling_time_ms);
/* True for nodes that users can reach through the category tree; others are helpers that the
   description file uses to compute a feature. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetIsFeature(KESTREL_NODE node, KESTREL_FLAG* is_feature);
/* Marks values that belong in a stored set of settings. A measured temperature, for one, makes no
   sense when written back later. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetIsStreamable(KESTREL_NODE node, KESTREL_FLAG* is_streamable);
/* Selecting nodes decide which of several values this node currently stands for. If a gain node is
   selected by a channel selector, its value is that of the channel chosen at the moment, so set
   the selector first. A count of 0 means the node has one value only. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetNumSelectingNodes(KESTREL_NODE node, uint64_t* count);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetSelectingNode(KESTREL_NODE node, uint64_t index,
                                                                       KESTREL_NODE* selecting);
/* The opposite direction: the nodes whose meaning changes when this node, a selector, is set.
   Values already read from them are out of date after such a change. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetNumSelectedNodes(KESTREL_NODE node, uint64_t* count);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetSelectedNode(KESTREL_NODE node, uint64_t index,
                                                                      KESTREL_NODE* selected);
/* The callback gets the node but not its new value, so it has to read that itself. It runs on a
   library thread, so anything reached through context that other threads also use needs protection
   of its own. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_RegisterChangedCallback(KESTREL_NODE node,
                                                                              KESTREL_NODE_CHANGED_CALLBACK callback,
                                                                              void* context,
                                                                              KESTREL_CALLBACK_HANDLE* handle);
/* Call it before freeing the context or releasing the module that the node map belongs to. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_UnregisterChangedCallback(KESTREL_NODE node,
                                                                                KESTREL_CALLBACK_HANDLE handle);
/* Casts answer INVALID_CAST when the node is of another type. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToIntegerNode(KESTREL_NODE node, KESTREL_INTEGER_NODE* typed);
/* A cast changes the view, not the node: the typed handle and the generic one speak of the same
   node, and neither has to be released. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToBooleanNode(KESTREL_NODE node, KESTREL_BOOLEAN_NODE* typed);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToCommandNode(KESTREL_NODE node, KESTREL_COMMAND_NODE* typed);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToFloatNode(KESTREL_NODE node, KESTREL_FLOAT_NODE* typed);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToStringNode(KESTREL_NODE node, KESTREL_STRING_NODE* typed);
/* Register nodes hold a block of raw bytes. An integer or float that is stored in a register of
   the camera still has its own type and does not cast to this one. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToRegisterNode(KESTREL_NODE node, KESTREL_REGISTER_NODE* typed);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToCategoryNode(KESTREL_NODE node, KESTREL_CATEGORY_NODE* typed);
/* The enumeration itself. Its choices are nodes of their own with a different type, reached by the
   cast below or through KESTREL_EnumerationNode_GetEntry. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToEnumerationNode(KESTREL_NODE node,
                                                                        KESTREL_ENUMERATION_NODE* typed);
/* For entries met while walking through the whole node map; those fetched from an enumeration node
   already come with this type. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToEnumerationEntryNode(KESTREL_NODE node,
                                                                             KESTREL_ENUMERATION_ENTRY_NODE* typed);

/* ---- Integer node ------------------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetMinimum(KESTREL_INTEGER_NODE node, int64_t* minimum);
/* Limits are not constants. On a sensor 1920 pixels wide, an offset of 320 typically leaves a
   maximum width of 1600, so ask again after changing a related setting. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetMaximum(KESTREL_INTEGER_NODE node, int64_t* maximum);
/* Meaningful only when the increment type is FIXED, so check that first, which also avoids
   dividing by a meaningless value. To fit a wish of 45 to minimum 16 and increment 8: (45 - 16) /
   8 = 3 in whole numbers, and 16 + 3 * 8 = 40. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetIncrement(KESTREL_INTEGER_NODE node,
                                                                          int64_t* increment);
/* Separates "no increment" and "list of values" from a fixed step. Only the last of these allows
   the calculation with minimum and increment. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetIncrementType(KESTREL_INTEGER_NODE node, int32_t* type);
/* Empty for a plain number, in which case the size is 1. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetUnit(KESTREL_INTEGER_NODE node, char* text,
                                                                     size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetRepresentation(KESTREL_INTEGER_NODE node,
                                                                               int32_t* representation);
/* Pass KESTREL_CACHE_POLICY_DEFAULT. The value is signed 64 bit whatever the representation says,
   so an unsigned register with its top bit set may need care when shown. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetValue(KESTREL_INTEGER_NODE node, int32_t cache_policy,
                                                                      int64_t* value);
/* A valid value lies between minimum and maximum and fits the increment. Writing one node can
   change the limits of another, so the order matters when several are set: to enlarge an image
   that is shifted, lower the offset first and then raise the width. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_SetValue(KESTREL_INTEGER_NODE node, int64_t value);
/* Needed for the shared questions, such as access status before a write, because they take the
   generic handle. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_ToNode(KESTREL_INTEGER_NODE node, KESTREL_NODE* generic);

/* ---- Boolean node ------------------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_GetValue(KESTREL_BOOLEAN_NODE node, int32_t cache_policy,
                                                                      KESTREL_FLAG* value);
/* Pass KESTREL_FLAG_TRUE or KESTREL_FLAG_FALSE, not an arbitrary int. The parameter has 8 bits, so
   a masked value such as 256 arrives as 0 on usual platforms and 128 as -128, both of which count
   as false. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_SetValue(KESTREL_BOOLEAN_NODE node, KESTREL_FLAG value);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_ToNode(KESTREL_BOOLEAN_NODE node, KESTREL_NODE* generic);

/* ---- Float node -------------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetMinimum(KESTREL_FLOAT_NODE node, double* minimum);
/* As with integers, the limit can move with other settings; the longest exposure often depends on
   the frame rate, for one. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetMaximum(KESTREL_FLOAT_NODE node, double* maximum);
/* Check the increment type first, as for integers. Steps such as 0.1 have no exact binary form, so
   test with a small tolerance instead of comparing a division's result with a whole number. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetIncrement(KESTREL_FLOAT_NODE node, double* increment);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetIncrementType(KESTREL_FLOAT_NODE node, int32_t* type);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetUnit(KESTREL_FLOAT_NODE node, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetRepresentation(KESTREL_FLOAT_NODE node,
                                                                             int32_t* representation);
/* Chooses between plain and exponent notation for display; KESTREL_FloatNode_GetValue is
   unaffected by it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetDisplayNotation(KESTREL_FLOAT_NODE node,
                                                                              int32_t* notation);
/* Concerns the text shown to people. Rounding a value to this precision before writing it back
   would change the setting. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetDisplayPrecision(KESTREL_FLOAT_NODE node,
                                                                               int64_t* precision);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetValue(KESTREL_FLOAT_NODE node, int32_t cache_policy,
                                                                    double* value);
/* The camera may keep the nearest value it can represent. Read the value back if the exact setting
   matters, and do not test it for equality with what was written. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_SetValue(KESTREL_FLOAT_NODE node, double value);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_ToNode(KESTREL_FLOAT_NODE node, KESTREL_NODE* generic);

/* ---- String node ------------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_GetMaximumLength(KESTREL_STRING_NODE node, int64_t* length);
/* Two-call string; the policy is passed on both calls. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_GetValue(KESTREL_STRING_NODE node, int32_t cache_policy,
                                                                     char* text, size_t* size);
/* An empty string passes length 1. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_SetValue(KESTREL_STRING_NODE node, const char* text,
                                                                     size_t length);
/* Gives access to the name and the access state. Read the latter before a write, since a text node
   can be read-only. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_ToNode(KESTREL_STRING_NODE node, KESTREL_NODE* generic);

/* ---- Command node ------------------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_Execute(KESTREL_COMMAND_NODE node);
/* TIMEOUT when the command is not done in time. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_WaitUntilDone(KESTREL_COMMAND_NODE node,
                                                                           uint64_t timeout_ms);
/* Whether a command can be executed now is answered by KESTREL_Node_GetAccessStatus, which takes
   the generic handle that this provides. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_ToNode(KESTREL_COMMAND_NODE node, KESTREL_NODE* generic);

/* ---- Register node ----------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_GetAddress(KESTREL_REGISTER_NODE node, uint64_t* address);
/* Counts bytes. Call it first to size the buffer for KESTREL_RegisterNode_Read, which is a single
   call and, unlike the two-call getters, does not report a size itself. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_GetLength(KESTREL_REGISTER_NODE node, uint64_t* length);
/* Ordinal 356. The library judges the length. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_Read(KESTREL_REGISTER_NODE node, int32_t cache_policy,
                                                                   void* data, size_t length);
/* Ordinal 358. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_Write(KESTREL_REGISTER_NODE node, const void* data,
                                                                    size_t length);
/* The generic handle leads to the access state, which tells whether reading, writing or both make
   sense for this register. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_ToNode(KESTREL_REGISTER_NODE node, KESTREL_NODE* generic);

/* ---- Category node ----------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_GetNumSubNodes(KESTREL_CATEGORY_NODE node,
                                                                             uint64_t* count);
/* A sub-node can itself be a category, so a tree view asks KESTREL_Node_GetType of each and
   descends on KESTREL_NODE_TYPE_CATEGORY. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_GetSubNode(KESTREL_CATEGORY_NODE node, uint64_t index,
                                                                         KESTREL_NODE* sub_node);
/* Provides the display name and visibility of the category, which a tree view needs for its
   heading. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_ToNode(KESTREL_CATEGORY_NODE node, KESTREL_NODE* generic);

/* ---- Enumeration and enumeration entry nodes --------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetNumEntries(KESTREL_ENUMERATION_NODE node,
                                                                               uint64_t* count);
/* The index is a position in the list and not the entry's number: the entry at index 2 may well
   have the value 16. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetEntry(KESTREL_ENUMERATION_NODE node, uint64_t index,
                                                                          KESTREL_ENUMERATION_ENTRY_NODE* entry);
/* Delivers the entry, not its text or number. Pass it to
   KESTREL_EnumerationEntryNode_GetSymbolicValue or KESTREL_EnumerationEntryNode_GetValue for
   those. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetCurrentEntry(KESTREL_ENUMERATION_NODE node,
                                                                                 int32_t cache_policy,
                                                                                 KESTREL_ENUMERATION_ENTRY_NODE* entry);
/* Use an entry obtained from this same enumeration. Another enumeration may have an entry of the
   same name, but that is a different node. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntry(KESTREL_ENUMERATION_NODE node,
                                                                                 KESTREL_ENUMERATION_ENTRY_NODE entry);
/* Expects the number from KESTREL_EnumerationEntryNode_GetValue, not a list index. Mixing the two
   goes unnoticed as long as the values run 0, 1, 2 and picks a wrong entry once they do not. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntryByValue(KESTREL_ENUMERATION_NODE node,
                                                                                        int64_t value);
/* Takes the symbolic text, not the display name, and the length counts the NUL: "Mono8" passes 6.
   Symbolic texts are the better choice for stored settings, since they can be read and the numbers
   may differ between cameras. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntryBySymbolicValue(
    KESTREL_ENUMERATION_NODE node, const char* symbolic, size_t length);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_ToNode(KESTREL_ENUMERATION_NODE node,
                                                                        KESTREL_NODE* generic);

/* This is the text that KESTREL_EnumerationNode_SetCurrentEntryBySymbolicValue accepts; the
   entry's node name from KESTREL_Node_GetName can differ from it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_EnumerationEntryNode_GetSymbolicValue(KESTREL_ENUMERATION_ENTRY_NODE entry, char* text, size_t* size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationEntryNode_GetValue(KESTREL_ENUMERATION_ENTRY_NODE entry,
                                                                               int64_t* value);
/* An entry has an access state of its own. Check it through the generic handle before offering the
   choice, as not every entry is available under the current settings. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationEntryNode_ToNode(KESTREL_ENUMERATION_ENTRY_NODE entry,
                                                                             KESTREL_NODE* generic);

/* ---- Data stream ------------------------------------------------------------------- */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_Destruct(KESTREL_DATA_STREAM stream);
/* Text key of the open stream, read with the usual pair of calls. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_GetKey(KESTREL_DATA_STREAM stream, char* text,
                                                                   size_t* size);
/* The library allocates the memory; user_pointer may be null. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_AllocAndAnnounceBuffer(KESTREL_DATA_STREAM stream,
                                                                                   uint64_t size, void* user_pointer,
                                                                                   KESTREL_BUFFER* buffer);
/* Hands the buffer over to be filled. Do it once after announcing and again after each frame is
   processed, and finish reading or copy the image first, because the next frame may overwrite it.
   If no buffer is queued when a frame arrives, the frame is lost and counted by
   KESTREL_DataStream_GetNumUnderrun. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_QueueBuffer(KESTREL_DATA_STREAM stream,
                                                                        KESTREL_BUFFER buffer);
/* Undoes the announcement; drop the handle and any pointer from KESTREL_Buffer_GetBasePtr with it.
   A buffer still in the pools is not free to go, so the order at the end is: stop the acquisition,
   flush with KESTREL_FLUSH_MODE_ALL_DISCARD, revoke each buffer, destruct the stream. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_RevokeBuffer(KESTREL_DATA_STREAM stream,
                                                                         KESTREL_BUFFER buffer);
/* ABORTED after KESTREL_DataStream_KillWait or a stop; a kill without a waiter ends the
 * next wait. KESTREL_INFINITE waits without limit. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_WaitForFinishedBuffer(KESTREL_DATA_STREAM stream,
                                                                                  uint64_t timeout_ms,
                                                                                  KESTREL_BUFFER* buffer);
/* Meant for a thread other than the waiting one. Since a kill without a waiter is kept for the
   next wait, a thread that was just about to wait is ended too; by the same rule, a needless kill
   makes the first wait of a later run answer ABORTED. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_KillWait(KESTREL_DATA_STREAM stream);
/* Readies the host for receiving; the camera is started separately through its own command node.
   Announce and queue buffers before this call and start the camera after it, or the first frames
   find nowhere to go. A frame_count of KESTREL_INFINITE runs until stopped, while 10 ends after
   ten frames. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_StartAcquisition(KESTREL_DATA_STREAM stream,
                                                                             int32_t start_mode, uint64_t frame_count);
/* Stop the camera before this call, the reverse of the starting order. Waiting threads get
   ABORTED; buffers are still announced afterwards and need flushing and revoking. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_StopAcquisition(KESTREL_DATA_STREAM stream,
                                                                            int32_t stop_mode);
/* Takes one of the KESTREL_FLUSH_MODE values: ALL_TO_INPUT prepares the announced buffers for
   another run, ALL_DISCARD empties the pools ahead of revoking. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_Flush(KESTREL_DATA_STREAM stream, int32_t mode);
/* Tells about the stream on the host, not whether the camera is sending: a stream waiting for a
   trigger is grabbing without delivering anything. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_IsGrabbing(KESTREL_DATA_STREAM stream,
                                                                       KESTREL_FLAG* grabbing);
/* Frames lost so far for lack of a queued buffer. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_GetNumUnderrun(KESTREL_DATA_STREAM stream, uint64_t* count);
/* Leads to the features and port of the stream itself, not to those of the camera. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_DataStream_ToModule(KESTREL_DATA_STREAM stream,
                                                                     KESTREL_MODULE* module);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_DataStream_ToEventSupportingModule(KESTREL_DATA_STREAM stream, KESTREL_EVENT_SUPPORTING_MODULE* module);

/* ---- Buffer ------------------------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_HasImage(KESTREL_BUFFER buffer, KESTREL_FLAG* has_image);
/* Worth asking before KESTREL_Buffer_UpdateChunks, because cameras send chunks only when they are
   switched on. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_HasChunks(KESTREL_BUFFER buffer, KESTREL_FLAG* has_chunks);
/* A successful wait says that the buffer is finished, not that all of its data arrived. Check this
   flag before using the image, or parts of it may be left from an earlier frame. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_IsIncomplete(KESTREL_BUFFER buffer, KESTREL_FLAG* incomplete);
/* Queued means held in the library's pools rather than handed out. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_IsQueued(KESTREL_BUFFER buffer, KESTREL_FLAG* queued);
/* Gaps in the sequence show frames that never reached the caller: 7 followed by 10 means that 8
   and 9 are missing. Compare with the previous buffer of the same run, since the count may begin
   anew with the next one. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetFrameID(KESTREL_BUFFER buffer, uint64_t* frame_id);
/* Counted in pixels, so the bytes in a line also depend on the pixel format: 640 pixels take 640
   bytes at 8 bits each and 1280 at 16. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetWidth(KESTREL_BUFFER buffer, uint64_t* width);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetHeight(KESTREL_BUFFER buffer, uint64_t* height);
/* The pixel-format code is in the low 32 bits. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetPixelFormat(KESTREL_BUFFER buffer, uint64_t* pixel_format);
/* Points to the start of the whole buffer, not of the image; add KESTREL_Buffer_GetImageOffset to
   reach the first pixel. The memory belongs to the library and must not be freed by the caller. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetBasePtr(KESTREL_BUFFER buffer, void** base);
/* In bytes from the base pointer. Use it even if it has been 0 so far, since a payload may carry
   other data ahead of the image. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetImageOffset(KESTREL_BUFFER buffer, uint64_t* offset);
/* Size of the buffer, not of the image. From the first pixel there are at most size - offset
   bytes: 1000064 with an offset of 64 leaves 1000000. Compare the image size computed from width,
   height and format with that before reading. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetSize(KESTREL_BUFFER buffer, uint64_t* size);
/* Compare with KESTREL_PAYLOAD_TYPE_CHUNK_DATA. Other values are possible, so treat the type as
   open-ended. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetPayloadType(KESTREL_BUFFER buffer, int32_t* payload_type);
/* Two-call byte block: data null and *size 0 first, then a buffer of the reported size. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetInfo(KESTREL_BUFFER buffer, int32_t command,
                                                                int32_t* data_type, void* data, size_t* size);
/* Chunks are listed after this call: update, ask for the count, fetch each by index. Repeat it for
   each new frame, since the buffer's contents and with them the chunks have changed. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_UpdateChunks(KESTREL_BUFFER buffer);
/* Belongs to the frame last updated from; do not carry a count over from one buffer to the next. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetNumChunks(KESTREL_BUFFER buffer, uint64_t* count);
/* Each call hands out a new chunk handle, owned by the caller. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_GetChunk(KESTREL_BUFFER buffer, uint64_t index,
                                                                 KESTREL_BUFFER_CHUNK* chunk);
/* A buffer is a module too, and this view gives its own node map where the producer has one. Chunk
   values for the camera's nodes come through KESTREL_NodeMap_UpdateChunkNodes instead. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Buffer_ToModule(KESTREL_BUFFER buffer, KESTREL_MODULE* module);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_Buffer_ToEventSupportingModule(KESTREL_BUFFER buffer, KESTREL_EVENT_SUPPORTING_MODULE* module);

/* ---- Buffer chunk ------------------------------------------------------------------ */

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_Destruct(KESTREL_BUFFER_CHUNK chunk);
/* Says how the bytes are to be read. Compare it with a known ID such as KESTREL_CHUNK_ID_LINE_INFO
   and skip the ones not recognised; the ID is 64 bit here although that constant fits 32. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetID(KESTREL_BUFFER_CHUNK chunk, uint64_t* id);
/* Use the pointer only while the buffer is handed out to the caller, before it is queued again or
   revoked. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetBasePtr(KESTREL_BUFFER_CHUNK chunk, void** base);
/* Check it before reading fields. The line-information chunk has a uint16 at byte 6, which
   occupies bytes 6 and 7, so at least 8 bytes are needed. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BufferChunk_GetSize(KESTREL_BUFFER_CHUNK chunk, uint64_t* size);

/* ---- Event controller and event ---------------------------------------------------- */

/* Only when no thread waits on the controller. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_Destruct(KESTREL_EVENT_CONTROLLER controller);
/* ABORTED after KESTREL_EventController_KillWait; a kill without a waiter ends the next
 * wait. KESTREL_INFINITE waits without limit. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_WaitForEvent(KESTREL_EVENT_CONTROLLER controller,
                                                                              uint64_t timeout_ms,
                                                                              KESTREL_EVENT* event);
/* First step of taking a controller down: kill the wait, let the waiting thread see ABORTED and
   finish, and only then call KESTREL_EventController_Destruct. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EventController_KillWait(KESTREL_EVENT_CONTROLLER controller);

/* Each event that KESTREL_EventController_WaitForEvent delivers is owned by the caller, so a
   waiting loop has to release one per round or it piles them up. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_Destruct(KESTREL_EVENT event);
/* Writes a KESTREL_EVENT_TYPE value. Custom types start at 1000, so numbers without a name here
   can occur. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetType(KESTREL_EVENT event, int32_t* type);
/* Tells apart events of one type, so read it together with the type: the same ID under another
   type means something else. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetID(KESTREL_EVENT event, uint64_t* id);
/* Two-call byte block: the event's payload. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetData(KESTREL_EVENT event, void* data, size_t* size);
/* Two-call byte block: the event as the producer delivered it. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Event_GetRawData(KESTREL_EVENT event, void* data, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_KESTREL_H */
