// What the node-map fuzz targets share: a device whose registers the input decides, and a
// read of every property of every node. Any Error is an accepted answer; anything else a
// finding.
#pragma once

#include "kestrel_genapi/NodeMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel_genapi::fuzz {

// Every address answers the pattern at its offset: stable from one read to the next, as a
// device's memory is, and chosen by the input.
class PatternPort : public Port {
public:
    // An empty pattern becomes a single zero byte, because Read takes the offset modulo the
    // pattern size and must not divide by zero.
    explicit PatternPort(std::string pattern) : pattern_(pattern.empty() ? std::string(1, '\0') : std::move(pattern)) {}
    bool Read(uint64_t address, void* data, size_t size) override
    {
        auto* out = static_cast<char*>(data);
        // The pattern repeats over the whole address space. With the pattern "abc", 3 bytes at
        // address 4 use offsets 1, 2 and 0 and give "bca".
        for (size_t i = 0; i < size; ++i)
            out[i] = pattern_[(address + i) % pattern_.size()];
        return true;
    }
    // Writes are acknowledged and dropped, so a later read still returns the pattern and not the
    // value written.
    bool Write(uint64_t, const void*, size_t) override { return true; }

private:
    std::string pattern_;
};

// Splits "<pattern length byte><pattern><rest>".
inline std::pair<std::string, std::string_view> SplitPattern(std::string_view input)
{
    // An empty input has no length byte, and size() - 1 below would wrap around.
    if (input.empty())
        return {};
    // The cast keeps length bytes from 128 up from turning negative. The length is cut to what is
    // there: a length byte of 5 followed by "ab" gives the pattern "ab" and an empty rest.
    const size_t length = std::min<size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    return {std::string(input.substr(1, length)), input.substr(1 + length)};
}

// The part before the first NUL, and the part after it.
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view input)
{
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos)
        return {input, {}};
    // Both parts are views into the input, so they are valid only as long as its bytes are.
    return {input.substr(0, nul), input.substr(nul + 1)};
}

template <class Call>
void Tolerate(Call&& call)
{
    try {
        call();
    } catch (const Error&) {
    }
}

inline void ReadNode(NodeMap& map, NodeIndex i)
{
    // Each read gets its own Tolerate, so that one refused property does not keep the following
    // ones from being exercised.
    Tolerate([&] { map.DisplayName(i); });
    Tolerate([&] { map.Description(i); });
    Tolerate([&] { map.ToolTip(i); });
    Tolerate([&] { map.Access(i); });
    Tolerate([&] { map.GetVisibility(i); });
    Tolerate([&] { map.IsFeature(i); });
    switch (map.Type(i)) {
        case NodeType::Integer:
            Tolerate([&] { map.IntegerMin(i); });
            Tolerate([&] { map.IntegerMax(i); });
            Tolerate([&] { map.IntegerInc(i); });
            Tolerate([&] { map.Unit(i); });
            Tolerate([&] { map.GetRepresentation(i); });
            Tolerate([&] { map.GetInteger(i); });
            break;
        case NodeType::Float:
            Tolerate([&] { map.FloatMin(i); });
            Tolerate([&] { map.FloatMax(i); });
            Tolerate([&] { map.FloatInc(i); });
            Tolerate([&] { map.Unit(i); });
            Tolerate([&] { map.GetDisplayNotation(i); });
            Tolerate([&] { map.DisplayPrecision(i); });
            Tolerate([&] { map.GetFloat(i); });
            break;
        case NodeType::Boolean:
            Tolerate([&] { map.GetBoolean(i); });
            break;
        case NodeType::String:
            Tolerate([&] { map.StringMaxLength(i); });
            Tolerate([&] { map.GetString(i); });
            break;
        case NodeType::Command:
            Tolerate([&] { map.IsDone(i); });
            break;
        case NodeType::Register:
            Tolerate([&] {
                map.RegisterAddress(i);
                unsigned char head[16];
                const uint64_t length = map.RegisterLength(i);
                // ReadRegister accepts no size above the register's length, and head holds 16
                // bytes: a length of 4 reads 4, a length of 4096 reads 16. The minimum is taken in
                // 64 bits, before the cast could cut a huge length.
                map.ReadRegister(i, head, static_cast<size_t>(std::min<uint64_t>(length, sizeof head)));
            });
            break;
        case NodeType::Enumeration:
            Tolerate([&] { map.CurrentEntry(i); });
            for (NodeIndex e : map.Entries(i)) {
                Tolerate([&] { map.EntryValue(e); });
                map.EntrySymbolic(e);
            }
            break;
        default:
            break;
    }
}

inline void ReadEveryNode(NodeMap& map)
{
    for (NodeIndex i = 0; i < map.NodeCount(); ++i)
        ReadNode(map, i);
    // The argument is in milliseconds, so nodes with a polling time of up to 1000 seconds are due
    // and get read again after the sweep.
    map.Poll(1000000);
}

inline std::unique_ptr<NodeMap> TryCreate(std::shared_ptr<Port> port, std::string_view description)
{
    try {
        return NodeMap::Create(std::move(port), description);
    } catch (const Error&) {
        // Null tells the caller that the description was refused with an Error; other exceptions
        // pass through and end the target.
        return nullptr;
    }
}

}  // namespace kestrel_genapi::fuzz
