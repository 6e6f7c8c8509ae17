#include "crumbix/HeapRelease.h"

#include <malloc.h>

namespace crumbix {

// Freed buffers stay with the allocator's arenas otherwise, and the process keeps its peak size.
void releaseFreeHeap() { malloc_trim(0); }

}  // namespace crumbix
