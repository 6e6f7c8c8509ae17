/*
 * Bridges ArvGc's C interface and the engine's C++ types. Failed calls become exceptions, C
 * strings that may be null become std::string, and a node's DOM children are gathered into lists
 * that can be searched without walking the DOM again. ChildrenCache fills a NodeChildren on the
 * first request for a node and hands out the same one until it is cleared. The node pointers in
 * these lists are borrowed, so they are of use only while the document lives.
 */
#include "GcCalls.h"

#include <charconv>
#include <cstring>

namespace kestrel_genapi {
namespace {

// Error codes are numbered per domain, so the domain is compared first; an equal number from
// another domain would mean something else. The error must not be null.
ErrorCode CodeOf(const GError* error)
{
    if (error->domain == ARV_GC_ERROR) {
        switch (error->code) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
                return ErrorCode::OutOfRange;
            case ARV_GC_ERROR_READ_ONLY:
                return ErrorCode::AccessDenied;
            case ARV_GC_ERROR_NO_EVENT_IMPLEMENTATION:
                return ErrorCode::NotImplemented;
            default:
                return ErrorCode::Io;
        }
    }
    return ErrorCode::Io;
}

}  // namespace

void ThrowIfFailed(GError* error)
{
    if (error == nullptr)
        return;
    // Code and message are copied out first, because g_error_free releases the message along with
    // the error.
    const ErrorCode code = CodeOf(error);
    const std::string text = error->message ? error->message : "ArvGc call failed";
    g_error_free(error);
    throw Error(code, text);
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// strnlen stops at limit, so no terminator is needed: with limit 4, ABCDEF gives ABCD, and AB
// followed by a null byte gives AB.
std::string BoundedText(const char* text, size_t limit)
{
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

std::string Trimmed(const char* text)
{
    std::string_view view = text ? text : "";
    const auto first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = view.find_last_not_of(" \t\r\n");
    return std::string(view.substr(first, last - first + 1));
}

std::string PropertyText(ArvDomNode* property)
{
    // Built and trimmed in one string: every link of every node is looked up by this text.
    static const GType dataType = ARV_TYPE_DOM_CHARACTER_DATA;
    std::string text;
    for (ArvDomNode* c = arv_dom_node_get_first_child(property); c; c = arv_dom_node_get_next_sibling(c)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, dataType))
            text += TextView(arv_dom_character_data_get_data(reinterpret_cast<ArvDomCharacterData*>(c)));
    }
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // The tail goes first, which leaves the position in first valid: two blanks, Width and a
    // newline lose the newline, then the two blanks.
    text.erase(text.find_last_not_of(blanks) + 1);
    text.erase(0, first);
    return text;
}

// Walks the live DOM on each call and returns the first match in document order, or null. For
// repeated questions about one node, NodeChildren answers from its list.
ArvGcPropertyNode* FindProperty(ArvGcFeatureNode* node, ArvGcPropertyNodeType type)
{
    for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(node)); c; c = arv_dom_node_get_next_sibling(c)) {
        if (ARV_IS_GC_PROPERTY_NODE(c) && arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c)) == type)
            return ARV_GC_PROPERTY_NODE(c);
    }
    return nullptr;
}

void NodeChildren::Read(ArvDomNode* node)
{
    // The types are looked up once: each ARV_TYPE_* is a call, and a child's type is checked
    // once before the unchecked casts below.
    static const GType propertyType = ARV_TYPE_GC_PROPERTY_NODE;
    static const GType elementType = ARV_TYPE_DOM_ELEMENT;
    static const GType swissKnifeType = ARV_TYPE_GC_SWISS_KNIFE;
    // Both results are reset, so reading a second node into the same object keeps nothing of the
    // first.
    children_.clear();
    // Nodes hold a handful of properties: one allocation instead of one per doubling.
    children_.reserve(16);
    swissKnife_ = false;
    for (ArvDomNode* c = arv_dom_node_get_first_child(node); c; c = arv_dom_node_get_next_sibling(c)) {
        const auto* instance = reinterpret_cast<GTypeInstance*>(c);
        // Tested before the element type, because a property node is an element as well and would
        // otherwise be recorded without its property and type.
        if (G_TYPE_CHECK_INSTANCE_TYPE(instance, propertyType)) {
            auto* property = reinterpret_cast<ArvGcPropertyNode*>(c);
            children_.push_back({c, property, arv_gc_property_node_get_node_type(property)});
            continue;
        }
        if (!G_TYPE_CHECK_INSTANCE_TYPE(instance, elementType))
            continue;
        children_.push_back({c, nullptr, ARV_GC_PROPERTY_NODE_TYPE_UNKNOWN});
        swissKnife_ = swissKnife_ || G_TYPE_CHECK_INSTANCE_TYPE(instance, swissKnifeType);
    }
}

ArvGcPropertyNode* NodeChildren::Find(ArvGcPropertyNodeType type) const
{
    for (const Child& c : children_) {
        // Plain elements are stored with type UNKNOWN and a null property; without the null test,
        // a search for UNKNOWN could stop at one of them.
        if (c.property != nullptr && c.type == type)
            return c.property;
    }
    return nullptr;
}

const NodeChildren& ChildrenCache::Of(ArvDomNode* node)
{
    // Inserts an empty entry only if the node is new, and only then reads it. References stay
    // valid while further nodes are added, as unordered_map does not move its elements, but Clear
    // ends them.
    const auto [at, added] = read_.try_emplace(node);
    if (added)
        at->second.Read(node);
    return at->second;
}

std::string DoubleText(double value)
{
    char buffer[64];
    // Seventeen significant digits identify every finite double, so 0.1 is written as
    // 0.10000000000000001. Unlike printf, to_chars ignores the locale and writes no terminator,
    // hence the explicit end.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

// Returns string literals, which the caller must not free. With no default case, compilers can
// warn when a new NodeType is not handled; Other falls out to the last return.
const char* TypeName(NodeType type)
{
    switch (type) {
        case NodeType::Integer:
            return "Integer";
        case NodeType::Boolean:
            return "Boolean";
        case NodeType::Command:
            return "Command";
        case NodeType::Float:
            return "Float";
        case NodeType::String:
            return "String";
        case NodeType::Register:
            return "Register";
        case NodeType::Category:
            return "Category";
        case NodeType::Enumeration:
            return "Enumeration";
        case NodeType::EnumerationEntry:
            return "EnumEntry";
        case NodeType::Other:
            break;
    }
    return "plain";
}

}  // namespace kestrel_genapi
