// The node enumerations' numbers, checked as the device ones are.
#pragma once

#include "../CEnums.h"
#include "kestrel/core/nodes/Node.h"

namespace kestrel::core::nodes {

// NodeMap::CreateNode casts the library's type number straight to NodeType, so a number that
// differed would select the wrong node class. A new node type needs a line here and a case in that
// switch; without the case, its nodes are created as plain Node objects.
static_assert(Numbered(NodeType::Integer, KESTREL_NODE_TYPE_INTEGER));
static_assert(Numbered(NodeType::Boolean, KESTREL_NODE_TYPE_BOOLEAN));
static_assert(Numbered(NodeType::Command, KESTREL_NODE_TYPE_COMMAND));
static_assert(Numbered(NodeType::Float, KESTREL_NODE_TYPE_FLOAT));
static_assert(Numbered(NodeType::String, KESTREL_NODE_TYPE_STRING));
static_assert(Numbered(NodeType::Register, KESTREL_NODE_TYPE_REGISTER));
static_assert(Numbered(NodeType::Category, KESTREL_NODE_TYPE_CATEGORY));
static_assert(Numbered(NodeType::Enumeration, KESTREL_NODE_TYPE_ENUMERATION));
static_assert(Numbered(NodeType::EnumerationEntry, KESTREL_NODE_TYPE_ENUMERATION_ENTRY));

// Each name is checked separately because swapped numbers would otherwise compile unnoticed and,
// for example, present a read-only node as write-only.
static_assert(Numbered(NodeAccessStatus::NotImplemented, KESTREL_NODE_ACCESS_STATUS_NOT_IMPLEMENTED));
static_assert(Numbered(NodeAccessStatus::NotAvailable, KESTREL_NODE_ACCESS_STATUS_NOT_AVAILABLE));
static_assert(Numbered(NodeAccessStatus::WriteOnly, KESTREL_NODE_ACCESS_STATUS_WRITE_ONLY));
static_assert(Numbered(NodeAccessStatus::ReadOnly, KESTREL_NODE_ACCESS_STATUS_READ_ONLY));
static_assert(Numbered(NodeAccessStatus::ReadWrite, KESTREL_NODE_ACCESS_STATUS_READ_WRITE));

// The checks compare numbers and cannot tell whether two names belong together, so the pairing has
// to be right when a line is added.
static_assert(Numbered(NodeVisibility::Beginner, KESTREL_NODE_VISIBILITY_BEGINNER));
static_assert(Numbered(NodeVisibility::Expert, KESTREL_NODE_VISIBILITY_EXPERT));
static_assert(Numbered(NodeVisibility::Guru, KESTREL_NODE_VISIBILITY_GURU));
static_assert(Numbered(NodeVisibility::Invisible, KESTREL_NODE_VISIBILITY_INVISIBLE));

// Checked at compile time only, so including this header adds no work at run time.
static_assert(Numbered(NodeCachingMode::NoCache, KESTREL_NODE_CACHING_MODE_NO_CACHE));
static_assert(Numbered(NodeCachingMode::WriteThrough, KESTREL_NODE_CACHING_MODE_WRITE_THROUGH));
static_assert(Numbered(NodeCachingMode::WriteAround, KESTREL_NODE_CACHING_MODE_WRITE_AROUND));

static_assert(Numbered(NodeRepresentation::Linear, KESTREL_NODE_REPRESENTATION_LINEAR));
static_assert(Numbered(NodeRepresentation::Logarithmic, KESTREL_NODE_REPRESENTATION_LOGARITHMIC));
static_assert(Numbered(NodeRepresentation::Boolean, KESTREL_NODE_REPRESENTATION_BOOLEAN));
static_assert(Numbered(NodeRepresentation::PureNumber, KESTREL_NODE_REPRESENTATION_PURE_NUMBER));
// The one pair here whose names differ in wording: HexNumber stands for HEXADECIMAL.
static_assert(Numbered(NodeRepresentation::HexNumber, KESTREL_NODE_REPRESENTATION_HEXADECIMAL));
static_assert(Numbered(NodeRepresentation::IPv4Address, KESTREL_NODE_REPRESENTATION_IPV4_ADDRESS));
static_assert(Numbered(NodeRepresentation::MACAddress, KESTREL_NODE_REPRESENTATION_MAC_ADDRESS));

// An enumerator that is added on either side without a line here goes unnoticed, as only listed
// pairs are compared.
static_assert(Numbered(NodeDisplayNotation::Automatic, KESTREL_NODE_DISPLAY_NOTATION_AUTOMATIC));
static_assert(Numbered(NodeDisplayNotation::Fixed, KESTREL_NODE_DISPLAY_NOTATION_FIXED));
static_assert(Numbered(NodeDisplayNotation::Scientific, KESTREL_NODE_DISPLAY_NOTATION_SCIENTIFIC));

}  // namespace kestrel::core::nodes
