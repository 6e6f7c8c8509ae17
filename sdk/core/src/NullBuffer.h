// Buffer operations refuse an empty buffer before any SDK call.
#pragma once

#include <memory>

#include "kestrel/core/Exceptions.h"

namespace kestrel::core {
class Buffer;
}

namespace kestrel::core::detail {

inline void RefuseNullBuffer(const std::shared_ptr<Buffer>& buffer)
{
    if (!buffer) {
        throw InvalidArgumentException("The given buffer is a nullptr!");
    }
}

}  // namespace kestrel::core::detail
