/* An ArvDevice whose memory is a port of ours: ArvGc reaches registers only through
 * its device, so this is the one place where node-map I/O leaves Aravis. */
#ifndef KESTREL_GENAPI_PORT_DEVICE_H
#define KESTREL_GENAPI_PORT_DEVICE_H

#include <arv.h>

G_BEGIN_DECLS

/* Both return TRUE on success; the device reports a transfer error otherwise. */
typedef gboolean (*KgPortReadFn)(void* context, guint64 address, void* data, guint32 size);
typedef gboolean (*KgPortWriteFn)(void* context, guint64 address, const void* data, guint32 size);

#define KG_TYPE_PORT_DEVICE (kg_port_device_get_type())
G_DECLARE_FINAL_TYPE(KgPortDevice, kg_port_device, KG, PORT_DEVICE, ArvDevice)

/* Parses the description; returns NULL when ArvGc yields no document, with the error set
 * when the text was refused before parsing (see GcParse.h). The context must outlive the
 * device. */
KgPortDevice* kg_port_device_new(KgPortReadFn read, KgPortWriteFn write, void* context, const char* xml, size_t size,
                                 GError** error);

ArvGc* kg_port_device_get_gc(KgPortDevice* self);

G_END_DECLS

#endif
