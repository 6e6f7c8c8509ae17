// Images over the memory of delivered camera buffers.
#pragma once

#include <memory>

#include "kestrel/ipl/Image.h"

namespace kestrel::core {
class Buffer;
}

namespace kestrel::ipl {

// An image over the buffer's image data, or over its first chunk for a buffer of chunk
// data only; no copy, so it is valid only while the buffer is held and not re-queued.
// A buffer whose values do not describe an image inside its memory throws
// kestrel::core::InvalidCastException.
Image ImageFromBuffer(const std::shared_ptr<kestrel::core::Buffer>& buffer);

}  // namespace kestrel::ipl
