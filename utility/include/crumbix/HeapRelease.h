// Handing the allocator's free memory back to the system.
#pragma once

namespace crumbix {

// Returns the free pages of every heap arena to the system; for the moments after many large
// buffers have gone at once.
void releaseFreeHeap();

}  // namespace crumbix
