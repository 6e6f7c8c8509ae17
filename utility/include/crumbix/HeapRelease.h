#pragma once

namespace crumbix {

// Hands the heap's free pages back to the system.
void releaseFreeHeap();

}  // namespace crumbix
