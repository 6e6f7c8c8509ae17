/*
 * Implements the module tree of the simulated producer: a system owns its open interfaces, an
 * interface its open devices, and a device its streams and the port to its remote registers. The
 * system, interface, device and stream constructors each describe their features to a node map
 * builder, with getters and setters that reach back into the module, and then install the
 * resulting XML and registers behind Read and Write. Interfaces and devices are opened from
 * snapshots that UpdateList replaces. A global set of live ports tells real handles from stale
 * ones. Parents destroy their children first, because children keep bare pointers to them.
 */
#include "Modules.h"

#include <algorithm>
#include <set>

namespace lysim {

namespace {

// Never destroyed: modules a consumer leaves open are still torn down after
// static destruction has begun.
std::set<PortObject*>& Live()
{
    // Created on the first call, so a port constructed during static initialization already finds
    // it. The set stores addresses only and owns none of the ports.
    static auto* live = new std::set<PortObject*>;
    return *live;
}

// Works on its own copy of the Meta and returns it, so it can wrap a Describe call inside an
// argument list. The names are the features whose values depend on the selector.
Meta Selecting(Meta m, std::vector<std::string> selected)
{
    m.selected = std::move(selected);
    return m;
}

// Ties a feature to the node that tells whether it is available, such as the hidden
// InterfaceIsGEV, which reads 1 or 0.
Meta Available(Meta m, const std::string& node)
{
    m.isAvailable = node;
    return m;
}

// The upper bound 0xFFFFFFFF covers the 32 bits of an IPv4 address.
const IntLimits kIpLimits{0, 0xFFFFFFFFll, 1, "", "", "", "IPV4Address"};
// The upper bound 0xFFFFFFFFFFFF covers the 48 bits of a MAC address.
const IntLimits kMacLimits{0, 0xFFFFFFFFFFFFll, 1, "", "", "", "MACAddress", 8};
const IntLimits kVersionLimits{0, 255, 1};
// Length given to every text node the module constructors below create.
constexpr uint32_t kIdLength = 128;

// GenTL SFNC enumeration of transport technologies, by C interface type text.
std::vector<EnumEntry> TechnologyEntries(bool withMixed)
{
    // The numbers must stay in step with TechnologyValue, which produces the values these entries
    // name.
    std::vector<EnumEntry> e = {{"GigEVision", 0, "GigE Vision", "", ""},
                                {"USB3Vision", 1, "USB3 Vision", "", ""},
                                {"Custom", 2, "Custom", "", ""}};
    // Mixed is offered for the system's TLType alone. The interface, device and stream types ask
    // for the list without it.
    if (withMixed)
        e.push_back({"Mixed", 3, "Mixed", "", ""});
    return e;
}
// Turns the type text into the value of the matching TechnologyEntries entry: "GEV" gives 0, which
// is GigEVision. The value 3 has an entry only in the list built with Mixed.
int64_t TechnologyValue(const std::string& tlType)
{
    if (tlType == "GEV")
        return 0;
    if (tlType == "U3V")
        return 1;
    if (tlType == "Mixed")
        return 3;
    // Any other text, the empty one included, counts as Custom instead of being an error, so the
    // caller needs no failure path.
    return 2;
}

// DeviceAccessStatus entries, valued as DEVICE_ACCESS_STATUS_*.
std::vector<EnumEntry> AccessStatusEntries()
{
    return {{"Unknown", 0, "Unknown", "", ""},
            {"ReadWrite", 1, "Read/Write", "", ""},
            {"ReadOnly", 2, "Read Only", "", ""},
            {"NoAccess", 3, "No Access", "", ""},
            {"Busy", 4, "Busy", "", ""},
            {"OpenReadWrite", 5, "Open Read/Write", "", ""},
            {"OpenReadOnly", 6, "Open Read Only", "", ""}};
}

int32_t AccessStatusOf(const std::shared_ptr<SimDevice>& d)
{
    // Without a device the result is 0, the Unknown entry, so the status node still reads a listed
    // value when the selector points at nothing.
    return d ? d->AccessStatus() : 0;
}

}  // namespace

// --- PortObject ----------------------------------------------------------------

PortObject::PortObject(Kind kind) : kind_(kind)
{
    // Registering in the base class covers each kind of module without help from the derived
    // constructors.
    Live().insert(this);
}
PortObject::~PortObject()
{
    // The base destructor runs after the derived one, so the address counts as live until the
    // derived module has been torn down.
    Live().erase(this);
}

bool PortObject::IsLive(void* handle, Kind kind)
{
    // The handle is converted straight from void*, so the PortObject part must lie at the address
    // that was handed out. A class that placed another base in front of PortObject would no longer
    // be found in the set.
    auto* p = static_cast<PortObject*>(handle);
    // The order of the tests matters: kind_ is read only after the set has confirmed that the
    // object exists. A handle to a closed module fails the lookup and is not dereferenced.
    return handle != nullptr && Live().count(p) != 0 && p->kind_ == kind;
}

// Leaves out the kind test, so a live module of any kind is accepted. Callers may use only what
// PortObject itself offers.
PortObject* PortObject::AnyPort(void* handle)
{
    auto* p = static_cast<PortObject*>(handle);
    return handle != nullptr && Live().count(p) != 0 ? p : nullptr;
}

GC_ERROR PortObject::Read(uint64_t address, void* buffer, size_t size)
{
    // registers_ is empty until Install has run, and up to then each address is reported as
    // invalid. RemotePortObj never calls Install and overrides this method instead.
    return registers_ ? registers_->Read(address, buffer, size) : GC_ERR_INVALID_ADDRESS;
}

GC_ERROR PortObject::Write(uint64_t address, const void* buffer, size_t size)
{
    return registers_ ? registers_->Write(address, buffer, size) : GC_ERR_INVALID_ADDRESS;
}

std::vector<UrlInfo> PortObject::Urls()
{
    // A port without an installed description reports no URL at all, rather than one with size
    // zero.
    if (xml_.empty())
        return {};
    UrlInfo u;
    u.fileName = xmlFile_;
    u.address = kLocalXmlAddress;
    u.size = xml_.size();
    // A local GenTL URL has the form local:file;address;size with bare hexadecimal digits, so
    // substr(2) cuts the prefix. A size that Hex gives as 0x1000 appears as 1000.
    u.url = "local:" + xmlFile_ + ";" + Hex(u.address).substr(2) + ";" + Hex(u.size).substr(2) + "?SchemaVersion=1.1.0";
    return {u};
}

// Has to be the last step of a module's constructor, since the XML describes the nodes added to
// the builder up to this point. After it, the inherited Read, Write and Urls have something to
// serve.
void PortObject::Install(NodeMapBuilder& builder, const std::string& fileName, const std::string& toolTip)
{
    xml_ = builder.Build("Quovera", "LumeyardSim" + ModuleName(), toolTip);
    xmlFile_ = fileName;
    // The builder is a local variable of the calling constructor. Sharing its registers keeps
    // them, and the getters behind them, usable once the builder is gone.
    registers_ = builder.SharedRegisters();
    // The XML goes into the same register space, at the address Urls reports, so a consumer
    // fetches the description with ordinary reads of the port.
    registers_->AddBlob(kLocalXmlAddress, xml_);
}

// --- System --------------------------------------------------------------------

SystemObj::SystemObj() : PortObject(Kind::System)
{
    // Takes the first snapshot, so the selector features have interfaces to describe before anyone
    // asks for an update. No one needs to know what changed, hence the null.
    UpdateList(nullptr);
    NodeMapBuilder b("TLPort", false, 0x1000);
    // Shorthand for a read-only text node: the null in the setter's place means there is nothing
    // to write. It refers to the local builder and is therefore of use only while the constructor
    // runs.
    auto text = [&b](const char* name, std::function<std::string()> get, Meta meta) {
        b.String(name, 0, kIdLength, Access::RO, std::move(get), nullptr, meta);
    };
    text(
        "TLID", [] { return std::string("lumeyard-sim"); },
        Describe("TL ID", "Unique identifier of the transport layer."));
    text(
        "TLVendorName", [] { return std::string("Quovera"); },
        Describe("TL Vendor Name", "Vendor of the transport layer."));
    text(
        "TLModelName", [] { return std::string("Lumeyard simulated cameras"); },
        Describe("TL Model Name", "Model of the transport layer."));
    text(
        "TLVersion", [] { return std::string("1.0.0"); }, Describe("TL Version", "Version of the transport layer."));
    text(
        "TLFileName",
        [] {
            const std::string path = ProducerPath();
            // Keeps what follows the last slash: /opt/sim/producer.cti gives producer.cti. Without
            // a slash find_last_of returns npos, npos + 1 wraps to 0, and the whole path is
            // returned.
            return path.substr(path.find_last_of('/') + 1);
        },
        Describe("TL File Name", "File name of the transport layer.", "Expert"));
    text(
        "TLDisplayName", [] { return std::string("Lumeyard Simulation"); },
        Describe("TL Display Name", "Name of the transport layer for display."));
    text(
        "TLPath", [] { return ProducerPath(); }, Describe("TL Path", "Path of the transport layer file.", "Expert"));
    // The getter asks the world at each read, so a change to systemTLType shows without reopening
    // the system.
    b.Enumeration(
        "TLType", 0, Access::RO, [] { return TheWorld().systemTLType; }, nullptr, TechnologyEntries(true),
        Describe("TL Type", "Transport technology of the transport layer."));
    b.Integer(
        "GenTLVersionMajor", 0, Access::RO, [] { return 1; }, nullptr, kVersionLimits,
        Describe("GenTL Version Major", "Major GenTL version the transport layer implements.", "Expert"));
    b.Integer(
        "GenTLVersionMinor", 0, Access::RO, [] { return 6; }, nullptr, kVersionLimits,
        Describe("GenTL Version Minor", "Minor GenTL version the transport layer implements.", "Expert"));
    b.Integer(
        "GenTLSFNCVersionMajor", 0, Access::RO, [] { return 1; }, nullptr, kVersionLimits,
        Describe("GenTL SFNC Version Major", "Major version of the GenTL feature naming convention.", "Expert"));
    b.Integer(
        "GenTLSFNCVersionMinor", 0, Access::RO, [] { return 2; }, nullptr, kVersionLimits,
        Describe("GenTL SFNC Version Minor", "Minor version of the GenTL feature naming convention.", "Expert"));
    // Runs the same update as TLUpdateInterfaceList. The selector keeps its number, so it may
    // describe another interface afterwards.
    b.Command(
        "InterfaceUpdateList", 0, [this] { return UpdateList(nullptr); }, nullptr,
        Describe("Interface Update List", "Updates the list of interfaces."));
    b.Integer(
        "InterfaceUpdateTimeout", 0, Access::RW, [this] { return updateTimeout_; },
        [this](int64_t v) -> GC_ERROR {
            updateTimeout_ = v;
            return GC_ERR_SUCCESS;
        },
        IntLimits{0, 60000, 1, "", "", "ms"},
        Describe("Interface Update Timeout", "Time-out of the interface list update.", "Expert"));
    // Highest valid selector index: three interfaces give 2. The size is cast to a signed type
    // before the subtraction, so an empty list gives -1 instead of a huge number, and max then
    // raises that to 0.
    b.Hidden("InterfaceSelectorMax", [this] { return std::max<int64_t>(0, static_cast<int64_t>(listed_.size()) - 1); });
    // Checks the bounds on each call, because an update can shorten the list after the selector
    // was set. With the selector at 2 and only two interfaces left, it yields null, and the
    // features that depend on it read as empty text or 0. The shared pointer keeps the interface
    // alive while a getter uses it.
    auto selected = [this]() -> std::shared_ptr<SimInterface> {
        if (interfaceSelector_ < 0 || static_cast<size_t>(interfaceSelector_) >= listed_.size())
            return nullptr;
        return listed_[static_cast<size_t>(interfaceSelector_)];
    };
    // Availability flag for the GEV features below. It turns to 0 when another kind of interface
    // is selected, and also when none is.
    b.Hidden("InterfaceIsGEV", [selected] {
        auto i = selected();
        return i && i->tlType == "GEV" ? 1 : 0;
    });
    // The limits name InterfaceSelectorMax instead of relying on a fixed upper bound, so the range
    // can follow the list as it grows and shrinks.
    b.Integer(
        "InterfaceSelector", 0, Access::RW, [this] { return interfaceSelector_; },
        [this](int64_t v) -> GC_ERROR {
            interfaceSelector_ = v;
            return GC_ERR_SUCCESS;
        },
        IntLimits{0, 0, 1, "", "InterfaceSelectorMax"},
        Selecting(Describe("Interface Selector", "Selects the interface the features below describe."),
                  {"InterfaceID", "InterfaceDisplayName", "GevInterfaceMACAddress", "GevInterfaceDefaultIPAddress",
                   "GevInterfaceDefaultSubnetMask", "GevInterfaceDefaultGateway"}));
    text(
        "InterfaceID",
        [selected] {
            auto i = selected();
            return i ? i->id : std::string();
        },
        Describe("Interface ID", "ID of the selected interface."));
    text(
        "InterfaceDisplayName",
        [selected] {
            auto i = selected();
            return i ? i->displayName : std::string();
        },
        Describe("Interface Display Name", "Name of the selected interface for display."));
    // Adds a read-only number of the selected interface and makes it available only for GEV
    // interfaces. The inner getter copies selected and value, because it is called long after this
    // helper has gone out of scope.
    auto gevInt = [&b, selected](const char* name, std::function<int64_t(const SimInterface&)> value,
                                 const IntLimits& limits, Meta meta) {
        b.Integer(
            name, 0, Access::RO,
            [selected, value] {
                auto i = selected();
                return i ? value(*i) : 0;
            },
            nullptr, limits, Available(meta, "InterfaceIsGEV"));
    };
    gevInt(
        "GevInterfaceMACAddress", [](const SimInterface& i) { return static_cast<int64_t>(i.mac); }, kMacLimits,
        Describe("GigE Interface MAC Address", "MAC address of the selected GigE interface.", "Expert"));
    gevInt(
        "GevInterfaceDefaultIPAddress", [](const SimInterface& i) { return static_cast<int64_t>(i.subnetIp); },
        kIpLimits, Describe("GigE Interface IP Address", "IP address of the selected GigE interface.", "Expert"));
    gevInt(
        "GevInterfaceDefaultSubnetMask", [](const SimInterface& i) { return static_cast<int64_t>(i.subnetMask); },
        kIpLimits, Describe("GigE Interface Subnet Mask", "Subnet mask of the selected GigE interface.", "Expert"));
    gevInt(
        "GevInterfaceDefaultGateway", [](const SimInterface& i) { return static_cast<int64_t>(i.gateway); }, kIpLimits,
        Describe("GigE Interface Gateway", "Gateway of the selected GigE interface.", "Expert"));
    b.Boolean(
        "customReconnectEnable", 0, Access::RW, [this] { return reconnectEnable_; },
        [this](bool v) -> GC_ERROR {
            reconnectEnable_ = v;
            return GC_ERR_SUCCESS;
        },
        Describe("Reconnect Enable", "Reports lost and regained devices as reconnect events.", "Expert"));
    b.Category("SystemInformation",
               {"TLID", "TLVendorName", "TLModelName", "TLVersion", "TLFileName", "TLDisplayName", "TLPath", "TLType",
                "GenTLVersionMajor", "GenTLVersionMinor", "GenTLSFNCVersionMajor", "GenTLSFNCVersionMinor"},
               Describe("System Information", "Information about the transport layer."));
    b.Category("InterfaceEnumeration",
               {"InterfaceUpdateList", "InterfaceUpdateTimeout", "InterfaceSelector", "InterfaceID",
                "InterfaceDisplayName", "GevInterfaceMACAddress", "GevInterfaceDefaultIPAddress",
                "GevInterfaceDefaultSubnetMask", "GevInterfaceDefaultGateway"},
               Describe("Interface Enumeration", "The interfaces of the transport layer."));
    // GenICam clients walk the feature tree from Root. A feature that is in no category reached
    // from here is absent from that tree, as the hidden helper nodes are.
    b.Category("Root", {"SystemInformation", "InterfaceEnumeration", "customReconnectEnable"},
               Describe("Root", "All features of the transport layer."));
    // By now all nodes and categories have been added. A node added to the builder after this call
    // would be missing from the XML.
    Install(b, "lumeyard_sim_system.xml", "System module of the simulated producer");
}

SystemObj::~SystemObj()
{
    // Open interfaces hold a bare pointer to this system. Clearing them here destroys them while
    // all members of the system still exist.
    opened_.clear();
}

// Builds the new list aside and swaps it in at the end. It touches only the snapshot: modules that
// are already open stay open even if their interface has been removed.
GC_ERROR SystemObj::UpdateList(bool* changed)
{
    std::vector<std::shared_ptr<SimInterface>> now;
    for (const auto& i : TheWorld().interfaces)
        if (!i->removed)
            now.push_back(i);
    // Has to be evaluated before the move below, which replaces the old list. The vectors compare
    // element by element through their pointers, so a different order also counts as a change.
    if (changed)
        *changed = now != listed_;
    // Dropping an interface from the snapshot does not destroy one that is in use, since each
    // InterfaceObj holds its own shared pointer to it.
    listed_ = std::move(now);
    return GC_ERR_SUCCESS;
}

// Searches the snapshot in order, so with duplicate IDs the first one wins. An unknown ID gives
// null.
std::shared_ptr<SimInterface> SystemObj::ListedById(const std::string& id) const
{
    for (const auto& i : listed_)
        if (i->id == id)
            return i;
    return nullptr;
}

GC_ERROR SystemObj::OpenInterface(const std::string& id, InterfaceObj** out)
{
    auto iface = ListedById(id);
    if (!iface)
        return GC_ERR_INVALID_ID;
    // Compares the simulated objects themselves, not their IDs. An interface has at most one open
    // module, and a second open is refused instead of sharing the first.
    for (const auto& o : opened_)
        if (&o->Iface() == iface.get())
            return GC_ERR_RESOURCE_IN_USE;
    // The vector holds unique pointers, so growing it moves the pointers and not the modules.
    // Handles given out earlier therefore stay valid.
    opened_.push_back(std::make_unique<InterfaceObj>(this, iface));
    *out = opened_.back().get();
    return GC_ERR_SUCCESS;
}

void SystemObj::CloseInterface(InterfaceObj* iface)
{
    // Erasing the entry destroys the module, and with it the devices and streams opened below it.
    // A pointer that is not in the list changes nothing.
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(), [iface](const auto& o) { return o.get() == iface; }),
                  opened_.end());
}

// --- Interface -----------------------------------------------------------------

InterfaceObj::InterfaceObj(SystemObj* parent, std::shared_ptr<SimInterface> iface)
    : PortObject(Kind::Interface), parent_(parent), iface_(std::move(iface))
{
    // Lists the devices right away, so they can be enumerated and selected without a prior update.
    UpdateList(nullptr);
    // Decided once, when the interface is opened. It controls which nodes exist, and so the XML
    // and its file name.
    const bool gev = iface_->tlType == "GEV";
    NodeMapBuilder b("InterfacePort", false, 0x1000);
    // The getters keep this bare pointer. The iface_ member holds the shared ownership that keeps
    // it valid for as long as the module exists.
    SimInterface* i = iface_.get();
    auto text = [&b](const char* name, std::function<std::string()> get, Meta meta) {
        b.String(name, 0, kIdLength, Access::RO, std::move(get), nullptr, meta);
    };
    text(
        "InterfaceID", [i] { return i->id; }, Describe("Interface ID", "Unique identifier of the interface."));
    text(
        "InterfaceDisplayName", [i] { return i->displayName; },
        Describe("Interface Display Name", "Name of the interface for display."));
    b.Enumeration(
        "InterfaceType", 0, Access::RO, [i] { return TechnologyValue(i->tlType); }, nullptr, TechnologyEntries(false),
        Describe("Interface Type", "Transport technology of the interface."));
    b.Integer(
        "InterfaceTLVersionMajor", 0, Access::RO, [] { return 1; }, nullptr, kVersionLimits,
        Describe("Interface TL Version Major", "Major version of the interface's transport layer.", "Expert"));
    b.Integer(
        "InterfaceTLVersionMinor", 0, Access::RO, [] { return 0; }, nullptr, kVersionLimits,
        Describe("Interface TL Version Minor", "Minor version of the interface's transport layer.", "Expert"));
    std::vector<std::string> info = {"InterfaceID", "InterfaceDisplayName", "InterfaceType", "InterfaceTLVersionMajor",
                                     "InterfaceTLVersionMinor"};
    if (gev) {
        // These selectors have the single value 0, as the interface has one gateway and one
        // subnet. The setter accepts the write and stores nothing, so selecting 0 succeeds and the
        // getter keeps returning 0.
        auto fixedZero = [](int64_t) { return GC_ERR_SUCCESS; };
        b.Integer(
            "GevInterfaceGatewaySelector", 0, Access::RW, [] { return 0; }, fixedZero, IntLimits{0, 0, 1},
            Selecting(Describe("Gateway Selector", "Selects the gateway of the interface.", "Expert"),
                      {"GevInterfaceGateway"}));
        b.Integer(
            "GevInterfaceGateway", 0, Access::RO, [i] { return i->gateway; }, nullptr, kIpLimits,
            Describe("Gateway", "Gateway of the interface.", "Expert"));
        b.Integer(
            "GevInterfaceMACAddress", 0, Access::RO, [i] { return static_cast<int64_t>(i->mac); }, nullptr, kMacLimits,
            Describe("MAC Address", "MAC address of the interface.", "Expert"));
        b.Integer(
            "GevInterfaceSubnetSelector", 0, Access::RW, [] { return 0; }, fixedZero, IntLimits{0, 0, 1},
            Selecting(Describe("Subnet Selector", "Selects the subnet of the interface.", "Expert"),
                      {"GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask"}));
        b.Integer(
            "GevInterfaceSubnetIPAddress", 0, Access::RO, [i] { return i->subnetIp; }, nullptr, kIpLimits,
            Describe("Subnet IP Address", "IP address of the interface in the selected subnet.", "Expert"));
        b.Integer(
            "GevInterfaceSubnetMask", 0, Access::RO, [i] { return i->subnetMask; }, nullptr, kIpLimits,
            Describe("Subnet Mask", "Mask of the selected subnet.", "Expert"));
        // The names join the information category only for GEV interfaces, because their nodes
        // were created only in this branch.
        for (const char* n : {"GevInterfaceGatewaySelector", "GevInterfaceGateway", "GevInterfaceMACAddress",
                              "GevInterfaceSubnetSelector", "GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask"})
            info.push_back(n);
    }
    b.Category("InterfaceInformation", info, Describe("Interface Information", "Information about the interface."));

    // Replaces the list under a selector that keeps its number: if the first device leaves, index
    // 0 describes the one that came second.
    b.Command(
        "DeviceUpdateList", 0, [this] { return UpdateList(nullptr); }, nullptr,
        Describe("Device Update List", "Updates the list of devices on the interface."));
    b.Integer(
        "DeviceUpdateTimeout", 0, Access::RW, [this] { return updateTimeout_; },
        [this](int64_t v) -> GC_ERROR {
            updateTimeout_ = v;
            return GC_ERR_SUCCESS;
        },
        IntLimits{0, 60000, 1, "", "", "ms"},
        Describe("Device Update Timeout", "Time-out of the device list update.", "Expert"));
    // Follows the same rule as InterfaceSelectorMax: with no devices the range is 0 to 0, with
    // four it is 0 to 3.
    b.Hidden("DeviceSelectorMax", [this] { return std::max<int64_t>(0, static_cast<int64_t>(listed_.size()) - 1); });
    // This one list feeds both the selector's dependent features and the DeviceEnumeration
    // category, which keeps the two in step. A new per-device feature needs its name here as well
    // as a node below.
    std::vector<std::string> perDevice = {
        "DeviceID",           "DeviceVendorName", "DeviceModelName",      "DeviceAccessStatus",
        "DeviceSerialNumber", "DeviceUserID",     "DeviceTLVersionMajor", "DeviceTLVersionMinor"};
    if (gev)
        for (const char* n : {"GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceGateway", "GevDeviceMACAddress",
                              "GevDeviceIPConfigurationStatus", "GevDeviceForceIPAddress", "GevDeviceForceSubnetMask",
                              "GevDeviceForceGateway", "GevDeviceForceIP"})
            perDevice.push_back(n);
    b.Integer(
        "DeviceSelector", 0, Access::RW, [this] { return deviceSelector_; },
        [this](int64_t v) -> GC_ERROR {
            deviceSelector_ = v;
            return GC_ERR_SUCCESS;
        },
        IntLimits{0, 0, 1, "", "DeviceSelectorMax"},
        Selecting(Describe("Device Selector", "Selects the device the features below describe."), perDevice));
    // Wraps a text of the selected device so that an empty selection reads as an empty string. The
    // getter looks the device up at each read, so a changed selector or list takes effect at once.
    auto dtext = [&text, this](const char* name, std::function<std::string(const SimDevice&)> value, Meta meta) {
        text(
            name,
            [this, value] {
                auto d = Selected();
                return d ? value(*d) : std::string();
            },
            meta);
    };
    dtext(
        "DeviceID", [](const SimDevice& d) { return d.id; }, Describe("Device ID", "ID of the selected device."));
    dtext(
        "DeviceVendorName", [](const SimDevice& d) { return d.vendor; },
        Describe("Device Vendor Name", "Vendor of the selected device."));
    dtext(
        "DeviceModelName", [](const SimDevice& d) { return d.model; },
        Describe("Device Model Name", "Model of the selected device."));
    dtext(
        "DeviceSerialNumber", [](const SimDevice& d) { return d.serial; },
        Describe("Device Serial Number", "Serial number of the selected device."));
    dtext(
        "DeviceUserID", [](const SimDevice& d) { return d.userName; },
        Describe("Device User ID", "User-defined name of the selected device."));
    // Computed from the device's present state at each read, not remembered from the last list
    // update.
    b.Enumeration(
        "DeviceAccessStatus", 0, Access::RO, [this] { return AccessStatusOf(Selected()); }, nullptr,
        AccessStatusEntries(), Describe("Device Access Status", "How the selected device can be opened now."));
    b.Integer(
        "DeviceTLVersionMajor", 0, Access::RO, [] { return 1; }, nullptr, kVersionLimits,
        Describe("Device TL Version Major", "Major version of the device's transport layer.", "Expert"));
    b.Integer(
        "DeviceTLVersionMinor", 0, Access::RO, [] { return 0; }, nullptr, kVersionLimits,
        Describe("Device TL Version Minor", "Minor version of the device's transport layer.", "Expert"));
    if (gev) {
        // Number counterpart of dtext: it reads the selected device, or 0 when there is none.
        auto dint = [&b, this](const char* name, std::function<int64_t(const SimDevice&)> value, const IntLimits& l,
                               Meta meta) {
            b.Integer(
                name, 0, Access::RO,
                [this, value] {
                    auto d = Selected();
                    return d ? value(*d) : 0;
                },
                nullptr, l, meta);
        };
        dint(
            "GevDeviceIPAddress", [](const SimDevice& d) { return d.gev.ip; }, kIpLimits,
            Describe("Device IP Address", "Current IP address of the selected device.", "Expert"));
        dint(
            "GevDeviceSubnetMask", [](const SimDevice& d) { return d.gev.mask; }, kIpLimits,
            Describe("Device Subnet Mask", "Current subnet mask of the selected device.", "Expert"));
        dint(
            "GevDeviceGateway", [](const SimDevice& d) { return d.gev.gateway; }, kIpLimits,
            Describe("Device Gateway", "Current gateway of the selected device.", "Expert"));
        dint(
            "GevDeviceMACAddress", [](const SimDevice& d) { return static_cast<int64_t>(d.gev.mac); }, kMacLimits,
            Describe("Device MAC Address", "MAC address of the selected device.", "Expert"));
        b.Enumeration(
            "GevDeviceIPConfigurationStatus", 0, Access::RO,
            [this] {
                // Each return below spells out int64_t, because a lambda without a declared return
                // type needs all its returns to deduce the same type.
                auto d = Selected();
                if (!d)
                    return int64_t{2};
                // Two things must hold for PersistentIP: the current address equals the stored
                // one, and bit 0 of the configuration is set. This test comes before the
                // link-local one, so a persistent address inside the link-local block still reads
                // as PersistentIP.
                if (d->gev.ip == d->gev.persistentIp && (d->gev.configuration & 1))
                    return int64_t{1};
                if ((d->gev.ip >> 16) == 0xA9FE)
                    return int64_t{2};
                return int64_t{0};
            },
            nullptr,
            {{"DHCP", 0, "DHCP", "", ""},
             {"PersistentIP", 1, "Persistent IP", "", ""},
             {"LinkLocal", 2, "Link-Local", "", ""}},
            Describe("Device IP Configuration Status", "How the selected device got its address.", "Expert"));
        // field refers to a member of this module, so the lambdas may capture it by reference: it
        // outlives this helper and lasts as long as the module. Passing a local variable here
        // would leave them dangling.
        auto force = [&b](const char* name, uint32_t& field, Meta meta) {
            b.Integer(
                name, 0, Access::RW, [&field] { return field; },
                [&field](int64_t v) -> GC_ERROR {
                    // kIpLimits ends at 0xFFFFFFFF, so a value within the limits survives the cast
                    // unchanged. The write only stores the number, and the device is not touched
                    // until GevDeviceForceIP runs.
                    field = static_cast<uint32_t>(v);
                    return GC_ERR_SUCCESS;
                },
                kIpLimits, meta);
        };
        force("GevDeviceForceIPAddress", forceIp_,
              Describe("Force IP Address", "Address GevDeviceForceIP gives the device.", "Guru"));
        force("GevDeviceForceSubnetMask", forceMask_,
              Describe("Force Subnet Mask", "Subnet mask GevDeviceForceIP gives the device.", "Guru"));
        force("GevDeviceForceGateway", forceGateway_,
              Describe("Force Gateway", "Gateway GevDeviceForceIP gives the device.", "Guru"));
        b.Command(
            "GevDeviceForceIP", 0, [this] { return ForceIp(); }, nullptr,
            Describe("Force IP", "Gives the selected device the forced addresses until its next restart.", "Guru"));
    }
    b.Category(
        "DeviceEnumeration",
        [&] {
            // The surrounding lambda is called on the spot to join the fixed names with perDevice,
            // which by this point includes the GEV names if there are any.
            std::vector<std::string> all = {"DeviceUpdateList", "DeviceUpdateTimeout", "DeviceSelector"};
            all.insert(all.end(), perDevice.begin(), perDevice.end());
            return all;
        }(),
        Describe("Device Enumeration", "The devices of the interface."));
    b.Category("Root", {"InterfaceInformation", "DeviceEnumeration"},
               Describe("Root", "All features of the interface."));
    // The two kinds of interface have different features, so their descriptions carry different
    // file names and cannot be taken for one another.
    Install(b, gev ? "lumeyard_sim_interface_gev.xml" : "lumeyard_sim_interface.xml",
            "Interface module of the simulated producer");
}

InterfaceObj::~InterfaceObj()
{
    // Destroys the open devices, and with them their streams, while iface_ still exists.
    // DeviceObj::Reachable reads the interface through its parent pointer.
    opened_.clear();
}

// UpdateList does not reset the selector, so the index may lie beyond a list that has become
// shorter. The bounds are checked on each call, and callers must expect null.
std::shared_ptr<SimDevice> InterfaceObj::Selected() const
{
    if (deviceSelector_ < 0 || static_cast<size_t>(deviceSelector_) >= listed_.size())
        return nullptr;
    return listed_[static_cast<size_t>(deviceSelector_)];
}

GC_ERROR InterfaceObj::ForceIp()
{
    auto d = Selected();
    // The snapshot may be out of date, so the device itself is asked whether it is listed at this
    // moment. A device that has left since the last update is thus refused even though it can
    // still be selected.
    if (!d || !d->Listed(Clock::now()))
        return GC_ERR_NOT_AVAILABLE;
    // A device in use by anyone refuses a new address.
    if (d->AccessStatus() != DEVICE_ACCESS_STATUS_READWRITE)
        return GC_ERR_ACCESS_DENIED;
    ForceDeviceIp(*d, forceIp_, forceMask_, forceGateway_);
    return GC_ERR_SUCCESS;
}

GC_ERROR InterfaceObj::UpdateList(bool* changed)
{
    std::vector<std::shared_ptr<SimDevice>> now;
    // One point in time serves the whole pass, so all devices are judged at the same instant.
    const auto t = Clock::now();
    // A removed interface ends up with an empty list, whatever its devices would report about
    // themselves.
    if (!iface_->removed)
        for (const auto& d : iface_->devices)
            if (d->Listed(t))
                now.push_back(d);
    // Compares pointers in order, before the old list is replaced. If the same device object
    // leaves and returns between two updates, this still reports no change.
    if (changed)
        *changed = now != listed_;
    listed_ = std::move(now);
    return GC_ERR_SUCCESS;
}

std::shared_ptr<SimDevice> InterfaceObj::ListedById(const std::string& id) const
{
    for (const auto& d : listed_)
        if (d->id == id)
            return d;
    return nullptr;
}

// The order of the checks decides which error a caller sees: unknown ID, invalid flags, absent
// device, device open here, device held elsewhere. An unknown ID with invalid flags, for instance,
// gives GC_ERR_INVALID_ID.
GC_ERROR InterfaceObj::OpenDevice(const std::string& id, int32_t flags, DeviceObj** out)
{
    auto d = ListedById(id);
    if (!d)
        return GC_ERR_INVALID_ID;
    if (flags != DEVICE_ACCESS_READONLY && flags != DEVICE_ACCESS_CONTROL && flags != DEVICE_ACCESS_EXCLUSIVE)
        return GC_ERR_INVALID_PARAMETER;
    // Being in the snapshot only means that the device was there at the last update, so its
    // presence is checked again now.
    if (!d->Listed(Clock::now()))
        return GC_ERR_NOT_AVAILABLE;
    // The DeviceObj constructor sets openAccess and its destructor clears it. A non-zero value
    // therefore means the device is already open, and even a second read-only open is refused.
    if (d->openAccess != 0)
        return GC_ERR_RESOURCE_IN_USE;
    // READWRITE permits all three modes, and READONLY permits a read-only open alone: asking for
    // control then gives GC_ERR_ACCESS_DENIED. BUSY has an error of its own, and any other status
    // denies access.
    switch (d->foreignAccess) {
        case DEVICE_ACCESS_STATUS_READWRITE:
            break;
        case DEVICE_ACCESS_STATUS_READONLY:
            if (flags != DEVICE_ACCESS_READONLY)
                return GC_ERR_ACCESS_DENIED;
            break;
        case DEVICE_ACCESS_STATUS_BUSY:
            return GC_ERR_BUSY;
        default:
            return GC_ERR_ACCESS_DENIED;
    }
    // Constructing the module marks the device as open, so this must come after all the checks. An
    // early return above leaves the device unmarked.
    opened_.push_back(std::make_unique<DeviceObj>(this, d, flags));
    *out = opened_.back().get();
    return GC_ERR_SUCCESS;
}

void InterfaceObj::CloseDevice(DeviceObj* device)
{
    // Erasing the entry runs the DeviceObj destructor, which closes the streams and takes back the
    // open mark. The pointer passed in must not be used afterwards.
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(), [device](const auto& o) { return o.get() == device; }),
                  opened_.end());
}

// --- Remote device port ------------------------------------------------------

RemotePortObj::RemotePortObj(DeviceObj* owner) : PortObject(Kind::RemoteDevice), owner_(owner) {}

bool RemotePortObj::Reachable() const
{
    return owner_->Reachable();
}
// Control and exclusive access both allow writes. The answer stays fixed for as long as the device
// is open.
bool RemotePortObj::Writable() const
{
    return owner_->Flags() != DEVICE_ACCESS_READONLY;
}
// GigE Vision registers are big-endian, so the byte order follows from the kind of device.
bool RemotePortObj::BigEndian() const
{
    return owner_->Dev().IsGev();
}
std::string RemotePortObj::PortId() const
{
    return owner_->Dev().id;
}
// Reports remoteVendor, a field separate from the vendor that the DeviceVendorName nodes show.
std::string RemotePortObj::Vendor() const
{
    return owner_->Dev().remoteVendor;
}
std::string RemotePortObj::Model() const
{
    return owner_->Dev().model;
}
std::string RemotePortObj::TLType() const
{
    return owner_->Dev().tlType;
}

GC_ERROR RemotePortObj::Read(uint64_t address, void* buffer, size_t size)
{
    // Comes first, so it is called for each read, even when the device cannot be reached. A
    // non-zero result replaces the read and its code goes to the caller.
    if (const GC_ERROR scripted = owner_->Dev().CountRemoteAccess())
        return scripted;
    if (!Reachable())
        return GC_ERR_IO;
    return owner_->Dev().RemoteRegisters()->Read(address, buffer, size);
}

GC_ERROR RemotePortObj::Write(uint64_t address, const void* buffer, size_t size)
{
    if (const GC_ERROR scripted = owner_->Dev().CountRemoteAccess())
        return scripted;
    if (!Reachable())
        return GC_ERR_IO;
    // Follows the reachability test, so a write through a read-only handle to a lost device gives
    // GC_ERR_IO and not GC_ERR_ACCESS_DENIED.
    if (!Writable())
        return GC_ERR_ACCESS_DENIED;
    // Planned failures are keyed by the exact start address: an entry for 0x104 is not hit by an
    // eight-byte write that begins at 0x100.
    auto& failures = owner_->Dev().failWrites;
    const auto failure = failures.find(address);
    if (failure != failures.end()) {
        // The code is copied out first because erase invalidates the iterator. Removing the entry
        // makes the failure happen once, so a repeated write to the same address reaches the
        // registers.
        const GC_ERROR code = failure->second;
        failures.erase(failure);
        return code;
    }
    return owner_->Dev().RemoteRegisters()->Write(address, buffer, size);
}

std::vector<UrlInfo> RemotePortObj::Urls()
{
    // Replaces the inherited version, which would find no installed XML here. The name, address
    // and size come from the simulated device, whose registers also answer the reads.
    SimDevice& d = owner_->Dev();
    UrlInfo u;
    u.fileName = "qvr_sim_" + d.model + ".xml";
    u.address = d.RemoteXmlAddress();
    u.size = d.RemoteXml().size();
    u.url =
        "Local:" + u.fileName + ";" + Hex(u.address).substr(2) + ";" + Hex(u.size).substr(2) + "?SchemaVersion=1.1.0";
    return {u};
}

// --- Local device --------------------------------------------------------------

DeviceObj::DeviceObj(InterfaceObj* parent, std::shared_ptr<SimDevice> device, int32_t flags)
    : PortObject(Kind::Device), parent_(parent), device_(std::move(device)), flags_(flags), epoch_(device_->epoch)
{
    // From here on OpenDevice refuses this device with GC_ERR_RESOURCE_IN_USE, until the
    // destructor clears the mark.
    device_->openAccess = flags;
    remote_ = std::make_unique<RemotePortObj>(this);
    // The getters below keep the bare pointer, while device_ shares ownership and so keeps it
    // valid even if the interface drops the device from its list.
    SimDevice* d = device_.get();
    NodeMapBuilder b("DevicePort", false, 0x1000);
    auto text = [&b](const char* name, std::function<std::string()> get, Meta meta) {
        b.String(name, 0, kIdLength, Access::RO, std::move(get), nullptr, meta);
    };
    text(
        "DeviceID", [d] { return d->id; }, Describe("Device ID", "Unique identifier of the device."));
    text(
        "DeviceVendorName", [d] { return d->vendor; }, Describe("Device Vendor Name", "Vendor of the device."));
    text(
        "DeviceModelName", [d] { return d->model; }, Describe("Device Model Name", "Model of the device."));
    text(
        "DeviceSerialNumber", [d] { return d->serial; },
        Describe("Device Serial Number", "Serial number of the device."));
    text(
        "DeviceVersion", [d] { return d->version; }, Describe("Device Version", "Version of the device."));
    text(
        "DeviceDisplayName", [d] { return d->model + " (" + d->serial + ")"; },
        Describe("Device Display Name", "Name of the device for display."));
    text(
        "DeviceUserID", [d] { return d->userName; }, Describe("Device User ID", "User-defined name of the device."));
    b.Enumeration(
        "DeviceType", 0, Access::RO, [d] { return TechnologyValue(d->tlType); }, nullptr, TechnologyEntries(false),
        Describe("Device Type", "Transport technology of the device."));
    b.Enumeration(
        "DeviceAccessStatus", 0, Access::RO, [d] { return d->AccessStatus(); }, nullptr, AccessStatusEntries(),
        Describe("Device Access Status", "How this process holds the device."));
    // One thousand million ticks per second means a tick lasts one nanosecond. The value still
    // fits below the limit of 2147483647.
    b.Integer(
        "DeviceTimestampFrequency", 0, Access::RO, [] { return 1000000000; }, nullptr,
        IntLimits{0, std::numeric_limits<int32_t>::max(), 1, "", "", "Hz"},
        Describe("Timestamp Frequency", "Ticks per second of the device's time stamps.", "Expert"));
    // With no streams this gives 0 instead of -1, so the selector's range does not turn upside
    // down. HasStream tells that case apart from a single stream.
    b.Hidden("StreamSelectorMax", [this] { return std::max<int64_t>(0, static_cast<int64_t>(NumStreams()) - 1); });
    b.Hidden("HasStream", [this] { return NumStreams() > 0 ? 1 : 0; });
    b.Integer(
        "StreamSelector", 0, Access::RW, [this] { return streamSelector_; },
        [this](int64_t v) -> GC_ERROR {
            streamSelector_ = v;
            return GC_ERR_SUCCESS;
        },
        IntLimits{0, 0, 1, "", "StreamSelectorMax"},
        Selecting(Describe("Stream Selector", "Selects the data stream StreamID describes."), {"StreamID"}));
    // Unavailable when the device has no streams. The getter checks the bounds as well, so an
    // index outside the range reads as empty text and StreamIdOf is called only with a valid one.
    b.String(
        "StreamID", 0, kIdLength, Access::RO,
        [this] {
            return streamSelector_ >= 0 && streamSelector_ < static_cast<int64_t>(NumStreams())
                       ? StreamIdOf(static_cast<uint32_t>(streamSelector_))
                       : std::string();
        },
        nullptr, Available(Describe("Stream ID", "ID of the selected data stream."), "HasStream"));
    std::vector<std::string> features = {
        "DeviceID",           "DeviceVendorName",         "DeviceModelName", "DeviceSerialNumber",
        "DeviceVersion",      "DeviceDisplayName",        "DeviceUserID",    "DeviceType",
        "DeviceAccessStatus", "DeviceTimestampFrequency", "StreamSelector",  "StreamID"};
    // As in the interface module, the GEV nodes exist only for GEV devices. Their names are added
    // to the features list after the nodes have been created.
    if (d->IsGev()) {
        auto gint = [&b, d](const char* name, std::function<int64_t(const SimDevice&)> value, const IntLimits& l,
                            Meta m) {
            b.Integer(
                name, 0, Access::RO, [d, value] { return value(*d); }, nullptr, l, m);
        };
        gint(
            "GevDeviceIPAddress", [](const SimDevice& x) { return x.gev.ip; }, kIpLimits,
            Describe("Device IP Address", "Current IP address of the device.", "Expert"));
        gint(
            "GevDeviceSubnetMask", [](const SimDevice& x) { return x.gev.mask; }, kIpLimits,
            Describe("Device Subnet Mask", "Current subnet mask of the device.", "Expert"));
        gint(
            "GevDeviceGateway", [](const SimDevice& x) { return x.gev.gateway; }, kIpLimits,
            Describe("Device Gateway", "Current gateway of the device.", "Expert"));
        gint(
            "GevDeviceMACAddress", [](const SimDevice& x) { return static_cast<int64_t>(x.gev.mac); }, kMacLimits,
            Describe("Device MAC Address", "MAC address of the device.", "Expert"));
        b.Enumeration(
            // Fixed by this producer: a write could not change it, so the node offers none.
            "DeviceEndianessMechanism", 0, Access::RO, [] { return 1; }, nullptr,
            {{"Legacy", 0, "Legacy", "", ""}, {"Standard", 1, "Standard", "", ""}},
            Describe("Device Endianess Mechanism", "How the register endianness of the description is handled.",
                     "Guru"));
        for (const char* n : {"GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceGateway", "GevDeviceMACAddress",
                              "DeviceEndianessMechanism"})
            features.push_back(n);
    }
    b.Category("DeviceInformation", features,
               Describe("Device Information", "The device as the transport layer sees it."));
    b.Category("Root", {"DeviceInformation"}, Describe("Root", "All features of the device module."));
    Install(b, "lumeyard_sim_device.xml", "Device module of the simulated producer");
}

DeviceObj::~DeviceObj()
{
    // Streams go first: each StreamObj destructor stops and joins its generator thread, and
    // streams reach the device through a bare parent pointer. The link, the events and the remote
    // port are dealt with only after those threads have ended.
    for (auto& stream : streams_)
        stream.reset();
    // The link belongs to the simulated device and can outlive this module. Its queue pointers are
    // therefore cleared before the module's events are removed.
    if (device_->link) {
        device_->link->SetRemoteQueue(nullptr);
        device_->link->SetReconnectQueue(nullptr);
    }
    RemoveEventsOf(this);
    remote_.reset();
    // Takes back the open mark only if it still carries this module's own flags. If openAccess has
    // come to hold a different mode in the meantime, that mark is left in place.
    if (Current() && device_->openAccess == flags_)
        device_->openAccess = 0;
}

bool DeviceObj::Reachable() const
{
    // All three conditions are tested at each call. When one fails, reads and writes of the remote
    // port end with GC_ERR_IO, although the handle itself stays open.
    return Current() && device_->connected && !parent_->Iface().removed;
}

GC_ERROR DeviceObj::OpenStream(const std::string& id, StreamObj** out)
{
    for (uint32_t index = 0; index < NumStreams(); ++index) {
        if (id != StreamIdOf(index))
            continue;
        // Must be a reference, so that the assignment below fills the slot itself. A filled slot
        // means this stream is already open, and each stream can be open once at a time.
        auto& stream = streams_[index];
        if (stream)
            return GC_ERR_RESOURCE_IN_USE;
        stream = std::make_unique<StreamObj>(this, id);
        *out = stream.get();
        return GC_ERR_SUCCESS;
    }
    return GC_ERR_INVALID_ID;
}

void DeviceObj::CloseStream(StreamObj* stream)
{
    // Empties the matching slot instead of erasing it, because OpenStream finds streams by index.
    // Erasing would shift the later streams to the wrong numbers.
    for (auto& own : streams_)
        if (own.get() == stream)
            own.reset();
}

// --- Data stream ---------------------------------------------------------------

StreamObj::StreamObj(DeviceObj* parent, std::string id)
    : PortObject(Kind::Stream), parent_(parent), id_(std::move(id)), core_(std::make_shared<StreamCore>())
{
    core_->link = parent_->Dev().link;
    // A device may have no link. The stream then works without one, and its core is not registered
    // anywhere.
    if (core_->link) {
        // The epoch is stored before AddStream hands the core to the link, so the link does not
        // meet a core that lacks it.
        core_->linkEpoch = core_->link->Epoch();
        core_->link->AddStream(core_);
    }
    // The feature getters keep this bare pointer, and core_ keeps the object alive for as long as
    // the stream exists.
    StreamCore* core = core_.get();
    // Turns a field accessor into a getter that takes the core's mutex, since the generator thread
    // works on the same core. Each value is consistent by itself, but two counters read one after
    // the other may belong to different moments.
    auto read = [core](auto field) {
        return [core, field] {
            std::lock_guard<std::mutex> lock(core->mutex);
            return static_cast<int64_t>(field(*core));
        };
    };
    NodeMapBuilder b("StreamPort", false, 0x1000);
    b.String(
        "StreamID", 0, kIdLength, Access::RO, [this] { return id_; }, nullptr,
        Describe("Stream ID", "Unique identifier of the data stream."));
    b.Enumeration(
        "StreamType", 0, Access::RO, [this] { return TechnologyValue(parent_->TLType()); }, nullptr,
        TechnologyEntries(false), Describe("Stream Type", "Transport technology of the data stream."));
    auto counter = [&b](const char* name, std::function<int64_t()> get, Meta m) {
        b.Integer(name, 0, Access::RO, std::move(get), nullptr, IntLimits{0, std::numeric_limits<int32_t>::max(), 1},
                  m);
    };
    counter("StreamAnnouncedBufferCount", read([](const StreamCore& c) { return c.buffers.size(); }),
            Describe("Announced Buffer Count", "Buffers announced to the data stream.", "Expert"));
    // Matches Start, which refuses to run with no announced buffer and accepts a single one.
    counter(
        "StreamAnnounceBufferMinimum", [] { return 1; },
        Describe("Announce Buffer Minimum", "Buffers needed to start the acquisition.", "Expert"));
    counter("StreamInputBufferCount", read([](const StreamCore& c) { return c.Queued(); }),
            Describe("Input Buffer Count", "Buffers waiting to be filled.", "Expert"));
    counter("StreamOutputBufferCount", read([](const StreamCore& c) { return c.output.size(); }),
            Describe("Output Buffer Count", "Filled buffers waiting for delivery.", "Expert"));
    counter("StreamDeliveredFrameCount", read([](const StreamCore& c) { return c.delivered; }),
            Describe("Delivered Frame Count", "Frames delivered since the stream was opened.", "Expert"));
    counter("StreamLostFrameCount", read([](const StreamCore& c) { return c.underrun; }),
            Describe("Lost Frame Count", "Frames lost because no buffer was free.", "Expert"));
    counter("StreamStartedFrameCount", read([](const StreamCore& c) { return c.started; }),
            Describe("Started Frame Count", "Frames started since the stream was opened.", "Expert"));
    // Worked out anew from the device at each read, so it follows changes made while the stream is
    // open.
    counter(
        "PayloadSize", [this] { return static_cast<int64_t>(PayloadSize()); },
        Describe("Payload Size", "Bytes of one buffer's payload.", "Expert"));
    counter(
        "StreamChunkCountMaximum", [] { return 7; },
        Describe("Chunk Count Maximum", "Most chunks one buffer holds.", "Guru"));
    counter(
        "StreamBufferAlignment", [] { return 1; },
        Describe("Buffer Alignment", "Alignment of announced buffers.", "Guru"));
    // Takes the lock itself because the read helper converts its result to int64_t, while this
    // getter is to return a bool.
    b.Boolean(
        "StreamIsGrabbing", 0, Access::RO,
        [core] {
            std::lock_guard<std::mutex> lock(core->mutex);
            return core->grabbing;
        },
        nullptr, Describe("Is Grabbing", "Whether the acquisition engine runs.", "Expert"));
    // The setter takes the same mutex as the getter, so the mode does not change while another
    // thread holds the core locked.
    b.Enumeration(
        "StreamBufferHandlingMode", 0, Access::RW, read([](const StreamCore& c) { return c.handlingMode; }),
        [this](int64_t v) -> GC_ERROR {
            std::lock_guard<std::mutex> lock(core_->mutex);
            core_->handlingMode = v;
            return GC_ERR_SUCCESS;
        },
        {{"OldestFirst", 0, "Oldest First", "", ""},
         {"OldestFirstOverwrite", 1, "Oldest First Overwrite", "", ""},
         {"NewestOnly", 2, "Newest Only", "", ""}},
        Describe("Buffer Handling Mode", "Order in which filled buffers are delivered."));
    b.Category("StreamInformation", {"StreamID", "StreamType", "StreamBufferHandlingMode", "PayloadSize"},
               Describe("Stream Information", "The data stream."));
    b.Category("BufferHandlingControl",
               {"StreamAnnouncedBufferCount", "StreamAnnounceBufferMinimum", "StreamInputBufferCount",
                "StreamOutputBufferCount", "StreamDeliveredFrameCount", "StreamLostFrameCount",
                "StreamStartedFrameCount", "StreamChunkCountMaximum", "StreamBufferAlignment", "StreamIsGrabbing"},
               Describe("Buffer Handling Control", "Buffers and counters of the data stream."));
    b.Category("Root", {"StreamInformation", "BufferHandlingControl"},
               Describe("Root", "All features of the data stream."));
    Install(b, "lumeyard_sim_stream.xml", "Data stream module of the simulated producer");
}

StreamObj::~StreamObj()
{
    // Joins the generator thread before anything else is taken down, so no frame is being produced
    // for this stream from here on.
    Stop();
    RemoveEventsOf(this);
    // Stop has already aborted the waits once, and this covers any that began since. The lock is a
    // local variable, so it is released before core_ is destroyed.
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->AbortWaits();
}

GC_ERROR StreamObj::Start(uint64_t count)
{
    {
        // The lock lives only in this block. Stop below takes the same mutex, and std::mutex is
        // not recursive, so holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->grabbing)
            return GC_ERR_RESOURCE_IN_USE;
        if (core_->buffers.empty())
            return GC_ERR_INVALID_BUFFER;
    }
    // A stream that stopped by itself (frame count reached) leaves a finishing thread.
    Stop();
    {
        // These flags are set after Stop, which leaves stopRequested true and grabbing false, and
        // before the thread starts. The generator therefore finds a complete state when it first
        // looks.
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->grabbing = true;
        core_->stopRequested = false;
        core_->running = true;
        core_->toAcquire = count;
        // Progress towards toAcquire begins anew with each start. The delivered, started and
        // underrun counters are left alone, because they count from the opening of the stream.
        core_->acquired = 0;
        core_->killPending = false;
    }
    // std::thread copies its arguments, so the thread holds its own share of the core. The Stop
    // above is also needed for this assignment: assigning to a std::thread that is still joinable
    // ends the program.
    generator_ = std::thread(RunGenerator, core_, parent_->DevPtr());
    return GC_ERR_SUCCESS;
}

void StreamObj::Stop()
{
    {
        // The flags change under the lock, but the join happens outside this block. Joining with
        // the mutex held would block for ever if the generator needed it to finish.
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->grabbing = false;
        core_->stopRequested = true;
        core_->AbortWaits();
    }
    // Not joinable means never started or already joined. That lets Start, the consumer and the
    // destructor call Stop in any state, and more than once.
    if (generator_.joinable())
        generator_.join();
}

uint64_t StreamObj::PayloadSize() const
{
    return static_cast<uint64_t>(PayloadSizeOf(parent_->Dev()));
}

}  // namespace lysim
