/*
 * Holds the process-wide set of simulated interfaces and cameras and gives them their starting
 * state. TheWorld() builds it on first use through Reset, which creates two interfaces and passes
 * three camera configurations to AddDevice; that fills in defaults, derives network addresses and
 * calls InitCamera for the feature values. A camera's register map and description are built
 * later, when RemoteRegisters or RemoteXml is called. The functions here take no lock themselves,
 * so the caller holds Mutex() around them.
 */
#include "World.h"

#include <dlfcn.h>
#include <gentl/gentl.h>

namespace lysim {

namespace {
// The first octet lands in the top byte: Ip(192, 168, 10, 1) gives 0xC0A80A01.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Null and empty both count as not given, so a zeroed configuration field yields the fallback.
std::string Or(const char* text, const std::string& fallback)
{
    return text != nullptr && *text != '\0' ? std::string(text) : fallback;
}
}  // namespace

// Both live until the process ends, so that calls from other threads or from a
// consumer's own exit handlers never meet a destroyed world.
World& TheWorld()
{
    // The initialiser runs once even when threads race here, and the pointer is set after Reset
    // has filled the world. Nothing Reset calls may come back to TheWorld(), because re-entering
    // this initialiser is undefined.
    static World* world = [] {
        auto* w = new World;
        w->Reset();
        return w;
    }();
    return *world;
}

std::recursive_mutex& Mutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// std::condition_variable cannot wait on a recursive mutex, hence the _any type. A wait unlocks
// just one level, so a waiter must hold the mutex exactly once.
std::condition_variable_any& PortReleased()
{
    static auto* released = new std::condition_variable_any;
    return *released;
}

std::string ProducerPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProducerPath), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return "lumeyard-sim.cti";
}

// A handle open in this process wins over what another host holds; with openAccess 0 the answer is
// foreignAccess.
int32_t SimDevice::AccessStatus() const
{
    if (openAccess == DEVICE_ACCESS_READONLY)
        return DEVICE_ACCESS_STATUS_OPEN_READONLY;
    if (openAccess == DEVICE_ACCESS_CONTROL || openAccess == DEVICE_ACCESS_EXCLUSIVE)
        return DEVICE_ACCESS_STATUS_OPEN_READWRITE;
    return foreignAccess;
}

// Builds the map and its description together; InvalidateRemote drops both, so the next call
// builds them anew from the current device state. A caller that kept the earlier pointer still
// holds the old map.
std::shared_ptr<RegisterMap> SimDevice::RemoteRegisters()
{
    if (!remoteRegisters_) {
        NodeMapBuilder builder("Device", IsGev(), 0x00010000);
        DescribeCamera(*this, builder);
        remoteXml_ = builder.Build(remoteVendor, model, "Simulated camera " + model);
        remoteRegisters_ = builder.SharedRegisters();
        remoteRegisters_->AddBlob(RemoteXmlAddress(), remoteXml_);
    }
    return remoteRegisters_;
}

const std::string& SimDevice::RemoteXml()
{
    RemoteRegisters();
    return remoteXml_;
}

// Needs sensor, vendor, userName and serial set beforehand, as it derives the sensor size, pixel
// format, user ID and file text from them. It replaces the whole camera state, unlike ResetCamera.
void SimDevice::InitCamera()
{
    CameraState c;
    if (sensor != SIM_SENSOR_MONO) {
        c.sensorWidth = 2448;
        c.sensorHeight = 2048;
        c.pixelFormat = sensor == SIM_SENSOR_BAYER_GR ? 0x01080008 : 0x01080009;  // BayerGR8 or BayerRG8
    } else if (vendor == "Quovera") {
        c.sensorWidth = 1920;
        c.sensorHeight = 1200;
        c.pixelFormat = 0x01080001;  // Mono8
    } else {
        c.sensorWidth = 640;
        c.sensorHeight = 480;
        c.pixelFormat = 0x01080001;
    }
    c.width = c.sensorWidth;
    c.height = c.sensorHeight;
    c.userId = userName;
    SimFile data;
    data.name = "UserData";
    data.displayName = "User data";
    data.capacity = 4096;
    const std::string text = "Simulated user data of " + serial + "\n";
    data.data.assign(text.begin(), text.end());
    SimFile firmware;
    firmware.name = "UserFile1";
    firmware.displayName = "User file 1";
    firmware.capacity = 65536;
    c.files = {data, firmware};
    camera = c;
}

// Feature values and file contents survive; running state, open files and pending commands do not.
// A GigE camera picks its address again: bit 0 of the configuration (persistent) beats bit 1
// (DHCP), and link-local is the last resort. The default 0x6 gives DHCP, 0x5 persistent.
void SimDevice::ResetCamera()
{
    camera.acquiring = false;
    camera.tlParamsLocked = 0;
    camera.commandDone.clear();
    for (auto& f : camera.files)
        f.open = false;
    if (IsGev()) {
        if (gev.configuration & 0x1) {
            gev.ip = gev.persistentIp;
            gev.mask = gev.persistentMask;
            gev.gateway = gev.persistentGateway;
        } else if (gev.configuration & 0x2) {
            gev.ip = gev.dhcpIp;
            gev.mask = gev.dhcpMask;
            gev.gateway = gev.dhcpGateway;
        } else {
            // The last two octets come from the MAC: one ending in 01:01 gives 169.254.1.1.
            gev.ip = Ip(169, 254, static_cast<uint32_t>((gev.mac >> 8) & 0xFF), static_cast<uint32_t>(gev.mac & 0xFF));
            gev.mask = Ip(255, 255, 0, 0);
            gev.gateway = 0;
        }
    }
}

// Changes the current address only, so ResetCamera later replaces it with the configured one. The
// device is unlisted for reappearDelayMs meanwhile; UINT32_MAX means it does not come back.
void ForceDeviceIp(SimDevice& device, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    device.gev.ip = ip;
    device.gev.mask = mask;
    device.gev.gateway = gateway;
    if (device.reappearDelayMs == UINT32_MAX) {
        device.hiddenForever = true;
    } else {
        device.hiddenUntil = Clock::now() + std::chrono::milliseconds(device.reappearDelayMs);
    }
}

std::shared_ptr<SimInterface> World::FindInterface(const std::string& id) const
{
    for (const auto& i : interfaces)
        if (i->id == id && !i->removed)
            return i;
    return nullptr;
}

// Only removed devices are skipped: a disconnected or hidden one is still found and keeps its
// serial number taken.
std::shared_ptr<SimDevice> World::FindDevice(const std::string& id) const
{
    for (const auto& i : interfaces)
        for (const auto& d : i->devices)
            if (d->id == id && !d->removed)
                return d;
    return nullptr;
}

int32_t World::AddDevice(SimInterface& parent, const SimDeviceConfig& config, std::string* idOut)
{
    if (config.serialNumber == nullptr || *config.serialNumber == '\0')
        return GC_ERR_INVALID_PARAMETER;
    if (FindDevice(config.serialNumber))
        return GC_ERR_RESOURCE_IN_USE;
    auto d = std::make_shared<SimDevice>();
    d->id = config.serialNumber;
    d->serial = config.serialNumber;
    d->tlType = parent.tlType;
    d->vendor = Or(config.vendorName, "Quovera");
    d->remoteVendor = Or(config.remoteVendorName, d->vendor == "Quovera" ? "QVR Quovera" : d->vendor);
    d->model = Or(config.modelName, "SimCam");
    d->userName = Or(config.userDefinedName, "");
    d->version = Or(config.firmwareVersion, "2.8.0");
    d->sensor = config.sensor;
    d->variants = config.variants;
    d->parent = &parent;
    d->link = std::make_shared<DeviceLink>(parent.tlType == "GEV");
    if (d->IsGev()) {
        // Drawn even when the configuration brings its own MAC address, so later devices get the
        // same numbers either way.
        const uint64_t suffix = nextMacSuffix++;
        d->gev.mac = config.macAddress != 0 ? (config.macAddress & 0xFFFFFFFFFFFFull) : (0x00163E000100ull + suffix);
        const uint32_t host = 20 + static_cast<uint32_t>(suffix % 200);
        d->gev.dhcpIp = (parent.subnetIp & parent.subnetMask) | host;
        d->gev.dhcpMask = parent.subnetMask;
        d->gev.dhcpGateway = parent.gateway;
        d->gev.ip = config.ipAddress != 0 ? config.ipAddress : d->gev.dhcpIp;
        d->gev.mask = config.subnetMask != 0 ? config.subnetMask : d->gev.dhcpMask;
        // Follows ipAddress rather than its own value: with an explicit address, a gateway of 0 is
        // kept as 0.
        d->gev.gateway = config.ipAddress != 0 ? config.gateway : d->gev.dhcpGateway;
        d->gev.persistentIp = d->gev.ip;
        d->gev.persistentMask = d->gev.mask;
        d->gev.persistentGateway = d->gev.gateway;
    }
    d->InitCamera();
    parent.devices.push_back(d);
    if (idOut)
        *idOut = d->id;
    return GC_ERR_SUCCESS;
}

void World::Reset()
{
    // Others may still hold shared pointers to the old objects, so these are marked removed and
    // unplugged before the list lets go of them.
    for (auto& i : interfaces) {
        i->removed = true;
        for (auto& d : i->devices)
            d->Unplug();
    }
    interfaces.clear();
    nextMacSuffix = 1;
    failNext.clear();
    callCounts.clear();
    systemTLType = 3;

    auto gev = std::make_shared<SimInterface>();
    gev->id = "SimGEV0";
    gev->tlType = "GEV";
    gev->displayName = "Simulated GigE Vision interface";
    gev->mac = 0x02005E100001ull;
    gev->subnetIp = Ip(192, 168, 10, 1);
    gev->subnetMask = Ip(255, 255, 255, 0);
    gev->gateway = Ip(192, 168, 10, 254);
    auto u3v = std::make_shared<SimInterface>();
    u3v->id = "SimU3V0";
    u3v->tlType = "U3V";
    u3v->displayName = "Simulated USB3 Vision interface";
    interfaces = {gev, u3v};

    SimDeviceConfig colour{};
    colour.serialNumber = "QVR24050001";
    colour.vendorName = "Quovera";
    colour.remoteVendorName = "QVR Quovera";
    colour.modelName = "QVR-GC2450C";
    colour.userDefinedName = "ColorCam";
    colour.firmwareVersion = "2.8.0";
    colour.sensor = SIM_SENSOR_BAYER_RG;
    AddDevice(*gev, colour, nullptr);

    SimDeviceConfig mono{};
    mono.serialNumber = "QVR24050002";
    mono.vendorName = "Quovera";
    mono.remoteVendorName = "QVR Quovera";
    mono.modelName = "QVR-UM1920M";
    mono.userDefinedName = "MonoCam";
    mono.firmwareVersion = "2.7.3";
    mono.sensor = SIM_SENSOR_MONO;
    AddDevice(*u3v, mono, nullptr);

    // The USB camera draws no MAC suffix, so this one gets suffix 2 and the address 192.168.10.22.
    SimDeviceConfig other{};
    other.serialNumber = "HLV0731";
    other.vendorName = "Halvik Imaging";
    other.remoteVendorName = "Halvik Imaging";
    other.modelName = "HLV-G640M";
    other.userDefinedName = "LabCam";
    other.firmwareVersion = "1.0.3";
    other.sensor = SIM_SENSOR_MONO;
    AddDevice(*gev, other, nullptr);
}

}  // namespace lysim
