// The engine's node enumerations carry the C interface's numbers, so the node functions hand
// them on by a plain cast; these checks keep the two lists from drifting apart.
#pragma once

#include <cstdint>

#include "kestrel/kestrel.h"
#include "kestrel_genapi/NodeMap.h"

namespace kestrel::lib {

// Compares an engine enumerator with its C constant as int32_t. Being constexpr, it lets the
// checks below run while compiling and cost nothing at run time.
template <class E>
constexpr bool Numbered(E value, int32_t number)
{
    return static_cast<int32_t>(value) == number;
}

namespace g = kestrel_genapi;

// Each pair is matched by hand, so a new enumerator on either side needs its own line here;
// without one, nothing checks its number. If Boolean and Command swapped values in one list alone,
// the next two checks would stop the build.
static_assert(Numbered(g::NodeType::Integer, KESTREL_NODE_TYPE_INTEGER));
static_assert(Numbered(g::NodeType::Boolean, KESTREL_NODE_TYPE_BOOLEAN));
static_assert(Numbered(g::NodeType::Command, KESTREL_NODE_TYPE_COMMAND));
static_assert(Numbered(g::NodeType::Float, KESTREL_NODE_TYPE_FLOAT));
static_assert(Numbered(g::NodeType::String, KESTREL_NODE_TYPE_STRING));
static_assert(Numbered(g::NodeType::Register, KESTREL_NODE_TYPE_REGISTER));
static_assert(Numbered(g::NodeType::Category, KESTREL_NODE_TYPE_CATEGORY));
static_assert(Numbered(g::NodeType::Enumeration, KESTREL_NODE_TYPE_ENUMERATION));
static_assert(Numbered(g::NodeType::EnumerationEntry, KESTREL_NODE_TYPE_ENUMERATION_ENTRY));

// Renumbering one side alone would make a cast report the wrong access, for example a read-only
// node as writable.
static_assert(Numbered(g::AccessStatus::NotImplemented, KESTREL_NODE_ACCESS_STATUS_NOT_IMPLEMENTED));
static_assert(Numbered(g::AccessStatus::NotAvailable, KESTREL_NODE_ACCESS_STATUS_NOT_AVAILABLE));
static_assert(Numbered(g::AccessStatus::WriteOnly, KESTREL_NODE_ACCESS_STATUS_WRITE_ONLY));
static_assert(Numbered(g::AccessStatus::ReadOnly, KESTREL_NODE_ACCESS_STATUS_READ_ONLY));
static_assert(Numbered(g::AccessStatus::ReadWrite, KESTREL_NODE_ACCESS_STATUS_READ_WRITE));

// The checks compare numbers for equality and say nothing about their order, so code that ranks
// visibilities cannot rely on them for that.
static_assert(Numbered(g::Visibility::Beginner, KESTREL_NODE_VISIBILITY_BEGINNER));
static_assert(Numbered(g::Visibility::Expert, KESTREL_NODE_VISIBILITY_EXPERT));
static_assert(Numbered(g::Visibility::Guru, KESTREL_NODE_VISIBILITY_GURU));
static_assert(Numbered(g::Visibility::Invisible, KESTREL_NODE_VISIBILITY_INVISIBLE));

// The pairing goes by meaning, so WriteThrough and WriteAround must not be crossed when these
// lines are edited.
static_assert(Numbered(g::CachingMode::NoCache, KESTREL_NODE_CACHING_MODE_NO_CACHE));
static_assert(Numbered(g::CachingMode::WriteThrough, KESTREL_NODE_CACHING_MODE_WRITE_THROUGH));
static_assert(Numbered(g::CachingMode::WriteAround, KESTREL_NODE_CACHING_MODE_WRITE_AROUND));

// The two lists do not spell every name alike: HexNumber pairs with HEXADECIMAL. A search for one
// spelling can therefore miss the other.
static_assert(Numbered(g::Representation::Linear, KESTREL_NODE_REPRESENTATION_LINEAR));
static_assert(Numbered(g::Representation::Logarithmic, KESTREL_NODE_REPRESENTATION_LOGARITHMIC));
static_assert(Numbered(g::Representation::Boolean, KESTREL_NODE_REPRESENTATION_BOOLEAN));
static_assert(Numbered(g::Representation::PureNumber, KESTREL_NODE_REPRESENTATION_PURE_NUMBER));
static_assert(Numbered(g::Representation::HexNumber, KESTREL_NODE_REPRESENTATION_HEXADECIMAL));
static_assert(Numbered(g::Representation::IPv4Address, KESTREL_NODE_REPRESENTATION_IPV4_ADDRESS));
static_assert(Numbered(g::Representation::MacAddress, KESTREL_NODE_REPRESENTATION_MAC_ADDRESS));

// Values are compared singly, so inserting an enumerator before Fixed in one list shifts the
// implicitly numbered ones after it and fails here.
static_assert(Numbered(g::DisplayNotation::Automatic, KESTREL_NODE_DISPLAY_NOTATION_AUTOMATIC));
static_assert(Numbered(g::DisplayNotation::Fixed, KESTREL_NODE_DISPLAY_NOTATION_FIXED));
static_assert(Numbered(g::DisplayNotation::Scientific, KESTREL_NODE_DISPLAY_NOTATION_SCIENTIFIC));

// Covers None and Fixed; a further increment type would need a constant in the C interface and a
// check here before it is cast.
static_assert(Numbered(g::IncrementType::None, KESTREL_NODE_INCREMENT_TYPE_NONE));
static_assert(Numbered(g::IncrementType::Fixed, KESTREL_NODE_INCREMENT_TYPE_FIXED));

}  // namespace kestrel::lib
