/*
 * Models the IP configuration a GigE device keeps in its own registers, as opposed to addresses
 * forced on it for a while. GEVIpConfigFlags wraps a flag word and changes it bit by bit, and
 * GEVNetworkSettings carries the settings between a caller and the control, which works on a
 * device that is already open.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "libtarn/IPv4Address.h"

namespace kestrel::core {
class Device;
class Port;
}  // namespace kestrel::core

namespace libtarn::io {
class IOutput;
}

namespace libtarn::backend {

// One IP configuration register (capability or configuration) in host byte order.
class GEVIpConfigFlags {
public:
    explicit GEVIpConfigFlags(std::uint32_t value = 0) : value_(value) {}

    std::uint32_t Value() const { return value_; }
    bool IsPersistentIp() const { return (value_ & kPersistentIp) != 0; }
    bool IsDhcp() const { return (value_ & kDhcp) != 0; }
    bool IsLinkLocal() const { return (value_ & kLinkLocal) != 0; }
    void SetPersistentIp(bool on) { set(kPersistentIp, on); }
    void SetDhcp(bool on) { set(kDhcp, on); }
    void SetLinkLocal(bool on) { set(kLinkLocal, on); }

private:
    static constexpr std::uint32_t kPersistentIp = 0x1;
    static constexpr std::uint32_t kDhcp = 0x2;
    static constexpr std::uint32_t kLinkLocal = 0x4;
    // Touches one bit and keeps the others, so bits without a name here survive a read, change and
    // write back: 0x6 with kPersistentIp on gives 0x7, with kDhcp off 0x4.
    void set(std::uint32_t bit, bool on) { value_ = on ? (value_ | bit) : (value_ & ~bit); }

    std::uint32_t value_;
};

// A default record supports and enables nothing and holds three invalid addresses. Link-local has
// a flag bit above but no field here.
struct GEVNetworkSettings {
    bool persistentIpSupported = false;
    bool dhcpSupported = false;
    bool persistentIpEnabled = false;
    bool dhcpEnabled = false;
    IPv4Address ipAddress;
    IPv4Address subnetMask;
    IPv4Address gateway;
};

// The stored IP configuration of one opened device, through its bootstrap registers.
class GEVNetworkSettingsControl {
public:
    static constexpr std::uint32_t kCapabilityRegister = 0x0010;
    static constexpr std::uint32_t kConfigurationRegister = 0x0014;
    // The three address registers lie 0x10 apart while ReadRegister returns four bytes, so each
    // needs its own access.
    static constexpr std::uint32_t kPersistentIpRegister = 0x064C;
    static constexpr std::uint32_t kPersistentMaskRegister = 0x065C;
    static constexpr std::uint32_t kPersistentGatewayRegister = 0x066C;

    // The output must outlive the control.
    GEVNetworkSettingsControl(io::IOutput& output, std::shared_ptr<kestrel::core::Device> device);

    std::uint32_t ReadRegister(std::uint32_t address);
    void WriteRegister(std::uint32_t address, std::uint32_t value);
    GEVIpConfigFlags ReadCapability();
    GEVIpConfigFlags ReadConfiguration();
    void WriteConfiguration(GEVIpConfigFlags flags);

    GEVNetworkSettings ReadNetworkSettings();
    // Refuses a scheme the device lacks before anything is written.
    void WriteNetworkSettings(const GEVNetworkSettings& settings);

private:
    io::IOutput* output_;
    std::shared_ptr<kestrel::core::Device> device_;
    std::shared_ptr<kestrel::core::Port> port_;
};

}  // namespace libtarn::backend
