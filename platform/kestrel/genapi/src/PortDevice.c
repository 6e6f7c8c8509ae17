/*
 * Presents a pair of read and write callbacks as an Aravis device, so that ArvGc can evaluate a
 * camera description over any transport. The constructor stores the callbacks, copies the XML and
 * parses it into an ArvGc bound to this device; register and memory accesses made through the
 * device then end in the callbacks. A callback reporting failure becomes a transfer error in the
 * GError. Streams are not offered.
 */
#include "PortDevice.h"

#include "GcParse.h"

#include <string.h>

/* The parent instance must stay the first member, as GObject casts between the two types rely on
   it. The device owns `xml` and `gc`, but never frees `context`, which the caller must keep valid
   while accesses can happen. */
struct _KgPortDevice {
    ArvDevice parent_instance;
    KgPortReadFn read;
    KgPortWriteFn write;
    void* context;
    char* xml;
    size_t xml_size;
    ArvGc* gc;
};

G_DEFINE_TYPE(KgPortDevice, kg_port_device, ARV_TYPE_DEVICE)

static gboolean kg_read_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    KgPortDevice* self = KG_PORT_DEVICE(device);
    if (self->read(self->context, address, buffer, size))
        return TRUE;
    /* The callback only says yes or no, so the address and size are put into the message here for
       the caller to report. */
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR,
                "Port read of %u bytes at 0x%" G_GINT64_MODIFIER "x failed", size, address);
    return FALSE;
}

static gboolean kg_write_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    KgPortDevice* self = KG_PORT_DEVICE(device);
    if (self->write(self->context, address, buffer, size))
        return TRUE;
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR,
                "Port write of %u bytes at 0x%" G_GINT64_MODIFIER "x failed", size, address);
    return FALSE;
}

/* Register access is 4 bytes in the port's own byte order; ArvGc decodes endianness itself. */
static gboolean kg_read_register(ArvDevice* device, guint64 address, guint32* value, GError** error)
{
    return kg_read_memory(device, address, sizeof(*value), value, error);
}

static gboolean kg_write_register(ArvDevice* device, guint64 address, guint32 value, GError** error)
{
    /* Passes the address of the local parameter, so the write callback must be finished with the
       buffer when it returns. */
    return kg_write_memory(device, address, sizeof(value), &value, error);
}

static const char* kg_get_genicam_xml(ArvDevice* device, size_t* size)
{
    KgPortDevice* self = KG_PORT_DEVICE(device);
    if (size != NULL)
        *size = self->xml_size;
    /* The text remains the device's property, and the reported size leaves out the terminating
       NUL. */
    return self->xml;
}

static ArvGc* kg_get_genicam(ArvDevice* device)
{
    return KG_PORT_DEVICE(device)->gc;
}

static ArvStream* kg_create_stream(ArvDevice* device, ArvStreamCallback callback, void* user_data,
                                   GDestroyNotify destroy, GError** error)
{
    (void)device;
    (void)callback;
    (void)user_data;
    (void)destroy;
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_NO_STREAM_CHANNEL, "Node-map device has no stream");
    return NULL;
}

static void kg_port_device_finalize(GObject* object)
{
    KgPortDevice* self = KG_PORT_DEVICE(object);
    /* Copes with a NULL `gc`, which is what a device has when parsing failed in the constructor. */
    g_clear_object(&self->gc);
    g_free(self->xml);
    /* Chaining up comes last because the parent's finalize ends the life of the object. */
    G_OBJECT_CLASS(kg_port_device_parent_class)->finalize(object);
}

static void kg_port_device_init(KgPortDevice* self)
{
    self->read = NULL;
    self->write = NULL;
    self->context = NULL;
    self->xml = NULL;
    self->xml_size = 0;
    self->gc = NULL;
}

static void kg_port_device_class_init(KgPortDeviceClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    ArvDeviceClass* device_class = ARV_DEVICE_CLASS(klass);

    object_class->finalize = kg_port_device_finalize;
    device_class->create_stream = kg_create_stream;
    device_class->get_genicam_xml = kg_get_genicam_xml;
    device_class->get_genicam = kg_get_genicam;
    device_class->read_memory = kg_read_memory;
    device_class->write_memory = kg_write_memory;
    device_class->read_register = kg_read_register;
    device_class->write_register = kg_write_register;
}

KgPortDevice* kg_port_device_new(KgPortReadFn read, KgPortWriteFn write, void* context, const char* xml, size_t size,
                                 GError** error)
{
    KgPortDevice* self = g_object_new(KG_TYPE_PORT_DEVICE, NULL);
    self->read = read;
    self->write = write;
    self->context = context;
    /* ArvGc expects a NUL after the text; the copy also keeps the document for get_genicam_xml. */
    self->xml = g_malloc(size + 1);
    memcpy(self->xml, xml, size);
    /* For a text of 10 bytes, 11 are allocated and the NUL goes to index 10, while `xml_size`
       stays 10. */
    self->xml[size] = '\0';
    self->xml_size = size;
    self->gc = kg_gc_parse(ARV_DEVICE(self), self->xml, self->xml_size, error);
    /* A document without a root element counts as a failure too. Dropping the only reference made
       here runs finalize, which releases the copy and any parsed document. */
    if (self->gc == NULL || arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(self->gc)) == NULL) {
        g_object_unref(self);
        return NULL;
    }
    return self;
}

ArvGc* kg_port_device_get_gc(KgPortDevice* self)
{
    return self->gc;
}
