/* A GenTL producer with one interface and one device that misbehaves as vendor producers
 * do; which way is chosen at build time (one file per kind):
 *   MISBEHAVE_HANG_INIT, _HANG_OPEN, _HANG_INTERFACES, _HANG_DEVICES: that call does not
 *     return (GCInitLib, TLOpen, TLUpdateInterfaceList, IFUpdateDeviceList);
 *   MISBEHAVE_QUIET_LATER: IFUpdateDeviceList answers once, then no more; when it answers
 *     again, its device is gone;
 *   MISBEHAVE_HUGE_INTERFACE_ID, _HUGE_DEVICE_NAME: the size query of that text answers
 *     SIZE_MAX;
 *   MISBEHAVE_SINGLE_INIT: a second GCInitLib without GCCloseLib is refused;
 *   MISBEHAVE_HANG_TWO_INTERFACES: as _HANG_DEVICES, on each of two interfaces.
 * A call that does not return waits until misbehaving_producer_release(), so that a test
 * ends with every thread out of the producer. */
#include <gentl/gentl.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#ifndef MISBEHAVE_NAME
/* Has to be a string literal when the build sets it, because the device ID is formed by joining it
   with another literal. */
#define MISBEHAVE_NAME "misbehaving"
#endif

/* Keeps these functions visible in the shared library even when the build hides symbols by
   default. */
#define EXPORT __attribute__((visibility("default")))

#ifdef MISBEHAVE_HANG_TWO_INTERFACES
#define MISBEHAVE_HANG_DEVICES
/* The variant also defines MISBEHAVE_HANG_DEVICES, so IFUpdateDeviceList needs no branch of its
   own for it. */
#define INTERFACES 2
#else
#define INTERFACES 1
#endif

/* Guards released, initialized and device_lists. It is not recursive, so hang() must be called
   without holding it. */
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t released_changed = PTHREAD_COND_INITIALIZER;
/* Stays 1 once set, so after the release a call that would hang returns at once. */
static int released = 0;
static int initialized = 0;
/* Counts the list updates of all interfaces together, and GCCloseLib does not set it back. */
static int device_lists = 0;
/* Only the addresses serve as handles; the bytes are never read. */
static char tl_handle, if_handles[INTERFACES], dev_handle, port_handle;
static const char* const if_ids[] = {"if0", "if1"};

EXPORT void misbehaving_producer_release(void)
{
    pthread_mutex_lock(&mutex);
    released = 1;
    /* Broadcast rather than signal, because several threads may be waiting, for example one on
       each of two interfaces. */
    pthread_cond_broadcast(&released_changed);
    pthread_mutex_unlock(&mutex);
}

/* Some variants never call this, and the attribute keeps the compiler from warning about it. */
__attribute__((unused)) static void hang(void)
{
    pthread_mutex_lock(&mutex);
    /* The loop covers spurious wakeups, and since the flag is tested first, a release that came
       before the call is not missed. */
    while (!released) {
        pthread_cond_wait(&released_changed, &mutex);
    }
    pthread_mutex_unlock(&mutex);
}

/* Answers the way GenTL queries do: a null buffer gets the needed size, a buffer that is too small
   gets an error and no data, and otherwise the value is copied and the size set to the bytes
   written. */
static GC_ERROR value_out(const void* value, size_t bytes, INFO_DATATYPE kind, INFO_DATATYPE* type, void* buffer,
                          size_t* size)
{
    /* The type is filled in before the size checks, so a caller gets it even when the call then
       fails. */
    if (type != NULL) {
        *type = kind;
    }
    if (size == NULL) {
        return GC_ERR_INVALID_PARAMETER;
    }
    if (buffer == NULL) {
        *size = bytes;
        return GC_ERR_SUCCESS;
    }
    if (*size < bytes) {
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    memcpy(buffer, value, bytes);
    *size = bytes;
    return GC_ERR_SUCCESS;
}

static GC_ERROR text_out(const char* text, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    /* The size includes the NUL, so "if0" takes 4 bytes. */
    return value_out(text, strlen(text) + 1, INFO_DATATYPE_STRING, type, buffer, size);
}

/* Only the size query is falsified. A call that does bring a buffer gets the ordinary text, or the
   ordinary error if the buffer is too small. */
static GC_ERROR huge_or_text(int huge, const char* text, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (huge && buffer == NULL && size != NULL) {
        *size = SIZE_MAX;
        return GC_ERR_SUCCESS;
    }
    return text_out(text, type, buffer, size);
}

EXPORT GC_ERROR GCInitLib(void)
{
#ifdef MISBEHAVE_HANG_INIT
    /* Waits before the mutex is taken below, since hang() locks the same mutex. */
    hang();
#endif
    pthread_mutex_lock(&mutex);
    /* Reading and setting the flag under one lock means that of two simultaneous calls only one
       sees 0. */
    const int again = initialized;
    initialized = 1;
    pthread_mutex_unlock(&mutex);
#ifdef MISBEHAVE_SINGLE_INIT
    if (again) {
        return GC_ERR_RESOURCE_IN_USE;
    }
#else
    (void)again;
#endif
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR GCCloseLib(void)
{
    pthread_mutex_lock(&mutex);
    /* One close undoes any number of earlier inits, because this is a flag and not a count. */
    initialized = 0;
    pthread_mutex_unlock(&mutex);
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR GCGetLastError(GC_ERROR* code, char* text, size_t* size)
{
    if (code != NULL) {
        *code = GC_ERR_SUCCESS;
    }
    return text_out("", NULL, text, size);
}

EXPORT GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size)
{
    (void)port;
    (void)address;
    if (buffer != NULL && size != NULL) {
        /* Every address reads as zeros for the full requested length. */
        memset(buffer, 0, *size);
    }
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size)
{
    (void)port;
    (void)address;
    (void)buffer;
    (void)size;
    return GC_ERR_ACCESS_DENIED;
}

EXPORT GC_ERROR TLOpen(TL_HANDLE* system)
{
#ifdef MISBEHAVE_HANG_OPEN
    hang();
#endif
    *system = &tl_handle;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR TLClose(TL_HANDLE system)
{
    (void)system;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR TLGetInfo(TL_HANDLE system, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    (void)system;
    if (command == TL_INFO_GENTL_VER_MAJOR || command == TL_INFO_GENTL_VER_MINOR) {
        /* Reports GenTL 1.6, with the major and minor numbers as separate queries. */
        const uint32_t version = command == TL_INFO_GENTL_VER_MAJOR ? 1 : 6;
        return value_out(&version, sizeof version, INFO_DATATYPE_UINT32, type, buffer, size);
    }
    return text_out(command == TL_INFO_TLTYPE ? "Custom" : MISBEHAVE_NAME, type, buffer, size);
}

EXPORT GC_ERROR TLUpdateInterfaceList(TL_HANDLE system, bool8_t* changed, uint64_t timeout)
{
    (void)system;
    (void)timeout;
#ifdef MISBEHAVE_HANG_INTERFACES
    hang();
#endif
    if (changed != NULL) {
        *changed = 0;
    }
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR TLGetNumInterfaces(TL_HANDLE system, uint32_t* count)
{
    (void)system;
    *count = INTERFACES;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR TLGetInterfaceID(TL_HANDLE system, uint32_t index, char* id, size_t* size)
{
    (void)system;
    if (index >= INTERFACES) {
        return GC_ERR_INVALID_INDEX;
    }
#ifdef MISBEHAVE_HUGE_INTERFACE_ID
    return huge_or_text(1, if_ids[index], NULL, id, size);
#else
    /* With huge set to 0 this is a plain text_out; both branches use the helper, so it is never an
       unused function. */
    return huge_or_text(0, if_ids[index], NULL, id, size);
#endif
}

EXPORT GC_ERROR TLOpenInterface(TL_HANDLE system, const char* id, IF_HANDLE* iface)
{
    (void)system;
    for (int index = 0; index < INTERFACES; ++index) {
        if (id != NULL && strcmp(id, if_ids[index]) == 0) {
            *iface = &if_handles[index];
            return GC_ERR_SUCCESS;
        }
    }
    return GC_ERR_INVALID_ID;
}

static const char* interface_id(IF_HANDLE iface)
{
    /* With one interface both branches give "if0". With two, the second handle gives "if1" and
       anything else "if0". */
    return iface == &if_handles[INTERFACES - 1] ? if_ids[INTERFACES - 1] : if_ids[0];
}

EXPORT GC_ERROR IFClose(IF_HANDLE iface)
{
    (void)iface;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR IFGetInfo(IF_HANDLE iface, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    return text_out(command == INTERFACE_INFO_TLTYPE ? "Custom" : interface_id(iface), type, buffer, size);
}

EXPORT GC_ERROR IFUpdateDeviceList(IF_HANDLE iface, bool8_t* changed, uint64_t timeout)
{
    (void)iface;
    (void)timeout;
    pthread_mutex_lock(&mutex);
    /* Holds the count before this call, so the first update sees 0. The lock is dropped before any
       hang, which lets other calls and the release go on. */
    const int earlier = device_lists++;
    pthread_mutex_unlock(&mutex);
#if defined(MISBEHAVE_HANG_DEVICES)
    (void)earlier;
    hang();
#elif defined(MISBEHAVE_QUIET_LATER)
    /* The first update returns normally; later ones wait for misbehaving_producer_release(). */
    if (earlier > 0) {
        hang();
    }
#else
    (void)earlier;
#endif
    if (changed != NULL) {
        *changed = 0;
    }
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR IFGetNumDevices(IF_HANDLE iface, uint32_t* count)
{
    (void)iface;
    *count = 1;
#ifdef MISBEHAVE_QUIET_LATER
    pthread_mutex_lock(&mutex);
    /* The count rises before the second update starts to hang, so the device is gone from that
       moment and not only once the update returns. */
    if (device_lists > 1) {
        *count = 0;
    }
    pthread_mutex_unlock(&mutex);
#endif
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR IFGetDeviceID(IF_HANDLE iface, uint32_t index, char* id, size_t* size)
{
    (void)iface;
    (void)index;
    return text_out(MISBEHAVE_NAME "-dev", NULL, id, size);
}

/* Serves both IFGetDeviceInfo and DevGetInfo, so a device describes itself the same way before and
   after it is opened. */
static GC_ERROR device_info(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (command == DEVICE_INFO_ACCESS_STATUS) {
        const int32_t status = 1;
        return value_out(&status, sizeof status, INFO_DATATYPE_INT32, type, buffer, size);
    }
    if (command == DEVICE_INFO_TIMESTAMP_FREQUENCY) {
        const uint64_t frequency = 1000000000u;
        /* The size of the local and the reported type have to match, because value_out copies
           exactly the bytes it is told. */
        return value_out(&frequency, sizeof frequency, INFO_DATATYPE_UINT64, type, buffer, size);
    }
#ifdef MISBEHAVE_HUGE_DEVICE_NAME
    /* Only the display name and the model answer with the huge size; the ID and other texts stay
       normal, so the device can still be listed. */
    const int huge = command == DEVICE_INFO_DISPLAYNAME || command == DEVICE_INFO_MODEL;
#else
    const int huge = 0;
#endif
    return huge_or_text(huge, command == DEVICE_INFO_TLTYPE ? "Custom" : MISBEHAVE_NAME, type, buffer, size);
}

EXPORT GC_ERROR IFGetDeviceInfo(IF_HANDLE iface, const char* id, DEVICE_INFO_CMD command, INFO_DATATYPE* type,
                                void* buffer, size_t* size)
{
    (void)iface;
    (void)id;
    return device_info(command, type, buffer, size);
}

EXPORT GC_ERROR IFOpenDevice(IF_HANDLE iface, const char* id, DEVICE_ACCESS_FLAGS access, DEV_HANDLE* device)
{
    (void)iface;
    (void)id;
    (void)access;
    *device = &dev_handle;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR DevGetPort(DEV_HANDLE device, PORT_HANDLE* port)
{
    (void)device;
    *port = &port_handle;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR DevGetNumDataStreams(DEV_HANDLE device, uint32_t* count)
{
    (void)device;
    *count = 0;
    return GC_ERR_SUCCESS;
}

EXPORT GC_ERROR DevGetDataStreamID(DEV_HANDLE device, uint32_t index, char* id, size_t* size)
{
    (void)device;
    (void)index;
    (void)id;
    (void)size;
    /* The device reports zero streams, so no index is valid. */
    return GC_ERR_INVALID_INDEX;
}

EXPORT GC_ERROR DevGetInfo(DEV_HANDLE device, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    (void)device;
    return device_info(command, type, buffer, size);
}

EXPORT GC_ERROR DevClose(DEV_HANDLE device)
{
    (void)device;
    return GC_ERR_SUCCESS;
}
