// The module snapshot and access-status JSON that ModuleUpdater emits.
#include <QString>

#include "ModuleUpdater.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/System.h"
#include "libtarn/GEVDescriptors.h"
#include "libtarn/IPv4Address.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceManager.h"
#include "liblumeyard/DeviceSerialNumber.h"

namespace {

// The transport-layer type for which the address keys are added; the comparison is exact,
// including case.
const QString kGev = QStringLiteral("GEV");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

void logError(const std::string& message, const std::string& title = {})
{
    crumbix::log::Journal::Instance().Log(message, title, {}, {}, crumbix::log::Level::Error, 0);
}

QString addressText(libtarn::backend::IPv4Address address)
{
    return qs(libtarn::backend::IPv4ToString(address));
}

// Takes the number as it is stored in the JSON, so the text and the number of an entry come from
// the same value.
QString accessStatusText(int status)
{
    return qs(kestrel::core::ToString(static_cast<kestrel::core::DeviceAccessStatus>(status)));
}

// The two overloads let the append methods treat a listed descriptor and an open device alike.
std::string serialNumberOf(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    return liblumeyard::serialNumberOrNa(descriptor);
}

std::string serialNumberOf(const std::shared_ptr<kestrel::core::Device>& device)
{
    return liblumeyard::deviceSerialNumberOrNa(device);
}

}  // namespace

// Works from one snapshot, so the three arrays describe the same moment of the device manager's
// lists. An entry that fails with an SDK exception is logged and left out by its append method
// while the others still go in. Any other exception leaves this method and makes update() emit
// nothing.
QJsonObject ModuleUpdater::modulesToJson() const
{
    const liblumeyard::DeviceManager::ModuleSnapshot snapshot = devices().snapshot();
    QJsonArray tls;
    for (const auto& system : snapshot.systems)
        appendTransportLayer(tls, system);
    QJsonArray ifcs;
    for (const auto& interface : snapshot.interfaces)
        appendInterface(ifcs, interface);
    QJsonArray devs;
    for (const auto& descriptor : snapshot.deviceDescriptors)
        appendDeviceDescriptor(devs, descriptor);
    // Open devices go into the same array after the descriptors. No duplicates are removed here: a
    // device present in both lists of the snapshot would get two entries with its key.
    for (const auto& device : snapshot.openDevices)
        appendDevice(devs, device);
    QJsonObject modules;
    modules.insert(QStringLiteral("tls"), tls);
    modules.insert(QStringLiteral("ifcs"), ifcs);
    modules.insert(QStringLiteral("devs"), devs);
    // The outer key tells the receiver that this is a full snapshot and not an access-status
    // refresh.
    return QJsonObject{{QStringLiteral("modules"), modules}};
}

void ModuleUpdater::appendTransportLayer(QJsonArray& tls, const std::shared_ptr<kestrel::core::System>& system) const
{
    // The entry is appended as the last step, so a getter that throws half way leaves no partial
    // entry in the array.
    try {
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), qs(system->Key()));
        entry.insert(QStringLiteral("displayName"), qs(system->DisplayName()));
        entry.insert(QStringLiteral("id"), qs(system->ID()));
        entry.insert(QStringLiteral("vendor"), qs(system->VendorName()));
        entry.insert(QStringLiteral("version"), qs(system->Version()));
        QString gentlVersion;
        // Has its own try so that a missing version does not cost the whole entry. Both numbers
        // are read before the text is built: major 1 and minor 5 give "1.5", while a failure of
        // either leaves the text empty.
        try {
            const std::uint32_t minor = system->GenTLVersionMinor();
            const std::uint32_t major = system->GenTLVersionMajor();
            gentlVersion = QStringLiteral("%1.%2").arg(QString::number(major), QString::number(minor));
        } catch (const kestrel::core::InternalErrorException&) {
            // A producer that does not say its GenTL version is still listed.
        }
        entry.insert(QStringLiteral("gentlVersion"), gentlVersion);
        entry.insert(QStringLiteral("pathName"), qs(system->CTIFullPath()));
        entry.insert(QStringLiteral("tlType"), qs(system->TLType()));
        entry.insert(QStringLiteral("type"), QStringLiteral("tl"));
        tls.append(entry);
    } catch (const kestrel::core::Exception& e) {
        logError(std::string("TL update failed: ") + e.what());
    }
}

void ModuleUpdater::appendInterface(QJsonArray& ifcs, const std::shared_ptr<kestrel::core::Interface>& interface) const
{
    try {
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), qs(interface->Key()));
        entry.insert(QStringLiteral("displayName"), qs(interface->DisplayName()));
        entry.insert(QStringLiteral("id"), qs(interface->ID()));
        entry.insert(QStringLiteral("tlType"), qs(interface->TLType()));
        entry.insert(QStringLiteral("type"), QStringLiteral("interface"));
        // Written for every interface, so a reader finds the key in any case; the insert below
        // replaces the value for a GigE one.
        entry.insert(QStringLiteral("isGevInterface"), false);
        if (qs(interface->TLType()) == kGev) {
            entry.insert(QStringLiteral("isGevInterface"), true);
            try {
                // The record is complete before the first address is inserted, so a failure to
                // build it leaves out all three address keys together.
                const auto record = libtarn::backend::MakeGEVInterfaceDescriptor(interface);
                entry.insert(QStringLiteral("gevInterfaceIp"), addressText(record.subnetIpAddress));
                entry.insert(QStringLiteral("gevInterfaceSubnet"), addressText(record.subnetMask));
                entry.insert(QStringLiteral("gevInterfaceGateway"), addressText(record.gateway));
            } catch (...) {
                // The interface stays listed, without its addresses.
            }
        }
        ifcs.append(entry);
    } catch (const kestrel::core::Exception& e) {
        logError(std::string("Interface update failed: ") + e.what());
    }
}

// Full entries carry both GigE flags as false unless set; refresh entries carry them only when true.
template <class SdkDevice>
void ModuleUpdater::insertGevDeviceInfo(QJsonObject& entry, const std::shared_ptr<SdkDevice>& device) const
{
    // Read outside the try below: a failure here goes to the caller, which drops the entry or,
    // during a refresh, the whole message. Devices of other transport layers leave the entry
    // untouched.
    if (qs(device->TLType()) != kGev)
        return;
    // Set before anything can fail in the try, so a GigE device whose addresses cannot be read is
    // still marked as one.
    entry.insert(QStringLiteral("isGevDevice"), true);
    try {
        // The record's walk holds the interface's selector lock, so the network dialog's own
        // walks on the GUI thread cannot move the selector under it.
        const auto record = libtarn::backend::MakeGEVDeviceDescriptor(device);
        entry.insert(QStringLiteral("gevDeviceIp"), addressText(record.ipAddress));
        entry.insert(QStringLiteral("gevDeviceSubnet"), addressText(record.subnetMask));
        entry.insert(QStringLiteral("gevDeviceGateway"), addressText(record.gateway));
        // Comes after the device's addresses are stored: if the interface cannot be read, the
        // entry keeps those addresses and merely lacks the verdict on its subnet.
        const auto interfaceRecord = libtarn::backend::MakeGEVInterfaceDescriptor(device->ParentInterface());
        if (!libtarn::backend::IsInInterfaceSubnet(interfaceRecord, record))
            entry.insert(QStringLiteral("isGevIpInvalid"), true);
    } catch (...) {
        // The device stays listed with what was read before the failure.
    }
}

// One body serves descriptors and open devices, because it uses only getters that both SDK types
// offer under the same names. It catches nothing itself; the append methods catch the SDK's
// exceptions and log them with the serial number.
template <class SdkDevice>
QJsonObject ModuleUpdater::deviceEntry(const std::shared_ptr<SdkDevice>& device, const std::string& serialNumber) const
{
    const std::string key = device->Key();
    // Read once and used for both the number and the text, which could disagree if the status
    // changed between two reads.
    const int accessStatus = static_cast<int>(device->AccessStatus());
    QJsonObject entry;
    entry.insert(QStringLiteral("key"), qs(key));
    entry.insert(QStringLiteral("displayName"), qs(device->DisplayName()));
    entry.insert(QStringLiteral("id"), qs(device->ID()));
    entry.insert(QStringLiteral("vendor"), qs(device->VendorName()));
    entry.insert(QStringLiteral("tlType"), qs(device->TLType()));
    entry.insert(QStringLiteral("model"), qs(device->ModelName()));
    // Passes the getter itself and not its result, so that the call takes place inside the helper.
    entry.insert(QStringLiteral("userDefinedName"),
                 qs(libtarn::backend::GetStringOrNotAvailable(device, &SdkDevice::UserDefinedName)));
    entry.insert(QStringLiteral("serialnumber"), qs(serialNumber));
    entry.insert(QStringLiteral("version"), qs(libtarn::backend::GetStringOrNotAvailable(device, &SdkDevice::Version)));
    entry.insert(QStringLiteral("type"), QStringLiteral("device"));
    entry.insert(QStringLiteral("accessStatus"), accessStatus);
    entry.insert(QStringLiteral("accessStatusString"), accessStatusText(accessStatus));
    // Asked of the device manager at this moment and not taken from the snapshot, so it can be
    // newer than the list the device came from.
    entry.insert(QStringLiteral("opened"), devices().isOpen(qs(key)));
    // Both defaults must precede insertGevDeviceInfo, which writes only true; inserted afterwards,
    // they would overwrite its findings.
    entry.insert(QStringLiteral("isGevDevice"), false);
    entry.insert(QStringLiteral("isGevIpInvalid"), false);
    insertGevDeviceInfo(entry, device);
    return entry;
}

void ModuleUpdater::appendDeviceDescriptor(QJsonArray& devs,
                                           const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) const
{
    // Read before the try so that the catch block can still name the device in the journal title.
    const std::string serialNumber = serialNumberOf(descriptor);
    try {
        devs.append(deviceEntry(descriptor, serialNumber));
    } catch (const kestrel::core::Exception& e) {
        logError(std::string("Device update failed: ") + e.what(), "[" + serialNumber + "]");
    }
}

void ModuleUpdater::appendDevice(QJsonArray& devs, const std::shared_ptr<liblumeyard::Device>& device) const
{
    // Holds the SDK device for the whole method, through the serial number and every getter of the
    // entry.
    const std::shared_ptr<kestrel::core::Device> sdkDevice = device->sdkDevice();
    const std::string serialNumber = serialNumberOf(sdkDevice);
    try {
        devs.append(deviceEntry(sdkDevice, serialNumber));
    } catch (const kestrel::core::Exception& e) {
        logError(std::string("Device update failed: ") + e.what(), "[" + serialNumber + "]");
    }
}

// Builds the small entry of a refresh, with only the state that can change while the device stays
// listed. The key lets the receiver find the row it belongs to.
QJsonObject ModuleUpdater::accessStatusEntry(const std::string& key, int accessStatus) const
{
    const QString qkey = qs(key);
    // Null for a device that is not open, which makes both connection flags below false. For an
    // open one, the shared pointer keeps the object alive between the two queries even if it is
    // closed meanwhile.
    const std::shared_ptr<liblumeyard::Device> open = devices().device(qkey);
    QJsonObject entry;
    entry.insert(QStringLiteral("key"), qkey);
    entry.insert(QStringLiteral("accessStatus"), accessStatus);
    entry.insert(QStringLiteral("accessStatusString"), accessStatusText(accessStatus));
    entry.insert(QStringLiteral("opened"), devices().isOpen(qkey));
    entry.insert(QStringLiteral("isDisconnected"), open != nullptr && open->isDisconnected());
    entry.insert(QStringLiteral("isReconnected"), open != nullptr && open->isReconnected());
    return entry;
}

// Does not search for devices; it reports on those the manager already lists. Unlike the full
// snapshot it has no catch per device, so one exception ends the whole refresh and
// updateDeviceAccessStatus() emits nothing.
QJsonObject ModuleUpdater::deviceAccessStatusToJson() const
{
    const liblumeyard::DeviceManager::ModuleSnapshot snapshot = devices().snapshot();
    QJsonArray entries;
    for (const auto& descriptor : snapshot.deviceDescriptors) {
        QJsonObject entry = accessStatusEntry(descriptor->Key(), static_cast<int>(descriptor->AccessStatus()));
        // Adds the GigE keys only where they apply, so a refresh entry without isGevIpInvalid
        // stands for an address not found to be wrong.
        insertGevDeviceInfo(entry, descriptor);
        entries.append(entry);
    }
    for (const auto& device : snapshot.openDevices) {
        // An open device is not asked for its status here: each gets the same constant, while
        // deviceEntry queries the handle.
        QJsonObject entry = accessStatusEntry(device->key(), 5);
        insertGevDeviceInfo(entry, device->sdkDevice());
        entries.append(entry);
    }
    return QJsonObject{{QStringLiteral("deviceAccessStatus"), entries}};
}
