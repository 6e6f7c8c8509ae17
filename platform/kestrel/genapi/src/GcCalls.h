// Helpers for calling ArvGc from the node-map engine's sources.
#pragma once

#include "kestrel_genapi/NodeMap.h"

#include <arv.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrel_genapi {

// Turns a failed ArvGc call into our exception; frees the error.
void ThrowIfFailed(GError* error);

// Runs one ArvGc call that reports through a GError and turns a failure into our exception.
// The call returns ArvGc's raw answer: whatever is built from it is built after the check, as
// a failed call leaves its buffers unwritten.
template <class Call>
auto Checked(Call&& call)
{
    GError* error = nullptr;
    using Result = decltype(call(&error));
    if constexpr (std::is_void_v<Result>) {
        call(&error);
        ThrowIfFailed(error);
    } else {
        static_assert(std::is_arithmetic_v<Result> || std::is_pointer_v<Result>,
                      "build results from ArvGc's answer after the error check");
        const Result result = call(&error);
        ThrowIfFailed(error);
        return result;
    }
}

// The same without an exception: nothing where the call failed, for callers that only mark a
// failure and meet it on many nodes (a range or increment the description leaves out).
template <class Call>
auto Tried(Call&& call) -> std::optional<decltype(call(std::declval<GError**>()))>
{
    GError* error = nullptr;
    const auto result = call(&error);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    return result;
}

std::string Text(const char* text);
// The same without a copy; empty for null.
inline std::string_view TextView(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}
// At most the first limit bytes of a text that need not be terminated within them.
std::string BoundedText(const char* text, size_t limit);
std::string Trimmed(const char* text);
// The trimmed text of a property element.
std::string PropertyText(ArvDomNode* property);
ArvGcPropertyNode* FindProperty(ArvGcFeatureNode* node, ArvGcPropertyNodeType type);

// What one walk over a node's children finds. Every step of a walk and every checked cast is a
// call into GObject, and a large description asks each of its nodes for many properties.
class NodeChildren {
public:
    // A property, or an element of its own (a node, or a part of a formula) where property is null.
    struct Child {
        ArvDomNode* node;
        ArvGcPropertyNode* property;
        ArvGcPropertyNodeType type;
    };

    NodeChildren() = default;
    explicit NodeChildren(ArvDomNode* node) { Read(node); }
    void Read(ArvDomNode* node);

    // The element children in document order, as ArvGc meets them.
    const std::vector<Child>& All() const { return children_; }
    // The first property of the type, as FindProperty.
    ArvGcPropertyNode* Find(ArvGcPropertyNodeType type) const;
    bool Has(ArvGcPropertyNodeType type) const { return Find(type) != nullptr; }
    // Whether a register computes its address with a formula inside it.
    bool HasSwissKnife() const { return swissKnife_; }

private:
    std::vector<Child> children_;
    bool swissKnife_ = false;
};

// The children of every node, each read once while a node map is built: the records, the
// guard and the links all ask for the same nodes.
class ChildrenCache {
public:
    const NodeChildren& Of(ArvDomNode* node);
    void Clear() { read_.clear(); }

private:
    std::unordered_map<ArvDomNode*, NodeChildren> read_;
};

// Shortest text that reads back as the same double.
std::string DoubleText(double value);
const char* TypeName(NodeType type);

}  // namespace kestrel_genapi
