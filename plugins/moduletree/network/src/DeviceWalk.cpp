#include "DeviceWalk.h"

#include <stdexcept>

#include "kestrel/core/NodeMap.h"

namespace libtarn::backend::detail {

void SelectDeviceOnInterface(kestrel::core::NodeMap& nodeMap, const std::string& deviceId)
{
    auto selector = nodeMap.LookupNode<kestrel::core::nodes::IntegerNode>("DeviceSelector");
    // The maximum is read anew at every index: the list may change under the walk.
    for (std::int64_t i = 0; i <= selector->Maximum(); ++i) {
        selector->SetValue(i);
        if (nodeMap.LookupNode<kestrel::core::nodes::StringNode>("DeviceID")->Value() == deviceId)
            return;
    }
    throw std::runtime_error("Device not found in parent interface.");
}

std::int64_t ReadInteger(kestrel::core::NodeMap& nodeMap, const std::string& name)
{
    return nodeMap.LookupNode<kestrel::core::nodes::IntegerNode>(name)->Value();
}

}  // namespace libtarn::backend::detail
