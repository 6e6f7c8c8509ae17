#pragma once
// Declares the features of one module once: each call writes the GenICam node(s)
// of the description file and wires the backing register to the C++ model, so the
// description and the register behaviour cannot drift apart.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RegisterMap.h"

namespace lysim {

enum class Access { RO, RW, WO };

struct Meta {
    std::string displayName;
    std::string toolTip;
    std::string description;
    std::string visibility = "Beginner";  // Beginner, Expert, Guru, Invisible
    std::string isAvailable;              // name of an integer node, non-zero = available
    std::string isLocked;                 // name of an integer node, non-zero = locked
    std::vector<std::string> selected;    // features this selector selects
    bool streamable = false;
    int64_t pollingTime = 0;  // ms, 0 = none
};

// The texts of a feature: display name, tool tip (also its description) and visibility.
inline Meta Describe(const std::string& display, const std::string& tip, const std::string& visibility = "Beginner")
{
    Meta m;
    m.displayName = display;
    m.toolTip = tip;
    m.description = tip;
    m.visibility = visibility;
    return m;
}

struct IntLimits {
    IntLimits(int64_t min_ = 0, int64_t max_ = std::numeric_limits<int32_t>::max(), int64_t inc_ = 1,
              std::string pMin_ = "", std::string pMax_ = "", std::string unit_ = "",
              std::string representation_ = "Linear", uint32_t length_ = 4)
        : min(min_),
          max(max_),
          inc(inc_),
          pMin(std::move(pMin_)),
          pMax(std::move(pMax_)),
          unit(std::move(unit_)),
          representation(std::move(representation_)),
          length(length_)
    {
    }
    int64_t min;
    int64_t max;
    int64_t inc;
    std::string pMin, pMax;  // node names that override min/max
    std::string unit;
    std::string representation;
    uint32_t length;
};

struct FloatLimits {
    double min = 0.0;
    double max = 1.0;
    double inc = 0.0;  // 0: no increment
    std::string pMin, pMax;
    std::string unit;
    std::string representation = "Linear";
    std::string notation = "Automatic";
    int precision = 2;
};

struct EnumEntry {
    std::string name;
    int64_t value;
    std::string displayName;
    std::string toolTip;
    std::string isAvailable;
};

class NodeMapBuilder {
public:
    using IntGet = std::function<int64_t()>;
    using IntSet = std::function<GC_ERROR(int64_t)>;

    NodeMapBuilder(std::string portName, bool bigEndian, uint64_t firstAutoAddress);

    RegisterMap& Registers() { return *registers_; }
    std::shared_ptr<RegisterMap> SharedRegisters() { return registers_; }

    // address 0 means: allocate the next free automatic address. Integer without a
    // getter describes a register that the caller has mapped itself.
    void Integer(const std::string& name, uint64_t address, Access access, IntGet get, IntSet set,
                 const IntLimits& limits, const Meta& meta);
    void Float(const std::string& name, uint64_t address, Access access, std::function<double()> get,
               std::function<GC_ERROR(double)> set, const FloatLimits& limits, const Meta& meta);
    void Enumeration(const std::string& name, uint64_t address, Access access, IntGet get, IntSet set,
                     const std::vector<EnumEntry>& entries, const Meta& meta);
    void Boolean(const std::string& name, uint64_t address, Access access, std::function<bool()> get,
                 std::function<GC_ERROR(bool)> set, const Meta& meta);
    // pending() tells whether the last execution has not completed yet.
    void Command(const std::string& name, uint64_t address, std::function<GC_ERROR()> execute,
                 std::function<bool()> pending, const Meta& meta);
    void String(const std::string& name, uint64_t address, uint32_t length, Access access,
                std::function<std::string()> get, std::function<GC_ERROR(const std::string&)> set, const Meta& meta);
    void Register(const std::string& name, uint64_t address, uint32_t length, Access access, RegisterMap::Reader read,
                  RegisterMap::Writer write, const Meta& meta);
    // A read-only helper register (limits, availability, locks); not a feature.
    void Hidden(const std::string& name, IntGet get);
    void HiddenFloat(const std::string& name, std::function<double()> get);
    void Category(const std::string& name, const std::vector<std::string>& features, const Meta& meta);
    // The register behind `node` (a feature or a hidden helper) changes when any of
    // `features` is written. GenApi clients learn that only through pInvalidator links;
    // features the finished description does not declare are left out. Call before `node`.
    void InvalidatedBy(const std::string& node, std::vector<std::string> features);
    // Raw nodes (chunk and event ports and their registers) written as given.
    void Raw(const std::string& xml) { body_ << xml; }

    // The complete description file; the registers are ready once it is built.
    std::string Build(const std::string& vendor, const std::string& model, const std::string& toolTip) const;

    uint64_t Allocate(uint32_t length);
    // Off: no node is marked streamable, whatever its Meta says.
    void SetStreamable(bool allowed) { streamable_ = allowed; }

private:
    void Head(std::ostringstream& out, const Meta& meta) const;
    std::string ResolveInvalidators(std::string body) const;
    void RegNode(const char* kind, const std::string& name, uint64_t address, uint32_t length, Access access,
                 int64_t pollingTime, const char* extra = "");
    const char* AccessText(Access a) const { return a == Access::RO ? "RO" : a == Access::RW ? "RW" : "WO"; }

    std::string port_;
    std::shared_ptr<RegisterMap> registers_;
    std::shared_ptr<std::map<std::string, IntGet>> integers_;
    std::map<std::string, std::vector<std::string>> invalidators_;  // by register node name
    uint64_t next_;
    bool streamable_ = true;
    std::ostringstream body_;
};

std::string XmlEscape(const std::string& text);
std::string Hex(uint64_t value);

}  // namespace lysim
