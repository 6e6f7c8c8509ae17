// Children hold their parents weakly; a vanished parent is reported, never revived.
#pragma once

#include <memory>

#include "kestrel/core/Exceptions.h"

namespace kestrel::core::detail {

template <class T>
std::shared_ptr<T> LockParent(const std::weak_ptr<T>& parent)
{
    auto locked = parent.lock();
    if (!locked) {
        throw InternalErrorException("Pointer has expired!");
    }
    return locked;
}

}  // namespace kestrel::core::detail
