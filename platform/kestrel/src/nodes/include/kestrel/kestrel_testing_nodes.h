/* Test control of the node maps: a node map over a description file of the test's
 * choosing, on a module whose port is plain memory that the test reads and writes as
 * "the device". Exported by the camera SDK library for tests only.
 */
#ifndef KESTREL_KESTREL_TESTING_NODES_H
#define KESTREL_KESTREL_TESTING_NODES_H

#include <stddef.h>
#include <stdint.h>

#include "kestrel/kestrel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a module owning one node map interpreted from the description (plain XML or a
 * zip archive, size bytes). Unwritten memory reads as zero. Needs the initialised
 * library. Returns 0, or the SDK code of the failure with the last error set. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_create_node_map(const void* description, size_t size,
                                                                         KESTREL_MODULE* owner,
                                                                         KESTREL_NODE_MAP* node_map);

/* The device changes its memory behind the node map's back (no change is reported until
 * the node map reads it again, for example on a poll). */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_write_memory(KESTREL_MODULE owner, uint64_t address,
                                                                      const void* data, size_t size);
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_read_memory(KESTREL_MODULE owner, uint64_t address, void* data,
                                                                     size_t size);

/* Releases the module and with it its node map and every handle of its nodes. */
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_release_module(KESTREL_MODULE owner);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_KESTREL_TESTING_NODES_H */
