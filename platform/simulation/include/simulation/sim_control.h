/* Test control of the simulated producer. Exported by lumeyard-sim.cti next to the
 * GenTL functions; tests reach it by dlopen of the same file, so they act on the
 * world the consumer sees. Every function returns a GC_ERROR code (0 on success)
 * unless noted; strings are NUL-terminated. Changes to interfaces and devices show
 * up at the next TLUpdateInterfaceList / IFUpdateDeviceList, as with real hardware. */
#ifndef LUMEYARD_SIMULATION_SIM_CONTROL_H
#define LUMEYARD_SIMULATION_SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_API __attribute__((visibility("default")))

/* Variant flags of a simulated camera (bits, combinable). */
enum SimVariant {
    SIM_VARIANT_NO_DATA_STREAM = 0x01,         /* DevGetNumDataStreams reports 0 */
    SIM_VARIANT_CONTINUOUS_ONLY = 0x02,        /* AcquisitionMode offers Continuous only */
    SIM_VARIANT_NO_FILE_ACCESS = 0x04,         /* no FileAccessControl features */
    SIM_VARIANT_NO_BINNING_DECIMATION = 0x08,  /* no binning/decimation mode features, no decimation */
    SIM_VARIANT_BRIGHTNESS_AUTO_TARGET = 0x10, /* the camera's own BrightnessAuto* target features */
    SIM_VARIANT_CHUNK_ONLY = 0x20,             /* every frame is chunk data only (payload type 4): the pixels
                                                  are the first chunk, then Width, Height and PixelFormat */
    SIM_VARIANT_NO_REMOTE_EVENTS = 0x40,       /* registering EVENT_REMOTE_DEVICE fails with GC_ERR_NOT_AVAILABLE */
    SIM_VARIANT_TWO_DATA_STREAMS = 0x80,       /* two data streams, "Stream0" and "Stream1" */
    SIM_VARIANT_NO_ROOT_CATEGORY = 0x100,      /* the remote description's top category is "DeviceRoot", not "Root" */
    SIM_VARIANT_NO_FRAME_RATE = 0x200,         /* no AcquisitionFrameRate(Enable): the period follows ExposureTime */
    SIM_VARIANT_NO_STREAMABLE = 0x400,         /* no node of the remote description is marked streamable */
    SIM_VARIANT_MANY_FEATURES = 0x800,         /* 4,900 more remote features ("ExtensionControl": 49 categories
                                                  "ExtensionGroup00".. of 100 integers, floats and booleans
                                                  "Extension0000".."Extension4899") */
    SIM_VARIANT_GAIN_WITHOUT_UNIT = 0x1000,    /* "Gain" names no unit (a plain factor) instead of "dB" */
    SIM_VARIANT_WIDE_INTEGERS = 0x10000        /* "WideIntegerControl": "WideInteger" (decimal) and
                                                  "WideHexInteger" (hexadecimal, increment 16), each
                                                  0 to 2^63 - 1 in eight bytes */
};

/* Sensor kinds. */
enum SimSensor { SIM_SENSOR_MONO = 0, SIM_SENSOR_BAYER_RG = 1, SIM_SENSOR_BAYER_GR = 2 };

/* Description of a camera to plug in. Empty or NULL strings take defaults derived
 * from the serial number; zero addresses take defaults in the interface's subnet. */
typedef struct SimDeviceConfig {
    const char* serialNumber;     /* required, unique in the world */
    const char* vendorName;       /* DEVICE_INFO_VENDOR */
    const char* remoteVendorName; /* remote "DeviceVendorName" */
    const char* modelName;
    const char* userDefinedName;
    const char* firmwareVersion;             /* DEVICE_INFO_VERSION and "DeviceFirmwareVersion" */
    int32_t sensor;                          /* SimSensor */
    uint32_t variants;                       /* SimVariant bits */
    uint64_t macAddress;                     /* GigE only, lowest 48 bits */
    uint32_t ipAddress, subnetMask, gateway; /* GigE only, current configuration */
} SimDeviceConfig;

/* Back to the default world (two interfaces, three cameras), all counters, pending
 * failures, delays and variants cleared. Open handles of the old world become stale. */
SIM_API int32_t SimCtl_Reset(void);

/* tlType is the GenTL interface type text ("GEV", "U3V" or any other). */
SIM_API int32_t SimCtl_AddInterface(const char* interfaceId, const char* tlType, const char* displayName);
SIM_API int32_t SimCtl_RemoveInterface(const char* interfaceId);

/* deviceIdOut (optional) receives the GenTL device ID; idSize is its capacity. */
SIM_API int32_t SimCtl_AddDevice(const char* interfaceId, const SimDeviceConfig* config, char* deviceIdOut,
                                 uint64_t idSize);
SIM_API int32_t SimCtl_RemoveDevice(const char* deviceId);

/* A disconnected device is not listed by rescans and its open handles fail with
 * GC_ERR_IO; reconnecting keeps its handles and register values. Disconnecting stops
 * the camera's acquisition (the host's stream stays started; its waits fail with
 * GC_ERR_IO once no filled buffer is left) and both send the reconnect event (type
 * 1000) to a host that registered it: a uint64 time stamp (ns, never 0), then a
 * uint16 state, 0 disconnected or 1 connected, host byte order. */
SIM_API int32_t SimCtl_DisconnectDevice(const char* deviceId);
SIM_API int32_t SimCtl_ReconnectDevice(const char* deviceId);
/* The device disconnects as above once this many more reads and writes reached its remote
 * port; the last of them already fails. 0 cancels. */
SIM_API int32_t SimCtl_DisconnectAfterAccesses(const char* deviceId, uint32_t accesses);
/* Once `after` more reads and writes passed through the remote port, the next `count` of
 * them fail with errorCode and reach no register; the device stays connected and answers
 * again afterwards. A count of 0 cancels. */
SIM_API int32_t SimCtl_FailRemoteAccesses(const char* deviceId, uint32_t after, uint32_t count, int32_t errorCode);

/* Sets the current IP configuration as a force-IP would (temporary, not persistent). */
SIM_API int32_t SimCtl_SetDeviceIPConfig(const char* deviceId, uint32_t ipAddress, uint32_t subnetMask,
                                         uint32_t gateway);

/* Bootstrap register 0x0010 of a GigE camera: bit 0 persistent IP, bit 1 DHCP, bit 2
 * link-local (default 0x7). */
SIM_API int32_t SimCtl_SetDeviceIPCapability(const char* deviceId, uint32_t capability);

/* The next write through the remote port that starts at this address fails with
 * errorCode and changes nothing; other addresses are written as usual. */
SIM_API int32_t SimCtl_FailRegisterWrite(const char* deviceId, uint64_t address, int32_t errorCode);

/* Access held by another host: DEVICE_ACCESS_STATUS_READWRITE (none), _READONLY,
 * _NOACCESS or _BUSY. */
SIM_API int32_t SimCtl_SetForeignAccess(const char* deviceId, int32_t accessStatus);

/* Variants take effect the next time the device is opened. */
SIM_API int32_t SimCtl_SetDeviceVariants(const char* deviceId, uint32_t variants);
/* How many of the 49 groups of 100 features SIM_VARIANT_MANY_FEATURES adds (0..49, 49 at
 * first), so that a consumer's cost can be measured against the size of the description. */
SIM_API int32_t SimCtl_SetExtensionGroups(const char* deviceId, uint32_t groups);

/* The remote description, from the device's next open, also holds `nodes` (GenICam elements,
 * written as given) and its top category lists `feature` last, as a faulty camera's description
 * would: categories that list each other, texts holding markup. Empty or NULL strings take the
 * additions back; `nodes` is at most 64 MiB. */
SIM_API int32_t SimCtl_AddRemoteNodes(const char* deviceId, const char* feature, const char* nodes);

/* DEVICE_INFO_VERSION and "DeviceFirmwareVersion" from now on. */
SIM_API int32_t SimCtl_SetFirmwareVersion(const char* deviceId, const char* version);
/* The system module's "TLType" entry ("GigEVision", "USB3Vision", "Custom" or "Mixed", the
 * default), as a producer of a single technology reports it. */
SIM_API int32_t SimCtl_SetSystemTLType(const char* symbolic);
/* Completion delay of a remote-device command ("AcquisitionStart", "FileOperationExecute", ...). */
SIM_API int32_t SimCtl_SetCommandDelay(const char* deviceId, const char* commandName, uint32_t milliseconds);

/* Non-zero: every read and write through the device's remote port waits, outside the
 * producer's lock, until the port is let go again (hold 0), the device is removed or the
 * world reset; then it is served as usual. Accesses already running finish. A hold ends by
 * itself once an access has waited 10 s for it. */
SIM_API int32_t SimCtl_HoldRemotePort(const char* deviceId, int32_t hold);

/* How often a remote-device command ("TriggerSoftware", "AcquisitionStart", ...) was executed
 * since the device was added or the world reset, whether the camera acted on it or not. */
SIM_API int32_t SimCtl_GetCommandCount(const char* deviceId, const char* commandName, uint64_t* count);

/* How long a device stays unlisted after a force-IP or a DeviceReset; UINT32_MAX: it never comes back. */
SIM_API int32_t SimCtl_SetReappearDelay(const char* deviceId, uint32_t milliseconds);

/* Current and largest "FileAccessLength" (value 0 to maximum, maximum 1 to 1024 bytes); a
 * value of 0 is what a faulty camera would report. */
SIM_API int32_t SimCtl_SetFileAccessLength(const char* deviceId, uint32_t value, uint32_t maximum);

/* File transfers: after `skip` good FileOperationExecute reads or writes, the next
 * one fails (result < 0) or reports success with only `result` bytes transferred. */
SIM_API int32_t SimCtl_FailFileTransfer(const char* deviceId, uint32_t skip, int32_t result);

/* The next call of the named GenTL function (e.g. "IFOpenDevice") fails with errorCode. */
SIM_API int32_t SimCtl_FailNextCall(const char* functionName, int32_t errorCode);

/* Calls of a GenTL function since the last reset of the counters. */
SIM_API uint64_t SimCtl_GetCallCount(const char* functionName);
SIM_API void SimCtl_ResetCallCounts(void);

/* The next `count` frames arrive incomplete: half of their lines, no chunks. */
SIM_API int32_t SimCtl_SetIncompleteFrames(const char* deviceId, uint32_t count);

/* The lines an incomplete frame carries, at most its height; 0: nothing is filled and the
 * delivered height is 0. Negative: half of its lines (the default). */
SIM_API int32_t SimCtl_SetIncompleteFrameLines(const char* deviceId, int32_t lines);

/* Non-zero: frames follow each other as fast as they can be written, whatever the
 * exposure time and frame rate say. */
SIM_API int32_t SimCtl_SetUnthrottled(const char* deviceId, int32_t unthrottled);

/* Leader and trailer status (buffer infos 1000 and 1001) of the following frames. */
SIM_API int32_t SimCtl_SetTransferStatus(const char* deviceId, uint16_t leaderStatus, uint16_t trailerStatus);

/* How buffer infos 1000 and 1001 answer from the following frames on: INFO_DATATYPE_*
 * and size in bytes (0 to 8; the status in the low bytes, host byte order). Default
 * INFO_DATATYPE_UINT16, 2. */
SIM_API int32_t SimCtl_SetTransferStatusFormat(const char* deviceId, int32_t dataType, uint32_t size);

/* Values of the line-info chunk (0x73020405) of the following frames; a line count of
 * 0 names the whole image. The values are sent as given, unchecked. */
SIM_API int32_t SimCtl_SetLineInfo(const char* deviceId, uint16_t firstLine, uint16_t lineCount);

/* Scene in front of the camera: illumination and colour cast factors (0 to 1000; a
 * mono sensor ignores the cast). Default 1, 1, 1, 1. */
SIM_API int32_t SimCtl_SetScene(const char* deviceId, double illumination, double red, double green, double blue);

/* Sends an event as the device would: EVENT_REMOTE_DEVICE (4) with an event id up to
 * 0xFFFF and its data (wrapped in the transport's header), or the reconnect event
 * (1000) with the raw data as given. At most 256 bytes. GC_ERR_NOT_AVAILABLE when the
 * host has no event of that type registered on the device. */
SIM_API int32_t SimCtl_FireEvent(const char* deviceId, int32_t eventType, uint64_t eventId, const void* data,
                                 uint64_t size);

/* Sends a remote-device event (4) whose payload is exactly the given bytes, header
 * included, as a faulty or foreign device might: the producer reads the event id from
 * bytes 2 and 3 (device byte order) when there are at least four. At most 272 bytes.
 * GC_ERR_NOT_AVAILABLE when the host has no remote-device events registered. */
SIM_API int32_t SimCtl_FireRemoteEventPayload(const char* deviceId, const void* payload, uint64_t size);

/* Pointer types for dlsym. */
typedef int32_t (*PSimCtl_Reset)(void);
typedef int32_t (*PSimCtl_AddInterface)(const char*, const char*, const char*);
typedef int32_t (*PSimCtl_RemoveInterface)(const char*);
typedef int32_t (*PSimCtl_AddDevice)(const char*, const SimDeviceConfig*, char*, uint64_t);
typedef int32_t (*PSimCtl_RemoveDevice)(const char*);
typedef int32_t (*PSimCtl_DisconnectDevice)(const char*);
typedef int32_t (*PSimCtl_ReconnectDevice)(const char*);
typedef int32_t (*PSimCtl_DisconnectAfterAccesses)(const char*, uint32_t);
typedef int32_t (*PSimCtl_FailRemoteAccesses)(const char*, uint32_t, uint32_t, int32_t);
typedef int32_t (*PSimCtl_SetDeviceIPConfig)(const char*, uint32_t, uint32_t, uint32_t);
typedef int32_t (*PSimCtl_SetDeviceIPCapability)(const char*, uint32_t);
typedef int32_t (*PSimCtl_FailRegisterWrite)(const char*, uint64_t, int32_t);
typedef int32_t (*PSimCtl_SetForeignAccess)(const char*, int32_t);
typedef int32_t (*PSimCtl_SetDeviceVariants)(const char*, uint32_t);
typedef int32_t (*PSimCtl_SetExtensionGroups)(const char*, uint32_t);
typedef int32_t (*PSimCtl_AddRemoteNodes)(const char*, const char*, const char*);
typedef int32_t (*PSimCtl_SetFirmwareVersion)(const char*, const char*);
typedef int32_t (*PSimCtl_SetSystemTLType)(const char*);
typedef int32_t (*PSimCtl_SetCommandDelay)(const char*, const char*, uint32_t);
typedef int32_t (*PSimCtl_HoldRemotePort)(const char*, int32_t);
typedef int32_t (*PSimCtl_GetCommandCount)(const char*, const char*, uint64_t*);
typedef int32_t (*PSimCtl_SetReappearDelay)(const char*, uint32_t);
typedef int32_t (*PSimCtl_SetFileAccessLength)(const char*, uint32_t, uint32_t);
typedef int32_t (*PSimCtl_FailFileTransfer)(const char*, uint32_t, int32_t);
typedef int32_t (*PSimCtl_FailNextCall)(const char*, int32_t);
typedef uint64_t (*PSimCtl_GetCallCount)(const char*);
typedef void (*PSimCtl_ResetCallCounts)(void);
typedef int32_t (*PSimCtl_SetIncompleteFrames)(const char*, uint32_t);
typedef int32_t (*PSimCtl_SetIncompleteFrameLines)(const char*, int32_t);
typedef int32_t (*PSimCtl_SetUnthrottled)(const char*, int32_t);
typedef int32_t (*PSimCtl_SetTransferStatus)(const char*, uint16_t, uint16_t);
typedef int32_t (*PSimCtl_SetTransferStatusFormat)(const char*, int32_t, uint32_t);
typedef int32_t (*PSimCtl_SetLineInfo)(const char*, uint16_t, uint16_t);
typedef int32_t (*PSimCtl_SetScene)(const char*, double, double, double, double);
typedef int32_t (*PSimCtl_FireEvent)(const char*, int32_t, uint64_t, const void*, uint64_t);
typedef int32_t (*PSimCtl_FireRemoteEventPayload)(const char*, const void*, uint64_t);

#ifdef __cplusplus
}
#endif

#endif /* LUMEYARD_SIMULATION_SIM_CONTROL_H */
