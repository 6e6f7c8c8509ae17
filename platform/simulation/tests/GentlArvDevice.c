/*
 * Adapts a GenTL port to Aravis's device class, so that an ArvGc can evaluate a description
 * against the port's registers. Accesses made by the ArvGc arrive at the overridden memory and
 * register methods, which end in the two function pointers given at construction. The device owns
 * its ArvGc and a copy of the description; the port and the functions are borrowed and must stay
 * valid while features are accessed.
 */
#include "GentlArvDevice.h"

struct _LyGentlDevice {
    ArvDevice parent_instance;
    PORT_HANDLE port;
    PGCReadPort read;
    PGCWritePort write;
    ArvGc* genicam;
    char* xml;
    size_t xml_size;
};

G_DEFINE_TYPE(LyGentlDevice, ly_gentl_device, ARV_TYPE_DEVICE)

static gboolean ly_read_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    LyGentlDevice* self = LY_GENTL_DEVICE(device);
    /* The port call takes its length through a size_t pointer, so the 32-bit size is widened into
       a local first. */
    size_t n = size;
    GC_ERROR status = self->read(self->port, address, buffer, &n);
    if (status != GC_ERR_SUCCESS) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_PROTOCOL_ERROR, "GCReadPort at 0x%llx failed: %d",
                    (unsigned long long)address, (int)status);
        return FALSE;
    }
    return TRUE;
}

static gboolean ly_write_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    LyGentlDevice* self = LY_GENTL_DEVICE(device);
    size_t n = size;
    GC_ERROR status = self->write(self->port, address, buffer, &n);
    if (status != GC_ERR_SUCCESS) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_PROTOCOL_ERROR, "GCWritePort at 0x%llx failed: %d",
                    (unsigned long long)address, (int)status);
        return FALSE;
    }
    return TRUE;
}

static gboolean ly_read_register(ArvDevice* device, guint64 address, guint32* value, GError** error)
{
    return ly_read_memory(device, address, sizeof *value, value, error);
}

static gboolean ly_write_register(ArvDevice* device, guint64 address, guint32 value, GError** error)
{
    /* The by-value parameter serves as the four-byte buffer; its address holds good until the call
       returns. */
    return ly_write_memory(device, address, sizeof value, &value, error);
}

static ArvGc* ly_get_genicam(ArvDevice* device)
{
    return LY_GENTL_DEVICE(device)->genicam;
}

static const char* ly_get_genicam_xml(ArvDevice* device, size_t* size)
{
    LyGentlDevice* self = LY_GENTL_DEVICE(device);
    *size = self->xml_size;
    return self->xml;
}

static void ly_finalize(GObject* object)
{
    LyGentlDevice* self = LY_GENTL_DEVICE(object);
    /* Both releases accept NULL, which genicam still is when ly_gentl_device_new drops a device
       whose description did not parse. */
    g_clear_object(&self->genicam);
    g_free(self->xml);
    G_OBJECT_CLASS(ly_gentl_device_parent_class)->finalize(object);
}

static void ly_gentl_device_init(LyGentlDevice* self)
{
    (void)self;
}

static void ly_gentl_device_class_init(LyGentlDeviceClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    ArvDeviceClass* device_class = ARV_DEVICE_CLASS(klass);
    object_class->finalize = ly_finalize;
    device_class->read_memory = ly_read_memory;
    device_class->write_memory = ly_write_memory;
    device_class->read_register = ly_read_register;
    device_class->write_register = ly_write_register;
    device_class->get_genicam = ly_get_genicam;
    device_class->get_genicam_xml = ly_get_genicam_xml;
}

LyGentlDevice* ly_gentl_device_new(PORT_HANDLE port, PGCReadPort read, PGCWritePort write, const char* xml, size_t size)
{
    LyGentlDevice* self = g_object_new(LY_TYPE_GENTL_DEVICE, NULL);
    self->port = port;
    self->read = read;
    self->write = write;
    /* Copying and terminating the text lets the caller pass a short-lived buffer, as NodeMap's
       constructor does. */
    self->xml = g_strndup(xml, size);
    self->xml_size = size;
    self->genicam = arv_gc_new(ARV_DEVICE(self), self->xml, self->xml_size);
    if (self->genicam == NULL) {
        g_object_unref(self);
        return NULL;
    }
    /* One write can change other registers, such as a width moving an offset's maximum, so values
       must be fetched from the port again. */
    arv_gc_set_register_cache_policy(self->genicam, ARV_REGISTER_CACHE_POLICY_DISABLE);
    return self;
}
