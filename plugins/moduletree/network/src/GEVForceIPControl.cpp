/*
 * Forces temporary addresses on one device and then watches for it to reappear with them. The
 * record made in the constructor identifies the device throughout: its ID positions the selector,
 * its MAC address recognises it after the change. ForceAddresses only issues the command, so
 * WaitForDeviceIpChange must follow to learn the outcome. That wait builds records that take the
 * interface's lock themselves, so it must run after ForceAddresses has released it.
 */
#include "libtarn/GEVForceIPControl.h"

#include <chrono>
#include <thread>

#include "DeviceWalk.h"
#include "crumbix/CustomException.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/NodeMap.h"
#include "libtarn/InterfaceLock.h"
#include "libtarn/Output.h"

namespace libtarn::backend {

void SetIntegerNodeValue(const std::shared_ptr<kestrel::core::NodeMap>& nodeMap, const std::string& name,
                         std::uint32_t value)
{
    nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>(name)->SetValue(static_cast<std::int64_t>(value));
}

// device_ is built from the member, as the parameter has been moved from by then; this relies on
// descriptor_ being declared before device_.
GEVForceIPControl::GEVForceIPControl(io::IOutput& output, std::shared_ptr<kestrel::core::DeviceDescriptor> descriptor)
    : output_(&output), descriptor_(std::move(descriptor)), device_(MakeGEVDeviceDescriptor(descriptor_))
{
}

void GEVForceIPControl::ForceAddresses(const Addresses& addresses)
{
    auto iface = descriptor_->ParentInterface();
    auto nodeMap = iface->NodeMaps().at(0);
    // The force features act on the selected device: no other walk may move the selector meanwhile.
    InterfaceLock lock(*iface);
    detail::SelectDeviceOnInterface(*nodeMap, device_.deviceId);
    // All three values must be in place before the command below runs, as it takes no arguments of
    // its own.
    SetIntegerNodeValue(nodeMap, "GevDeviceForceIPAddress", addresses[0]);
    SetIntegerNodeValue(nodeMap, "GevDeviceForceSubnetMask", addresses[1]);
    SetIntegerNodeValue(nodeMap, "GevDeviceForceGateway", addresses[2]);
    try {
        nodeMap->LookupNode<kestrel::core::nodes::CommandNode>("GevDeviceForceIP")->Execute();
    } catch (const kestrel::core::InternalErrorException&) {
        throw crumbix::MakeModuleException<libtarn::Modules::Backend>(
            crumbix::StatusCode::NotAvailable,
            crumbix::MakeLocation("libtarn::backend::GEVForceIPControl::ForceAddresses", __LINE__),
            "command GevDeviceForceIP failed!");
    }
}

bool GEVForceIPControl::FindDeviceWithForcedAddresses(const Addresses& addresses)
{
    output_->Trace() << "> Update interface device list" << std::endl;
    output_->Trace() << "< Update interface device list" << std::endl;
    auto& manager = kestrel::core::DeviceManager::Instance();
    manager.Update(true, {});
    for (const auto& descriptor : manager.Devices()) {
        // Only GigE interfaces describe their devices' addresses.
        if (descriptor->ParentInterface()->TLType() != "GEV")
            continue;
        GEVDeviceDescriptor record;
        try {
            record = MakeGEVDeviceDescriptor(descriptor);
        } catch (const kestrel::core::BadAccessException&) {
            // A device that refuses access is passed over, and the next search looks at it again;
            // other exceptions end the wait.
            continue;
        }
        // The MAC address stays the same while the IP address changes. All three addresses must
        // match, so a device showing only some of them does not count yet.
        if (record.macAddress == device_.macAddress && record.ipAddress == addresses[0] &&
            record.subnetMask == addresses[1] && record.gateway == addresses[2])
            return true;
    }
    return false;
}

bool GEVForceIPControl::WaitForDeviceIpChange(const Addresses& addresses, std::uint32_t timeoutMs)
{
    output_->Info() << "Wait for device ip change" << std::endl;
    // Only the sleeps count, so a slow search cannot cut the number of searches short.
    std::uint32_t waited = 0;
    for (;;) {
        if (FindDeviceWithForcedAddresses(addresses)) {
            output_->Info() << "Found device with forced addresses" << std::endl;
            return true;
        }
        // Sleeping after the search lets a device that is already there return without delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs_));
        waited += pollIntervalMs_;
        // With 1000 ms and steps of 50, waited is exactly 1000 after the 20th search, which is not
        // yet over the limit; a 21st search follows before giving up at 1050.
        if (waited > timeoutMs) {
            output_->Info() << "Device not found with forced addresses" << std::endl;
            return false;
        }
    }
}

GEVForceIPControl::Addresses GEVForceIPControl::ReadForcedAddresses()
{
    auto iface = descriptor_->ParentInterface();
    auto nodeMap = iface->NodeMaps().at(0);
    InterfaceLock lock(*iface);
    detail::SelectDeviceOnInterface(*nodeMap, device_.deviceId);
    // Reads back the values set for forcing, not the addresses the device currently has.
    return {detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceForceIPAddress")),
            detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceForceSubnetMask")),
            detail::Low32(detail::ReadInteger(*nodeMap, "GevDeviceForceGateway"))};
}

}  // namespace libtarn::backend
