// KESTREL_Node_ functions: properties of every node, node lists, casts and callbacks.
#include "EngineEnums.h"
#include "NodeCall.h"

using kestrel::lib::CallSite;
using kestrel::lib::Fail;
using kestrel::lib::GetFromNode;
using kestrel::lib::Need;
using kestrel::lib::NodeContext;
using kestrel::lib::OnNode;
using kestrel::lib::StringFromNode;
using kestrel_genapi::NodeType;

namespace {

// Picks between the two named constants instead of casting the bool, so the result does not depend
// on which numbers the constants have.
KESTREL_FLAG Flag(bool value)
{
    return value ? KESTREL_FLAG_TRUE : KESTREL_FLAG_FALSE;
}

// Each phrase brings its own article, because Cast puts it straight before the word "node" in its
// message. The results are string literals, so the pointer stays valid and nobody frees it.
const char* TypeName(NodeType type)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when NodeType grows. A value without a case falls through to the return after the
    // switch.
    switch (type) {
        case NodeType::Integer:
            return "an integer";
        case NodeType::Boolean:
            return "a boolean";
        case NodeType::Command:
            return "a command";
        case NodeType::Float:
            return "a float";
        case NodeType::String:
            return "a string";
        case NodeType::Register:
            return "a register";
        case NodeType::Category:
            return "a category";
        case NodeType::Enumeration:
            return "an enumeration";
        case NodeType::EnumerationEntry:
            return "an enumeration entry";
        case NodeType::Other:
            break;
    }
    return "a node of no SDK type";
}

// Shared body of the To...Node functions. Typed is deduced from the output pointer, while type is
// passed separately, so each caller must pair the handle type with its matching NodeType; nothing
// here compares the two.
template <class Typed>
KESTREL_RETURN_CODE Cast(CallSite& site, KESTREL_NODE node, NodeType type, Typed* typed) noexcept
{
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        // Checked before the node type, so a null output pointer is reported even when the cast
        // would be refused as well. A nonzero code ends the call.
        if (auto code = kestrel::lib::RequirePointer(typed, "typed")) {
            return code;
        }
        // The match is exact, with no conversion between related types, and *typed stays unwritten
        // on a mismatch. For an integer node named Width, KESTREL_Node_ToFloatNode reports "The
        // node 'Width' is not a float node but an integer node."
        if (c.node.Type() != type) {
            return Fail(KESTREL_RETURN_CODE_INVALID_CAST, "The node '", c.map.Name(c.index),
                        std::string("' is not ") + TypeName(type) + " node but " + TypeName(c.node.Type()) + " node.");
        }
        *typed = kestrel::lib::HandleOfNode<Typed>(c.object, c.index);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetName(KESTREL_NODE node, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    // The lambda only selects the text. The caller's buffer and size are passed on unexamined, so
    // their handling lies wholly in StringFromNode, as it does for the other three text getters.
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.NameView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetDisplayName(KESTREL_NODE node, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.DisplayNameView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetDescription(KESTREL_NODE node, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.DescriptionView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetToolTip(KESTREL_NODE node, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.ToolTipView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetType(KESTREL_NODE node, int32_t* type)
{
    KESTREL_NODE_SITE();
    // The enumerator leaves as a plain 32-bit number, so renumbering NodeType would change what C
    // callers receive. NodeType::Other is a normal answer here, although no To...Node function
    // accepts it.
    return GetFromNode(site, node, type, "type", [](NodeContext& c) { return static_cast<int32_t>(c.node.Type()); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetAccessStatus(KESTREL_NODE node, int32_t* status)
{
    KESTREL_NODE_SITE();
    // Access is asked from the map on each call and not kept here, so a caller that stores the
    // status holds only the answer of that moment.
    return GetFromNode(site, node, status, "status",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.Access(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetVisibility(KESTREL_NODE node, int32_t* visibility)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, visibility, "visibility",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetVisibility(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetCachingMode(KESTREL_NODE node, int32_t* mode)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, mode, "mode",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.Caching(c.index)); });
}

// The value is in milliseconds, the unit KESTREL_NodeMap_Poll takes, and goes out exactly as the
// engine returns it.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetPollingTime(KESTREL_NODE node, int64_t* polling_time_ms)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, polling_time_ms, "polling_time_ms",
                       [](NodeContext& c) { return c.map.PollingTime(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetIsFeature(KESTREL_NODE node, KESTREL_FLAG* is_feature)
{
    KESTREL_NODE_SITE();
    // Goes through Flag because the output is a KESTREL_FLAG and not a C++ bool.
    return GetFromNode(site, node, is_feature, "is_feature",
                       [](NodeContext& c) { return Flag(c.map.IsFeature(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetIsStreamable(KESTREL_NODE node, KESTREL_FLAG* is_streamable)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, is_streamable, "is_streamable",
                       [](NodeContext& c) { return Flag(c.map.IsStreamable(c.index)); });
}

// The count bounds the index of KESTREL_Node_GetSelectingNode: with a count of 3, the indexes are
// 0 to 2. Each of the two calls reads the list anew, so they share no snapshot.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetNumSelectingNodes(KESTREL_NODE node, uint64_t* count)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, count, "count", [](NodeContext& c) { return c.map.SelectingNodes(c.index).size(); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetSelectingNode(KESTREL_NODE node, uint64_t index,
                                                                       KESTREL_NODE* selecting)
{
    KESTREL_NODE_SITE();
    // Neither the index nor the output pointer is checked here; both go to ListElement together
    // with the list.
    return OnNode(site, node, [&](NodeContext& c) {
        return kestrel::lib::ListElement(c, c.map.SelectingNodes(c.index), index, selecting);
    });
}

// Reads a different list from KESTREL_Node_GetNumSelectingNodes, so the count of one must not be
// used to bound an index into the other.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetNumSelectedNodes(KESTREL_NODE node, uint64_t* count)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, count, "count", [](NodeContext& c) { return c.map.SelectedNodes(c.index).size(); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_GetSelectedNode(KESTREL_NODE node, uint64_t index,
                                                                      KESTREL_NODE* selected)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) {
        return kestrel::lib::ListElement(c, c.map.SelectedNodes(c.index), index, selected);
    });
}

// The node handle and the context are stored with the registration and handed back on each call,
// so the context must stay valid until the callback is unregistered. Calls come from the node
// map's dispatcher thread, which the first registration starts, and not from the thread that made
// the change.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_RegisterChangedCallback(KESTREL_NODE node,
                                                                              KESTREL_NODE_CHANGED_CALLBACK callback,
                                                                              void* context,
                                                                              KESTREL_CALLBACK_HANDLE* handle)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        // Refused at registration, because the dispatcher thread later calls the pointer without
        // testing it.
        if (callback == nullptr) {
            return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument 'callback' is a null pointer.");
        }
        // Must come before AddCallback: otherwise a registration could exist whose handle the
        // caller never received and so could not remove.
        if (auto code = kestrel::lib::RequirePointer(handle, "handle")) {
            return code;
        }
        *handle = c.object.AddCallback(c.index, node, callback, context);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// Never fails for a handle the library issued, not even after the node map or the library
// is gone: callers unregister in destructors and must be able to free their contexts.
// Once it returns, the callback is not called again (unless it is the caller itself).
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_UnregisterChangedCallback(KESTREL_NODE node,
                                                                                KESTREL_CALLBACK_HANDLE handle)
{
    KESTREL_NODE_SITE();
    // The node plays no part: the callback handle alone leads to its dispatcher through the
    // callback directory, so a stale node handle does no harm.
    static_cast<void>(node);
    // Need::Nothing, unlike the Need::Initialized of the node map calls, lets this run after the
    // library was closed.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        // Tells a handle that was never issued from one already removed. Unregistering an issued
        // handle twice succeeds, since the second call finds no registration left to remove.
        if (!kestrel::lib::IsIssuedCallbackHandle(handle)) {
            return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The callback handle was not issued by this library.");
        }
        // Waits while this very callback is running. The dispatcher thread itself and the thread
        // that holds the node map locked do not wait: the first would wait for itself, and the
        // second for a callback that may need its lock.
        kestrel::lib::UnregisterChangedCallback(handle);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// The typed handle is made from the same node map object and index as the given one, so both name
// one node and no node is created.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToIntegerNode(KESTREL_NODE node, KESTREL_INTEGER_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Integer, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToBooleanNode(KESTREL_NODE node, KESTREL_BOOLEAN_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Boolean, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToCommandNode(KESTREL_NODE node, KESTREL_COMMAND_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Command, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToFloatNode(KESTREL_NODE node, KESTREL_FLOAT_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Float, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToStringNode(KESTREL_NODE node, KESTREL_STRING_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::String, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToRegisterNode(KESTREL_NODE node, KESTREL_REGISTER_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Register, typed);
}

// A category passes here like any other type, but only by its own NodeType; the nodes it may group
// are not looked at.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToCategoryNode(KESTREL_NODE node, KESTREL_CATEGORY_NODE* typed)
{
    KESTREL_NODE_SITE();
    return Cast(site, node, NodeType::Category, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToEnumerationNode(KESTREL_NODE node,
                                                                        KESTREL_ENUMERATION_NODE* typed)
{
    KESTREL_NODE_SITE();
    // An enumeration and its entries are separate types, so the handle of an entry is refused here
    // with INVALID_CAST.
    return Cast(site, node, NodeType::Enumeration, typed);
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Node_ToEnumerationEntryNode(KESTREL_NODE node,
                                                                             KESTREL_ENUMERATION_ENTRY_NODE* typed)
{
    KESTREL_NODE_SITE();
    // The reverse of the case above: an enumeration given here is reported as "not an enumeration
    // entry node but an enumeration node".
    return Cast(site, node, NodeType::EnumerationEntry, typed);
}

}  // extern "C"
