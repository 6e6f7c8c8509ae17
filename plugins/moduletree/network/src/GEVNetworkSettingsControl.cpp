/*
 * Reads and writes a camera's stored IP configuration through its 32-bit registers. Each access
 * goes through ReadRegister or WriteRegister, which convert between a number and four big-endian
 * bytes and trace the access to the info output. ReadNetworkSettings gathers the capability and
 * configuration flags and, where persistent IP is supported, the three stored addresses.
 * WriteNetworkSettings checks the wanted scheme against the capability before it writes anything,
 * then stores the addresses and last the configuration.
 */
#include "libtarn/GEVNetworkSettingsControl.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "crumbix/CustomException.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Port.h"
#include "libtarn/Output.h"

namespace libtarn::backend {

namespace {

std::string registerLine(const char* verb, std::uint32_t address, std::uint32_t value)
{
    // setw holds for one insertion only, so it is set anew for each number, while hex and the fill
    // character stay. Address 0x64c with value 6 gives "addr=0x064c, value=0x00000006".
    std::ostringstream line;
    line << verb << " register addr=0x" << std::hex << std::setfill('0') << std::setw(4) << address << ", value=0x"
         << std::setw(8) << value;
    return line.str();
}

[[noreturn]] void refuse(int line, const std::string& text)
{
    throw crumbix::MakeModuleException<libtarn::Modules::Backend>(
        crumbix::StatusCode::NotAvailable,
        crumbix::MakeLocation("libtarn::backend::GEVNetworkSettingsControl::WriteNetworkSettings", line), text);
}

}  // namespace

// The port is taken from device_, as the parameter has been moved from by then; device_ must
// therefore stay declared before port_ in the class. The device must not be null.
GEVNetworkSettingsControl::GEVNetworkSettingsControl(io::IOutput& output, std::shared_ptr<kestrel::core::Device> device)
    : output_(&output), device_(std::move(device)), port_(device_->RemoteDevice()->Port())
{
}

std::uint32_t GEVNetworkSettingsControl::ReadRegister(std::uint32_t address)
{
    const std::vector<std::uint8_t> bytes = port_->Read(address, 4);
    std::uint32_t value = 0;
    // The first byte is the most significant: C0 A8 0A 15 becomes 0xC0A80A15.
    for (const std::uint8_t byte : bytes)
        value = (value << 8) | byte;
    output_->Info() << registerLine("Read", address, value) << std::endl;
    return value;
}

void GEVNetworkSettingsControl::WriteRegister(std::uint32_t address, std::uint32_t value)
{
    const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(value >> 24),
                                             static_cast<std::uint8_t>(value >> 16),
                                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    port_->Write(address, bytes);
    // Traced only after the write has returned, so a write that throws leaves no "Wrote" line.
    output_->Info() << registerLine("Wrote", address, value) << std::endl;
}

GEVIpConfigFlags GEVNetworkSettingsControl::ReadCapability()
{
    return GEVIpConfigFlags(ReadRegister(kCapabilityRegister));
}

GEVIpConfigFlags GEVNetworkSettingsControl::ReadConfiguration()
{
    return GEVIpConfigFlags(ReadRegister(kConfigurationRegister));
}

void GEVNetworkSettingsControl::WriteConfiguration(GEVIpConfigFlags flags)
{
    WriteRegister(kConfigurationRegister, flags.Value());
}

GEVNetworkSettings GEVNetworkSettingsControl::ReadNetworkSettings()
{
    const GEVIpConfigFlags capability(ReadRegister(kCapabilityRegister));
    const GEVIpConfigFlags configuration(ReadRegister(kConfigurationRegister));
    GEVNetworkSettings settings;
    settings.persistentIpSupported = capability.IsPersistentIp();
    settings.dhcpSupported = capability.IsDhcp();
    settings.persistentIpEnabled = configuration.IsPersistentIp();
    settings.dhcpEnabled = configuration.IsDhcp();
    // Without persistent IP the address registers are not touched and the address fields keep
    // their defaults.
    if (capability.IsPersistentIp()) {
        settings.ipAddress = ReadRegister(kPersistentIpRegister);
        settings.subnetMask = ReadRegister(kPersistentMaskRegister);
        settings.gateway = ReadRegister(kPersistentGatewayRegister);
    }
    return settings;
}

void GEVNetworkSettingsControl::WriteNetworkSettings(const GEVNetworkSettings& settings)
{
    const GEVIpConfigFlags capability(ReadRegister(kCapabilityRegister));
    // Only switching on an unsupported scheme is refused; switching it off passes. Both checks
    // stand before the first write, so a refusal leaves the device unchanged.
    if (!capability.IsPersistentIp() && settings.persistentIpEnabled)
        refuse(__LINE__, "Persistent ip not supported!");
    if (!capability.IsDhcp() && settings.dhcpEnabled)
        refuse(__LINE__, "DHCP ip not supported!");
    // Starting from the stored value keeps the bits this class does not manage: 0x80000005 with
    // DHCP on and persistent IP off becomes 0x80000006.
    GEVIpConfigFlags configuration(ReadRegister(kConfigurationRegister));
    configuration.SetDhcp(settings.dhcpEnabled);
    configuration.SetPersistentIp(settings.persistentIpEnabled);
    // The addresses go first: a device that refuses the configuration keeps its old start-up scheme.
    if (capability.IsPersistentIp()) {
        WriteRegister(kPersistentIpRegister, settings.ipAddress);
        WriteRegister(kPersistentMaskRegister, settings.subnetMask);
        WriteRegister(kPersistentGatewayRegister, settings.gateway);
    }
    WriteConfiguration(configuration);
}

}  // namespace libtarn::backend
