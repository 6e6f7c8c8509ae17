// The shape every node-map and node function shares: resolve the handle, check the
// out-pointers, run the node-map operation, and turn engine errors into return codes.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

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

// What a thread remembers of a node it resolved: the handle, the registry's generation then,
// and the node with its node map.
struct RememberedNode {
    uint64_t value = 0;
    uint64_t generation = 0;
    std::weak_ptr<NodeMapObject> map;
    NodeMapObject* mapAddress = nullptr;
    NodeObject* node = nullptr;
};

// The lookup in the registry, for a node this thread does not remember; out of line, so that
// the remembered path stays small enough to inline into every call.
template <class Handle>
[[gnu::noinline]] KESTREL_RETURN_CODE ResolveNodeInRegistry(Handle handle, RememberedNode& slot, uint64_t generation,
                                                            std::shared_ptr<NodeMapObject>& keep, NodeMapObject*& map,
                                                            NodeObject*& node) noexcept
{
    std::shared_ptr<NodeObject> found;
    try {
        found = HandleRegistry::Instance().FindUnremembered<NodeObject>(handle);
    } catch (...) {
        found.reset();
    }
    if (!found) {
        return FailUnresolved(handle);
    }
    // A node map this thread holds locked is alive through its lock.
    if (!IsHeldByThisThread(found->MapAddress()) && !(keep = found->Map())) {
        return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, "The node's node map was released.");
    }
    map = found->MapAddress();
    node = found.get();
    slot.value = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    slot.generation = generation;
    slot.map = found->WeakMap();
    slot.mapAddress = map;
    slot.node = node;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// The node behind a handle and its node map, which keeps the node alive. Node calls are the
// most frequent of all, so each thread remembers the nodes it resolved last with their node
// map until any handle is released, enough of them for a whole walk of a large node map
// (handles are numbered in the order handed out, so a walk's handles take distinct slots). A remembered node map that this thread holds locked is
// alive through its lock and needs no reference of the call's own; `keep` holds one otherwise.
// Inlined into every call: as a function of its own its frame cost as much as its work.
template <class Handle>
[[gnu::always_inline]] inline KESTREL_RETURN_CODE ResolveNode(Handle handle, std::shared_ptr<NodeMapObject>& keep, NodeMapObject*& map,
                                NodeObject*& node) noexcept
{
    constexpr uint64_t kSlots = 1024;
    thread_local RememberedNode remembered[kSlots];
    const auto value = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    RememberedNode& slot = remembered[(value >> 8) % kSlots];
    const uint64_t generation = HandleRegistry::Instance().Generation();
    if (slot.value == value && slot.generation == generation &&
        (IsHeldByThisThread(slot.mapAddress) || (keep = slot.map.lock()))) {
        map = slot.mapAddress;
        node = slot.node;
        return KESTREL_RETURN_CODE_SUCCESS;
    }
    return ResolveNodeInRegistry(handle, slot, generation, keep, map, node);
}

// body(NodeContext&) -> KESTREL_RETURN_CODE
template <class Handle, class Body>
KESTREL_RETURN_CODE OnNode(CallSite& site, Handle handle, Body&& body) noexcept
{
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<NodeMapObject> keep;
        NodeMapObject* object = nullptr;
        NodeObject* node = nullptr;
        if (auto code = ResolveNode(handle, keep, object, node)) {
            return code;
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

// The text a two-call string handed out only as its size. The call that fetches it comes
// next on the same thread: when nothing else was called in between, it gets this text
// instead of making it again, which also keeps the size and the text consistent.
struct UndeliveredText {
    const CallSite* site = nullptr;
    const void* handle = nullptr;
    uint64_t call = 0;
    std::string text;
};
inline thread_local UndeliveredText undeliveredText;

// A two-call string whose text is made anew on each call: the size call keeps it for the call
// that fetches it.
template <class Handle, class Produce>
KESTREL_RETURN_CODE DeliverMadeString(const CallSite& site, Handle handle, char* text, size_t* size, NodeContext& c,
                                      Produce& produce)
{
    UndeliveredText& undelivered = undeliveredText;
    const uint64_t call = CallSite::ThreadCallNumber();
    const bool fetchesIt =
        undelivered.site == &site && undelivered.handle == handle && call != 0 && undelivered.call + 1 == call;
    undelivered.site = nullptr;
    std::string value = fetchesIt ? std::move(undelivered.text) : std::string(produce(c));
    const KESTREL_RETURN_CODE code = WriteString(value, text, size);
    if (text == nullptr || code != KESTREL_RETURN_CODE_SUCCESS) {
        undelivered.text = std::move(value);
        undelivered.site = &site;
        undelivered.handle = handle;
        undelivered.call = call;
    }
    return code;
}

// A two-call string: produce(NodeContext&) gives the text. A text given as a string_view is a
// constant of the node map, the same in both calls, and is copied straight out.
template <class Handle, class Produce>
KESTREL_RETURN_CODE StringFromNode(CallSite& site, Handle handle, char* text, size_t* size, Produce&& produce) noexcept
{
    return OnNode(site, handle, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        if (auto code = RequirePointer(size, "size")) {
            return code;
        }
        if constexpr (std::is_same_v<std::invoke_result_t<Produce&, NodeContext&>, std::string_view>) {
            return WriteString(produce(c), text, size);
        } else {
            return DeliverMadeString(site, handle, text, size, c, produce);
        }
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
