/*
 * Reads the address, mask and gateway of an interface, or of one device on it, from the
 * interface's first node map. The interface's values are optional and stay 0 where reading fails,
 * while a failure to read a device's values reaches the caller. The two results can then be
 * compared for a common subnet.
 */
#include "GevModuleInfo.h"

#include <stdexcept>

#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "libtarn/InterfaceSelectorLock.h"

namespace gevinfo {

namespace {

using kestrel::core::nodes::IntegerNode;
using kestrel::core::nodes::StringNode;

std::uint32_t readAddress(kestrel::core::NodeMap& nodeMap, const char* name)
{
    return static_cast<std::uint32_t>(nodeMap.LookupNode<IntegerNode>(name)->Value());
}

}  // namespace

Addresses interfaceAddresses(const std::shared_ptr<kestrel::core::Interface>& interface)
{
    const std::shared_ptr<kestrel::core::NodeMap> nodeMap = interface->NodeMaps().at(0);
    Addresses addresses;
    try {
        // The first read that fails skips the rest, so the gateway comes last: without one,
        // address and mask are already stored.
        addresses.ip = readAddress(*nodeMap, "GevInterfaceSubnetIPAddress");
        addresses.subnet = readAddress(*nodeMap, "GevInterfaceSubnetMask");
        addresses.gateway = readAddress(*nodeMap, "GevInterfaceGateway");
    } catch (const kestrel::core::Exception&) {
        // An interface without gateway still has a subnet worth showing.
    }
    return addresses;
}

Addresses deviceAddresses(const std::shared_ptr<kestrel::core::Interface>& interface, const std::string& deviceId)
{
    const std::shared_ptr<kestrel::core::NodeMap> nodeMap = interface->NodeMaps().at(0);
    // The device nodes show whichever device the selector stands at. The lock therefore has to
    // last from the first SetValue() to the last address read, or another user of the selector
    // could switch devices in between.
    const libtarn::backend::InterfaceSelectorLock lock(interface->Key());
    const auto selector = nodeMap->LookupNode<IntegerNode>("DeviceSelector");
    for (std::int64_t i = 0;; ++i) {
        // The maximum is asked anew for each index, and a negative one ends the search before
        // anything is selected.
        if (i > selector->Maximum())
            throw std::runtime_error("Device not found in parent interface.");
        selector->SetValue(i);
        if (nodeMap->LookupNode<StringNode>("DeviceID")->Value() == deviceId)
            break;
    }
    Addresses addresses;
    addresses.ip = readAddress(*nodeMap, "GevDeviceIPAddress");
    addresses.subnet = readAddress(*nodeMap, "GevDeviceSubnetMask");
    addresses.gateway = readAddress(*nodeMap, "GevDeviceGateway");
    return addresses;
}

bool isInInterfaceSubnet(const Addresses& interface, const Addresses& device)
{
    return (interface.ip & interface.subnet) == (device.ip & interface.subnet);
}

}  // namespace gevinfo
