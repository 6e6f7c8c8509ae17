// Small helpers shared by the camera model's sources.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "kestrel/core/nodes/Node.h"
#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

// A role as the number the caches and change reports carry.
inline int role(FeatureRole r)
{
    return toInt(r);
}

template <class T>
std::shared_ptr<T> downcast(const std::shared_ptr<kestrel::core::nodes::Node>& node, const char* className)
{
    auto typed = std::dynamic_pointer_cast<T>(node);
    if (!typed) {
        throw std::runtime_error(std::string("Couldn't downcast to ") + className + ". This shouldn't ever happen.");
    }
    return typed;
}

}  // namespace liblumeyard
