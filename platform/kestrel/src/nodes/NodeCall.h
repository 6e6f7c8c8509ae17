// The shape every node-map and node function shares: resolve the handle, check the
// out-pointers, run the node-map operation, and turn engine errors into return codes.
#pragma once

#include <string>

#include "CallSite.h"
#include "HandleRegistry.h"
#include "LastError.h"
#include "NodeMapObject.h"
#include "Output.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

inline KESTREL_RETURN_CODE CodeOf(kestrel_genapi::ErrorCode code) noexcept
{
    switch (code) {
        case kestrel_genapi::ErrorCode::InvalidArgument:
            return KESTREL_RETURN_CODE_INVALID_ARGUMENT;
        case kestrel_genapi::ErrorCode::WrongType:
            return KESTREL_RETURN_CODE_INVALID_CAST;
        case kestrel_genapi::ErrorCode::AccessDenied:
            return KESTREL_RETURN_CODE_BAD_ACCESS;
        case kestrel_genapi::ErrorCode::OutOfRange:
            return KESTREL_RETURN_CODE_OUT_OF_RANGE;
        case kestrel_genapi::ErrorCode::NotImplemented:
            return KESTREL_RETURN_CODE_NOT_IMPLEMENTED;
        case kestrel_genapi::ErrorCode::Io:
            break;
    }
    return KESTREL_RETURN_CODE_ERROR;
}

// What a node function works on: the node, and its node map kept alive for the call.
struct NodeContext {
    NodeMapObject& object;
    kestrel_genapi::NodeMap& map;
    NodeObject& node;
    kestrel_genapi::NodeIndex index;
};

template <class Body>
KESTREL_RETURN_CODE GuardEngine(Body&& body)
{
    try {
        return body();
    } catch (const kestrel_genapi::Error& e) {
        return Fail(CodeOf(e.Code()), e.what());
    }
}

// body(NodeContext&) -> KESTREL_RETURN_CODE
template <class Handle, class Body>
KESTREL_RETURN_CODE OnNode(CallSite& site, Handle handle, Body&& body) noexcept
{
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<NodeObject> node;
        if (auto code = Resolve(handle, node)) {
            return code;
        }
        auto object = node->Map();
        if (!object) {
            return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, "The node's node map was released.");
        }
        NodeContext context{*object, object->Map(), *node, node->Index()};
        return GuardEngine([&] { return body(context); });
    });
}

// A single result: produce(NodeContext&) gives the value, written only on success.
template <class Handle, class Out, class Produce>
KESTREL_RETURN_CODE GetFromNode(CallSite& site, Handle handle, Out* out, const char* argument,
                                Produce&& produce) noexcept
{
    return OnNode(site, handle, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        if (auto code = RequirePointer(out, argument)) {
            return code;
        }
        const Out value = static_cast<Out>(produce(c));
        *out = value;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// A two-call string: produce(NodeContext&) gives the text.
template <class Handle, class Produce>
KESTREL_RETURN_CODE StringFromNode(CallSite& site, Handle handle, char* text, size_t* size, Produce&& produce) noexcept
{
    return OnNode(site, handle, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        if (auto code = RequirePointer(size, "size")) {
            return code;
        }
        return WriteString(produce(c), text, size);
    });
}

// The handle of a node of this node map, for handing out.
template <class Handle = KESTREL_NODE>
Handle HandleOfNode(NodeMapObject& object, kestrel_genapi::NodeIndex index)
{
    return HandleRegistry::Instance().HandleOf<Handle>(object.NodeAt(index), &object);
}

// Element `index` of a node list, as a node handle.
inline KESTREL_RETURN_CODE ListElement(NodeContext& c, const std::vector<kestrel_genapi::NodeIndex>& list,
                                       uint64_t index, KESTREL_NODE* out)
{
    if (auto code = RequirePointer(out, "node")) {
        return code;
    }
    if (index >= list.size()) {
        return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The index ", std::to_string(index),
                    " is beyond the end of the list of " + std::to_string(list.size()) + " nodes.");
    }
    *out = HandleOfNode(c.object, list[static_cast<size_t>(index)]);
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib

#define KESTREL_NODE_SITE() static auto& site = ::kestrel::lib::CallSite::Get(__func__)
