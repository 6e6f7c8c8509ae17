// Helpers for calling ArvGc from the node-map engine's sources.
#pragma once

#include "kestrel_genapi/NodeMap.h"

#include <arv.h>

#include <string>
#include <type_traits>

namespace kestrel_genapi {

// Turns a failed ArvGc call into our exception; frees the error.
void ThrowIfFailed(GError* error);

// Runs one ArvGc call that reports through a GError and turns a failure into our exception.
template <class Call>
auto Checked(Call&& call)
{
    GError* error = nullptr;
    if constexpr (std::is_void_v<decltype(call(&error))>) {
        call(&error);
        ThrowIfFailed(error);
    } else {
        auto result = call(&error);
        ThrowIfFailed(error);
        return result;
    }
}

std::string Text(const char* text);
std::string Trimmed(const char* text);
ArvGcPropertyNode* FindProperty(ArvGcFeatureNode* node, ArvGcPropertyNodeType type);
// Shortest text that reads back as the same double.
std::string DoubleText(double value);
const char* TypeName(NodeType type);

}  // namespace kestrel_genapi
