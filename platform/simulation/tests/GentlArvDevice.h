/* An ArvDevice whose memory is a GenTL port, so that ArvGc interprets a module's
 * description file over the producer's registers. */
#ifndef LUMEYARD_SIM_TESTS_GENTL_ARV_DEVICE_H
#define LUMEYARD_SIM_TESTS_GENTL_ARV_DEVICE_H

#include <arv.h>
#include <gentl/gentl.h>

G_BEGIN_DECLS

#define LY_TYPE_GENTL_DEVICE (ly_gentl_device_get_type())
G_DECLARE_FINAL_TYPE(LyGentlDevice, ly_gentl_device, LY, GENTL_DEVICE, ArvDevice)

/* Returns NULL when the description does not parse. */
LyGentlDevice* ly_gentl_device_new(PORT_HANDLE port, PGCReadPort read, PGCWritePort write, const char* xml,
                                   size_t size);

G_END_DECLS

#endif
