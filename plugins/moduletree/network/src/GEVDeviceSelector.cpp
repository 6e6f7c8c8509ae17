/*
 * Finds GigE interfaces and their devices, and hands work on a single device to the two control
 * classes. Queries that name no interface go through GetInterfaces, which searches only while
 * interfaces_ is empty; device records are built anew from those interfaces at each call.
 * ResetDevice and ForceAddresses change what the network shows, so they empty the list once their
 * command has gone out. The controls are created for one call and keep nothing between calls.
 */
#include "libtarn/GEVDeviceSelector.h"

#include <stdexcept>

#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/NodeMap.h"
#include "libtarn/GEVForceIPControl.h"
#include "libtarn/Output.h"
#include "liblumeyard/DeviceSerialNumber.h"

namespace libtarn::backend {

namespace {

// Waiting longer would only delay the dialog's refill; a device that answers does so at once.
constexpr std::uint32_t kForceTimeoutMs = 1000;

}  // namespace

// Both stored filters accept everything, so the queries without filter arguments return all GigE
// interfaces and devices.
GEVDeviceSelector::GEVDeviceSelector(io::IOutput& output, std::vector<std::shared_ptr<kestrel::core::System>> systems)
    : output_(&output),
      systems_(std::move(systems)),
      interfaceFilter_([](const GEVInterfaceDescriptor&) { return true; }),
      deviceFilter_([](const GEVDeviceDescriptor&) { return true; })
{
}

void GEVDeviceSelector::UpdateInterfaceDeviceList(const InterfaceFilter& interfaceFilter)
{
    // Emptied before the update, so that an exception there leaves no old interfaces behind and
    // the next query searches again.
    interfaces_.clear();
    auto& manager = kestrel::core::DeviceManager::Instance();
    manager.Update(true, {});
    for (const auto& iface : manager.Interfaces()) {
        // Checked before the record is built, so other transport layers are never asked for GigE
        // features.
        if (iface->TLType() != "GEV")
            continue;
        const GEVInterfaceDescriptor record = MakeGEVInterfaceDescriptor(iface);
        if (!interfaceFilter(record)) {
            output_->Info() << "Ignored interface " << iface->ID() << std::endl;
            continue;
        }
        output_->Info() << "Interface " << iface->ID() << " got " << iface->DeviceDescriptors().size() << " devices"
                        << std::endl;
        interfaces_.push_back(iface);
    }
}

void GEVDeviceSelector::EnsureInterfaceDeviceList(const InterfaceFilter& interfaceFilter)
{
    // An empty list also stands for a search that found nothing, so such a search is repeated at
    // each query. The filter takes part only in a fill; a list already present is returned as it
    // is.
    if (interfaces_.empty())
        UpdateInterfaceDeviceList(interfaceFilter);
}

std::vector<std::shared_ptr<kestrel::core::Interface>> GEVDeviceSelector::GetInterfaces()
{
    return GetInterfaces(interfaceFilter_);
}

std::vector<std::shared_ptr<kestrel::core::Interface>> GEVDeviceSelector::GetInterfaces(
    const InterfaceFilter& interfaceFilter)
{
    EnsureInterfaceDeviceList(interfaceFilter);
    // Returns a copy whose shared pointers keep the interfaces alive, so a caller can go on using
    // it after interfaces_ is cleared.
    return interfaces_;
}

std::vector<GEVInterfaceDescriptor> GEVDeviceSelector::GetInterfaceDescriptors()
{
    std::vector<GEVInterfaceDescriptor> records;
    for (const auto& iface : GetInterfaces())
        records.push_back(MakeGEVInterfaceDescriptor(iface));
    return records;
}

std::vector<GEVDeviceDescriptor> GEVDeviceSelector::GetDeviceDescriptors(
    const std::shared_ptr<kestrel::core::Interface>& iface)
{
    std::vector<GEVDeviceDescriptor> records;
    for (const auto& descriptor : iface->DeviceDescriptors()) {
        // Each record takes the interface's lock and walks its selector, so the caller must not
        // hold that lock. A device that fails here ends the whole query.
        GEVDeviceDescriptor record = MakeGEVDeviceDescriptor(descriptor);
        if (deviceFilter_(record))
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<GEVDeviceDescriptor> GEVDeviceSelector::GetDeviceDescriptors()
{
    std::vector<GEVDeviceDescriptor> records;
    for (const auto& iface : GetInterfaces()) {
        auto more = GetDeviceDescriptors(iface);
        records.insert(records.end(), more.begin(), more.end());
    }
    return records;
}

std::vector<GEVInterfaceEntry> GEVDeviceSelector::GetInterfaceEntries()
{
    std::vector<GEVInterfaceEntry> entries;
    // An interface without accepted devices still gets an entry, with an empty device list.
    for (const auto& iface : GetInterfaces())
        entries.push_back({MakeGEVInterfaceDescriptor(iface), GetDeviceDescriptors(iface)});
    return entries;
}

std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> GEVDeviceSelector::acceptedDevices(
    const std::shared_ptr<kestrel::core::Interface>& iface, const DeviceFilter& deviceFilter)
{
    std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> accepted;
    // The filter judges a full record, so each device is read through the interface even when the
    // filter accepts everything.
    for (const auto& descriptor : iface->DeviceDescriptors())
        if (deviceFilter(MakeGEVDeviceDescriptor(descriptor)))
            accepted.push_back(descriptor);
    return accepted;
}

std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> GEVDeviceSelector::GetDevices()
{
    return GetDevices(interfaceFilter_, deviceFilter_);
}

std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> GEVDeviceSelector::GetDevices(
    const InterfaceFilter& interfaceFilter, const DeviceFilter& deviceFilter)
{
    std::vector<std::shared_ptr<kestrel::core::DeviceDescriptor>> devices;
    for (const auto& iface : GetInterfaces(interfaceFilter)) {
        auto more = acceptedDevices(iface, deviceFilter);
        devices.insert(devices.end(), more.begin(), more.end());
    }
    return devices;
}

std::shared_ptr<kestrel::core::DeviceDescriptor> GEVDeviceSelector::SelectDevice()
{
    const auto devices = GetDevices();
    if (devices.empty())
        throw std::runtime_error("No device found.");
    if (devices.size() == 1)
        return devices.front();
    // Two hits count as one camera only if two systems were given and serial number and vendor
    // both match; the first hit then wins. The same pair with one system, or three hits with three
    // systems, ends in the exception below.
    if (devices.size() == 2 && systems_.size() == 2 &&
        liblumeyard::serialNumberOrNa(devices[0]) == liblumeyard::serialNumberOrNa(devices[1]) &&
        devices[0]->VendorName() == devices[1]->VendorName())
        return devices.front();
    throw std::runtime_error("Multiple devices selected.");
}

GEVNetworkSettings GEVDeviceSelector::ReadNetworkSettings(const std::shared_ptr<kestrel::core::Device>& device)
{
    return GEVNetworkSettingsControl(*output_, device).ReadNetworkSettings();
}

void GEVDeviceSelector::WriteNetworkSettings(const std::shared_ptr<kestrel::core::Device>& device,
                                             const GEVNetworkSettings& settings)
{
    GEVNetworkSettingsControl(*output_, device).WriteNetworkSettings(settings);
}

void GEVDeviceSelector::ResetDevice(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    auto device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
    // The reset command belongs to the camera's own node map, reached through the opened device,
    // not to the interface's map used for forcing addresses.
    auto nodeMap = device->RemoteDevice()->NodeMaps().at(0);
    nodeMap->LookupNode<kestrel::core::nodes::CommandNode>("DeviceReset")->Execute();
    interfaces_.clear();
}

void GEVDeviceSelector::ForceAddresses(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor,
                                       const Addresses& addresses)
{
    // The constructor already reads the device's record, so this throws before anything is written
    // if the interface no longer lists the device.
    GEVForceIPControl control(*output_, descriptor);
    control.ForceAddresses(addresses);
    const bool found = control.WaitForDeviceIpChange(addresses, kForceTimeoutMs);
    // Cleared before the result is judged, so a timeout drops the list as well: the device may
    // have changed its addresses without being seen in time.
    interfaces_.clear();
    if (!found)
        throw std::runtime_error("Forcing addresses failed.");
}

GEVDeviceSelector::Addresses GEVDeviceSelector::ReadForcedAddresses(
    const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    return GEVForceIPControl(*output_, descriptor).ReadForcedAddresses();
}

}  // namespace libtarn::backend
