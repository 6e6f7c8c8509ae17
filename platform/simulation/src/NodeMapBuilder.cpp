/*
 * Builds two things in step from the same calls: the XML text that describes a port's features,
 * and the register map that serves their values. A feature call picks an address, wraps the setter
 * in checks, adds a register and appends XML to body_. Readers of integer, enumeration, boolean
 * and hidden integer nodes also go by name into a shared table, which the guards consult at write
 * time for locks, availability and limits. Build comes last, since it resolves the links between
 * nodes and closes the document.
 */
#include "NodeMapBuilder.h"

#include <cmath>
#include <cstdio>

namespace lysim {

// Works one character at a time, so the ampersands it inserts are not escaped again. Text that is
// already escaped does get escaped a second time. The apostrophe is left alone, which is fine as
// long as attributes are written in double quotes, as they are here.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Hex(uint64_t value)
{
    char text[32];
    // The cast matches %llX on platforms where uint64_t is a plain unsigned long.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

static std::string FloatText(double value)
{
    char text[64];
    // Seventeen significant digits are enough for a double to survive the trip through text
    // unchanged, at the price of output such as 0.10000000000000001 for 0.1.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The byte order goes to the register map, and RegNode asks the map for it again, so the
// description and the served bytes agree. Automatic addresses count upward from firstAutoAddress.
NodeMapBuilder::NodeMapBuilder(std::string portName, bool bigEndian, uint64_t firstAutoAddress)
    : port_(std::move(portName)),
      registers_(std::make_shared<RegisterMap>(bigEndian)),
      integers_(std::make_shared<std::map<std::string, IntGet>>()),
      next_(firstAutoAddress)
{
}

// Hands out addresses in steps of eight bytes, so that each block starts as well aligned as the
// first: a length of 4 advances next_ by 8, and a length of 12 by 16. Explicit addresses do not
// move next_, so callers must keep them out of the automatic range.
uint64_t NodeMapBuilder::Allocate(uint32_t length)
{
    const uint64_t address = next_;
    next_ += (length + 7u) & ~7u;
    return address;
}

namespace {
using IntegerTable = std::map<std::string, NodeMapBuilder::IntGet>;

// An unknown name reads as 0 instead of failing. The table is searched at the time of the call, so
// a node may be named in a guard before it is declared.
int64_t ValueIn(const IntegerTable& table, const std::string& node)
{
    auto it = table.find(node);
    return it == table.end() ? 0 : it->second();
}

// Refuses a write while the lock node is non-zero or the availability node is zero,
// as a real device refuses what its description marks locked or unavailable.
GC_ERROR GuardWith(const IntegerTable& table, const Meta& meta)
{
    // Because unknown names read as 0, a misspelt availability node blocks the write for good,
    // while a misspelt lock node never blocks it. An empty name means the condition does not
    // apply.
    if (!meta.isAvailable.empty() && ValueIn(table, meta.isAvailable) == 0)
        return GC_ERR_ACCESS_DENIED;
    if (!meta.isLocked.empty() && ValueIn(table, meta.isLocked) != 0)
        return GC_ERR_ACCESS_DENIED;
    return GC_ERR_SUCCESS;
}
}  // namespace

// Writes the elements that the feature nodes share. Visibility is always written, the others only
// when set. Free text is escaped, but node names go out as they are and must already be valid in
// XML.
void NodeMapBuilder::Head(std::ostringstream& out, const Meta& meta) const
{
    if (!meta.toolTip.empty())
        out << "  <ToolTip>" << XmlEscape(meta.toolTip) << "</ToolTip>\n";
    if (!meta.description.empty())
        out << "  <Description>" << XmlEscape(meta.description) << "</Description>\n";
    if (!meta.displayName.empty())
        out << "  <DisplayName>" << XmlEscape(meta.displayName) << "</DisplayName>\n";
    out << "  <Visibility>" << meta.visibility << "</Visibility>\n";
    if (!meta.isAvailable.empty())
        out << "  <pIsAvailable>" << meta.isAvailable << "</pIsAvailable>\n";
    if (!meta.isLocked.empty())
        out << "  <pIsLocked>" << meta.isLocked << "</pIsLocked>\n";
}

namespace {
// Starts a placeholder that ResolveInvalidators looks for. XmlEscape turns the opening bracket
// into an entity, so escaped texts cannot imitate it.
constexpr const char* kInvalidatorMark = "<!--pInvalidator:";
}  // namespace

void NodeMapBuilder::InvalidatedBy(const std::string& node, std::vector<std::string> features)
{
    // Features keep their value in "<name>Reg"; hidden helpers are their own register.
    auto& list = invalidators_[node];
    // The list is stored under both names because RegNode looks it up by the register's own name:
    // a feature Gain has GainReg, a hidden node Gain has just Gain. Call this before declaring the
    // node, since RegNode leaves a placeholder only if an entry exists by then. Repeated calls add
    // to the list.
    list.insert(list.end(), features.begin(), features.end());
    auto& reg = invalidators_[node + "Reg"];
    reg.insert(reg.end(), features.begin(), features.end());
}

// Writes the invisible register node that a feature points to through pValue. It produces only
// text; the caller must add a register with the same address and length to registers_, or the
// description would name an address with nothing behind it.
void NodeMapBuilder::RegNode(const char* kind, const std::string& name, uint64_t address, uint32_t length,
                             Access access, int64_t pollingTime, const char* extra)
{
    body_ << "<" << kind << " Name=\"" << name << "\">\n"
          << "  <Visibility>Invisible</Visibility>\n"
          << "  <Address>" << Hex(address) << "</Address>\n"
          << "  <Length>" << length << "</Length>\n"
          << "  <AccessMode>" << AccessText(access) << "</AccessMode>\n"
          << "  <pPort>" << port_ << "</pPort>\n"
          << "  <Cachable>NoCache</Cachable>\n";
    // Zero or less leaves the element out, so no polling is announced.
    if (pollingTime > 0)
        body_ << "  <PollingTime>" << pollingTime << "</PollingTime>\n";
    // Resolved in Build(), once every feature the links may name is declared.
    if (invalidators_.count(name) != 0)
        body_ << kInvalidatorMark << name << "-->\n";
    // Copied in unescaped, so it has to be well-formed XML already.
    body_ << extra;
    if (std::string(kind) == "IntReg" || std::string(kind) == "FloatReg") {
        if (std::string(kind) == "IntReg")
            body_ << "  <Sign>Unsigned</Sign>\n";
        body_ << "  <Endianess>" << (registers_->BigEndian() ? "BigEndian" : "LittleEndian") << "</Endianess>\n";
    }
    body_ << "</" << kind << ">\n";
}

void NodeMapBuilder::Integer(const std::string& name, uint64_t address, Access access, IntGet get, IntSet set,
                             const IntLimits& limits, const Meta& meta)
{
    // Address 0 asks for an automatic one, so a feature cannot be placed at 0 explicitly.
    if (address == 0)
        address = Allocate(limits.length);
    // Only a node with a reader enters the table; without one its name reads as 0 in guards and
    // limits.
    if (get)
        (*integers_)[name] = get;
    IntSet guarded;
    if (access != Access::RO && set) {
        // Captures copies and a shared pointer to the table, so the check keeps working after the
        // builder itself is gone.
        guarded = [ints = integers_, meta, limits, set](int64_t value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            if (status != GC_ERR_SUCCESS)
                return status;
            // Limits given by node name are read afresh on each write, so they follow the current
            // state. With pMax naming a node that now reads 640, a write of 800 is refused
            // although it may have been accepted earlier.
            const int64_t min = limits.pMin.empty() ? limits.min : ValueIn(*ints, limits.pMin);
            const int64_t max = limits.pMax.empty() ? limits.max : ValueIn(*ints, limits.pMax);
            if (value < min || value > max)
                return GC_ERR_INVALID_VALUE;
            // Steps count from min, not from zero: with min 16 and inc 8, 24 passes and 20 is
            // refused. The range check above has already ensured that value is not below min, so
            // the remainder cannot be negative. An inc of 0 or 1 skips the division.
            if (limits.inc > 1 && (value - min) % limits.inc != 0)
                return GC_ERR_INVALID_VALUE;
            return set(value);
        };
    }
    // Without a reader the XML is still written but no register is added, so the caller has to
    // provide one at that address.
    if (get)
        registers_->AddInteger(address, limits.length, get, guarded);

    std::ostringstream out;
    out << "<Integer Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    // Needs both the feature's own flag and the builder's setting; either one alone leaves the
    // element out.
    if (meta.streamable && streamable_)
        out << "  <Streamable>Yes</Streamable>\n";
    out << "  <pValue>" << name << "Reg</pValue>\n";
    if (limits.pMin.empty())
        out << "  <Min>" << limits.min << "</Min>\n";
    else
        out << "  <pMin>" << limits.pMin << "</pMin>\n";
    if (limits.pMax.empty())
        out << "  <Max>" << limits.max << "</Max>\n";
    else
        out << "  <pMax>" << limits.pMax << "</pMax>\n";
    out << "  <Inc>" << limits.inc << "</Inc>\n";
    if (!limits.unit.empty())
        out << "  <Unit>" << XmlEscape(limits.unit) << "</Unit>\n";
    out << "  <Representation>" << limits.representation << "</Representation>\n";
    for (const auto& s : meta.selected)
        out << "  <pSelected>" << s << "</pSelected>\n";
    out << "</Integer>\n";
    body_ << out.str();
    // The suffix must match the pValue written above, which is how the feature finds its register.
    RegNode("IntReg", name + "Reg", address, limits.length, access, meta.pollingTime);
}

void NodeMapBuilder::Float(const std::string& name, uint64_t address, Access access, std::function<double()> get,
                           std::function<GC_ERROR(double)> set, const FloatLimits& limits, const Meta& meta)
{
    if (address == 0)
        address = Allocate(8);
    std::function<GC_ERROR(double)> guarded;
    if (access != Access::RO && set) {
        // The same order as for integers: lock and availability first, then the value, and the
        // caller's setter only when both pass.
        guarded = [ints = integers_, meta, limits, set](double value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            if (status != GC_ERR_SUCCESS)
                return status;
            // Must come before the range tests, since NaN compares false with both bounds and
            // would slip through them.
            if (!std::isfinite(value))
                return GC_ERR_INVALID_VALUE;
            // Only fixed bounds are compared here. The shared table holds integers alone, so a
            // bound given by node name is left to set.
            if (limits.pMin.empty() && value < limits.min)
                return GC_ERR_INVALID_VALUE;
            if (limits.pMax.empty() && value > limits.max)
                return GC_ERR_INVALID_VALUE;
            return set(value);
        };
    }
    // Floats take no entry in the integer table, so a float feature cannot serve as a lock, as
    // availability or as an integer limit.
    registers_->AddFloat(address, get, guarded);

    std::ostringstream out;
    out << "<Float Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    if (meta.streamable && streamable_)
        out << "  <Streamable>Yes</Streamable>\n";
    out << "  <pValue>" << name << "Reg</pValue>\n";
    if (limits.pMin.empty())
        out << "  <Min>" << FloatText(limits.min) << "</Min>\n";
    else
        out << "  <pMin>" << limits.pMin << "</pMin>\n";
    if (limits.pMax.empty())
        out << "  <Max>" << FloatText(limits.max) << "</Max>\n";
    else
        out << "  <pMax>" << limits.pMax << "</pMax>\n";
    if (limits.inc > 0)
        out << "  <Inc>" << FloatText(limits.inc) << "</Inc>\n";
    if (!limits.unit.empty())
        out << "  <Unit>" << XmlEscape(limits.unit) << "</Unit>\n";
    out << "  <Representation>" << limits.representation << "</Representation>\n"
        << "  <DisplayNotation>" << limits.notation << "</DisplayNotation>\n"
        << "  <DisplayPrecision>" << limits.precision << "</DisplayPrecision>\n";
    for (const auto& s : meta.selected)
        out << "  <pSelected>" << s << "</pSelected>\n";
    out << "</Float>\n";
    body_ << out.str();
    RegNode("FloatReg", name + "Reg", address, 8, access, meta.pollingTime);
}

void NodeMapBuilder::Enumeration(const std::string& name, uint64_t address, Access access, IntGet get, IntSet set,
                                 const std::vector<EnumEntry>& entries, const Meta& meta)
{
    if (address == 0)
        address = Allocate(4);
    (*integers_)[name] = get;
    IntSet guarded;
    if (access != Access::RO && set) {
        // The entries are copied into the check, so the caller's vector need not live on.
        guarded = [ints = integers_, meta, entries, set](int64_t value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            if (status != GC_ERR_SUCCESS)
                return status;
            for (const auto& e : entries) {
                if (e.value != value)
                    continue;
                // An entry that is known but currently unavailable is refused like an unknown
                // value, whereas a locked feature gives access denied.
                if (!e.isAvailable.empty() && ValueIn(*ints, e.isAvailable) == 0)
                    return GC_ERR_INVALID_VALUE;
                return set(value);
            }
            return GC_ERR_INVALID_VALUE;
        };
    }
    registers_->AddInteger(address, 4, get, guarded);

    std::ostringstream out;
    out << "<Enumeration Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    if (meta.streamable && streamable_)
        out << "  <Streamable>Yes</Streamable>\n";
    for (const auto& e : entries) {
        out << "  <EnumEntry Name=\"" << e.name << "\" NameSpace=\"Standard\">\n";
        if (!e.toolTip.empty())
            out << "    <ToolTip>" << XmlEscape(e.toolTip) << "</ToolTip>\n";
        if (!e.displayName.empty())
            out << "    <DisplayName>" << XmlEscape(e.displayName) << "</DisplayName>\n";
        if (!e.isAvailable.empty())
            out << "    <pIsAvailable>" << e.isAvailable << "</pIsAvailable>\n";
        out << "    <Value>" << e.value << "</Value>\n"
            << "  </EnumEntry>\n";
    }
    out << "  <pValue>" << name << "Reg</pValue>\n";
    for (const auto& s : meta.selected)
        out << "  <pSelected>" << s << "</pSelected>\n";
    out << "</Enumeration>\n";
    body_ << out.str();
    RegNode("IntReg", name + "Reg", address, 4, access, meta.pollingTime);
}

void NodeMapBuilder::Boolean(const std::string& name, uint64_t address, Access access, std::function<bool()> get,
                             std::function<GC_ERROR(bool)> set, const Meta& meta)
{
    if (address == 0)
        address = Allocate(4);
    (*integers_)[name] = [get] { return get() ? 1 : 0; };
    IntSet guarded;
    if (access != Access::RO && set) {
        guarded = [ints = integers_, meta, set](int64_t value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            if (status != GC_ERR_SUCCESS)
                return status;
            // Only the two values announced as OnValue and OffValue are accepted; a write of 2 is
            // refused and not taken as true.
            if (value != 0 && value != 1)
                return GC_ERR_INVALID_VALUE;
            return set(value != 0);
        };
    }
    registers_->AddInteger(
        address, 4, [get] { return get() ? 1 : 0; }, guarded);

    std::ostringstream out;
    out << "<Boolean Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    if (meta.streamable && streamable_)
        out << "  <Streamable>Yes</Streamable>\n";
    out << "  <pValue>" << name << "Reg</pValue>\n"
        << "  <OnValue>1</OnValue>\n"
        << "  <OffValue>0</OffValue>\n";
    for (const auto& s : meta.selected)
        out << "  <pSelected>" << s << "</pSelected>\n";
    out << "</Boolean>\n";
    body_ << out.str();
    RegNode("IntReg", name + "Reg", address, 4, access, meta.pollingTime);
}

void NodeMapBuilder::Command(const std::string& name, uint64_t address, std::function<GC_ERROR()> execute,
                             std::function<bool()> pending, const Meta& meta)
{
    if (address == 0)
        address = Allocate(4);
    // Reading gives 1 while the command is pending and 0 once it is done, so a client can poll for
    // completion. A command without a pending function always reads 0.
    registers_->AddInteger(
        address, 4, [pending] { return pending && pending() ? 1 : 0; },
        [ints = integers_, meta, execute](int64_t value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            if (status != GC_ERR_SUCCESS)
                return status;
            // Matches the CommandValue in the XML below; change both together.
            if (value != 1)
                return GC_ERR_INVALID_VALUE;
            return execute();
        });

    std::ostringstream out;
    out << "<Command Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    out << "  <pValue>" << name << "Reg</pValue>\n"
        << "  <CommandValue>1</CommandValue>\n"
        << "</Command>\n";
    body_ << out.str();
    RegNode("IntReg", name + "Reg", address, 4, Access::RW, 0);
}

// Unlike the numeric features, a string is its own register: address and length sit in the feature
// node, and RegNode is not used. Links set through InvalidatedBy therefore have no effect on it.
void NodeMapBuilder::String(const std::string& name, uint64_t address, uint32_t length, Access access,
                            std::function<std::string()> get, std::function<GC_ERROR(const std::string&)> set,
                            const Meta& meta)
{
    if (address == 0)
        address = Allocate(length);
    std::function<GC_ERROR(const std::string&)> guarded;
    if (access != Access::RO && set) {
        guarded = [ints = integers_, meta, set](const std::string& value) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            return status != GC_ERR_SUCCESS ? status : set(value);
        };
    }
    registers_->AddString(address, length, get, guarded);

    std::ostringstream out;
    out << "<StringReg Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    if (meta.streamable && streamable_)
        out << "  <Streamable>Yes</Streamable>\n";
    out << "  <Address>" << Hex(address) << "</Address>\n"
        << "  <Length>" << length << "</Length>\n"
        << "  <AccessMode>" << AccessText(access) << "</AccessMode>\n"
        << "  <pPort>" << port_ << "</pPort>\n"
        << "  <Cachable>NoCache</Cachable>\n";
    if (meta.pollingTime > 0)
        out << "  <PollingTime>" << meta.pollingTime << "</PollingTime>\n";
    out << "</StringReg>\n";
    body_ << out.str();
}

// Raw block of bytes with the caller's own reader and writer. Like a string it bypasses RegNode,
// and it gets neither a Streamable nor a PollingTime element whatever meta says.
void NodeMapBuilder::Register(const std::string& name, uint64_t address, uint32_t length, Access access,
                              RegisterMap::Reader read, RegisterMap::Writer write, const Meta& meta)
{
    if (address == 0)
        address = Allocate(length);
    RegisterMap::Writer guarded;
    if (access != Access::RO && write) {
        // The writer receives a pointer without a length, so it must rely on the length given at
        // declaration.
        guarded = [ints = integers_, meta, write](const uint8_t* in) -> GC_ERROR {
            GC_ERROR status = GuardWith(*ints, meta);
            return status != GC_ERR_SUCCESS ? status : write(in);
        };
    }
    registers_->Add(address, length, std::move(read), guarded);

    std::ostringstream out;
    out << "<Register Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    out << "  <Address>" << Hex(address) << "</Address>\n"
        << "  <Length>" << length << "</Length>\n"
        << "  <AccessMode>" << AccessText(access) << "</AccessMode>\n"
        << "  <pPort>" << port_ << "</pPort>\n"
        << "  <Cachable>NoCache</Cachable>\n"
        << "</Register>\n";
    body_ << out.str();
}

// Helper value with a register but no feature node, used by its plain name without the Reg suffix.
// Being in the table, it can serve as lock, availability or integer limit. It is read-only, so no
// setter or guard is needed.
void NodeMapBuilder::Hidden(const std::string& name, IntGet get)
{
    const uint64_t address = Allocate(8);
    (*integers_)[name] = get;
    registers_->AddInteger(address, 8, get);
    RegNode("IntReg", name, address, 8, Access::RO, 0);
}

// Float counterpart for use as a pMin or pMax of a float feature. It is not in the integer table,
// so as an availability node it would read as 0 and block writes.
void NodeMapBuilder::HiddenFloat(const std::string& name, std::function<double()> get)
{
    const uint64_t address = Allocate(8);
    registers_->AddFloat(address, std::move(get));
    RegNode("FloatReg", name, address, 8, Access::RO, 0);
}

// Lists features by name without checking that they are declared, so the order of calls does not
// matter but the spelling does.
void NodeMapBuilder::Category(const std::string& name, const std::vector<std::string>& features, const Meta& meta)
{
    std::ostringstream out;
    out << "<Category Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    Head(out, meta);
    for (const auto& f : features)
        out << "  <pFeature>" << f << "</pFeature>\n";
    out << "</Category>\n";
    body_ << out.str();
}

// Replaces each placeholder with one pInvalidator line per listed feature. The body comes in by
// value, so the builder's own text keeps its placeholders and Build can run again after more nodes
// are added.
std::string NodeMapBuilder::ResolveInvalidators(std::string body) const
{
    const std::string mark = kInvalidatorMark;
    for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at)) {
        const std::size_t nameStart = at + mark.size();
        // A placeholder is always written together with this ending, so the search succeeds.
        const std::size_t end = body.find("-->\n", nameStart);
        const std::string name = body.substr(nameStart, end - nameStart);
        std::string links;
        for (const auto& feature : invalidators_.at(name)) {
            // Names missing from the integer table are dropped, which keeps links to undeclared
            // features out of the XML. Floats, strings and commands are not in the table either,
            // so they get no link.
            if (integers_->count(feature) != 0)
                links += "  <pInvalidator>" + feature + "</pInvalidator>\n";
        }
        // The added 4 covers the closing mark and its line break, so a placeholder with no links
        // left vanishes without leaving an empty line.
        body.replace(at, end + 4 - at, links);
        // Goes on behind the inserted text; at now stands on the first character not yet searched.
        at += links.size();
    }
    return body;
}

// Call this once the nodes are declared, since later ones would be missing from the text returned.
// It changes nothing in the builder. The Port node is written here because the registers refer to
// it by name through pPort.
std::string NodeMapBuilder::Build(const std::string& vendor, const std::string& model, const std::string& toolTip) const
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<RegisterDescription ModelName=\"" << XmlEscape(model) << "\" VendorName=\"" << XmlEscape(vendor)
        << "\" ToolTip=\"" << XmlEscape(toolTip) << "\" StandardNameSpace=\"None\""
        << " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
        << " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
        << " ProductGuid=\"5f1d2a3c-7b40-4c8e-9a61-2d3e4f506172\""
        << " VersionGuid=\"8c2e4a10-3d5f-4b6a-8e71-9f0a1b2c3d4e\""
        << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
        << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        << " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
           "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n"
        << ResolveInvalidators(body_.str()) << "<Port Name=\"" << port_ << "\" NameSpace=\"Standard\">\n"
        << "  <Visibility>Invisible</Visibility>\n"
        << "</Port>\n"
        << "</RegisterDescription>\n";
    return out.str();
}

}  // namespace lysim
