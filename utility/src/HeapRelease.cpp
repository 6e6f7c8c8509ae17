#include "crumbix/HeapRelease.h"

#include <malloc.h>

namespace crumbix {

// Large blocks freed after a burst of work stay with the allocator, counted in the process's memory, until trimmed.
void releaseFreeHeap() { malloc_trim(0); }

}  // namespace crumbix
