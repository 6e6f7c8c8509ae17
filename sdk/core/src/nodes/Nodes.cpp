/*
 * Wraps the SDK's node handles in C++ objects: getters and setters turn into C calls whose return
 * codes are checked, so a failure leaves as an exception. Scalars come back through Query, text
 * through QueryString, and lists of related nodes through Node::Resolve, which asks the parent
 * node map for the object behind a handle. A typed class keeps its typed handle next to the
 * generic one in Node, which its constructor gets by conversion. Nodes refer to their map weakly.
 * Change callbacks run from the SDK through ChangedTrampoline to a record registered with the
 * node.
 */
#include "NodeCEnums.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/QueryString.h"
#include "kestrel/core/nodes/Node.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "../Notifications.h"
#include "../ParentLink.h"

namespace kestrel::core::nodes {
namespace {

// Checked single results: `call(T*)` makes one SDK call.
template <class T, class Call>
T Query(Call&& call)
{
    // Starts at zero or null, so a call that succeeds without writing its output still yields a
    // defined value.
    T value{};
    CallAndCheckReturnCode([&] { return call(&value); });
    return value;
}

// The typed constructors call this while they build the Node base, when typed_ is not set yet, so
// the handle has to come in as a parameter. A failed conversion throws before any node object
// exists.
template <class Typed, class ToNode>
KESTREL_NODE GenericHandle(Typed typed, ToNode toNode)
{
    return Query<KESTREL_NODE>([&](KESTREL_NODE* node) { return toNode(typed, node); });
}

}  // namespace

// ---- Node ---------------------------------------------------------------------------

Node::Node(KESTREL_NODE handle, std::weak_ptr<NodeMap> parent)
    : handle_(handle),
      parent_(std::move(parent)),
      callbacks_(detail::MakeCallbackManager<ChangedRecord>(handle_, &KESTREL_Node_RegisterChangedCallback,
                                                            &Node::ChangedTrampoline,
                                                            &KESTREL_Node_UnregisterChangedCallback))
{
}

// Unregistering here, while the node's members still exist, keeps the SDK from being left with
// callbacks into a destroyed node.
Node::~Node()
{
    // A destructor is noexcept by default, so an SDK error that escaped from here would end the
    // program through std::terminate.
    try {
        callbacks_->UnregisterAll();
    } catch (const Exception&) {
        // What the SDK refused to unregister stays allocated inside the manager.
    }
}

std::string Node::Name() const
{
    // QueryString supplies the buffer and its size, and the lambda only adds the handle. The other
    // text getters work the same way.
    return QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetName(handle_, text, size); });
}

std::string Node::DisplayName() const
{
    return QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetDisplayName(handle_, text, size); });
}

std::string Node::Description() const
{
    return QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetDescription(handle_, text, size); });
}

std::string Node::ToolTip() const
{
    return QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetToolTip(handle_, text, size); });
}

NodeType Node::Type() const
{
    // The C call writes a plain int32_t, so the number is read first and cast afterwards. The cast
    // checks no range: a number without an enumerator passes through as it is. This holds for the
    // other enum getters too.
    return static_cast<NodeType>(Query<int32_t>([&](int32_t* v) { return KESTREL_Node_GetType(handle_, v); }));
}

NodeAccessStatus Node::AccessStatus() const
{
    return static_cast<NodeAccessStatus>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_Node_GetAccessStatus(handle_, v); }));
}

NodeVisibility Node::Visibility() const
{
    return static_cast<NodeVisibility>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_Node_GetVisibility(handle_, v); }));
}

NodeCachingMode Node::CachingMode() const
{
    return static_cast<NodeCachingMode>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_Node_GetCachingMode(handle_, v); }));
}

int64_t Node::PollingTime() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_Node_GetPollingTime(handle_, v); });
}

bool Node::IsFeature() const
{
    // The SDK's flag is a number, not a bool. Only a value above zero counts as true.
    return Query<KESTREL_FLAG>([&](KESTREL_FLAG* v) { return KESTREL_Node_GetIsFeature(handle_, v); }) > 0;
}

bool Node::IsStreamable() const
{
    return Query<KESTREL_FLAG>([&](KESTREL_FLAG* v) { return KESTREL_Node_GetIsStreamable(handle_, v); }) > 0;
}

// Goes through the node map rather than building a Node here, so the map decides which object
// stands for a handle. The weak parent is locked anew on each call, because a node does not keep
// its map alive.
std::shared_ptr<Node> Node::Resolve(KESTREL_NODE node) const
{
    return detail::LockParent(parent_)->NodeOfHandle(node);
}

// Shared loop behind the node lists. `count(n)` writes the number of items and `element(i, out)`
// writes the generic handle of item i; both return an SDK code. The result keeps the SDK's index
// order, and a count of 0 gives an empty vector.
template <class Count, class Element>
std::vector<std::shared_ptr<Node>> Node::Resolve(Count&& count, Element&& element) const
{
    // The count is read once, before the loop. With n = 3 the indices asked for are 0, 1 and 2; if
    // one of them fails, the exception discards the nodes gathered so far and the caller gets no
    // partial list.
    const auto n = Query<uint64_t>(count);
    std::vector<std::shared_ptr<Node>> nodes;
    nodes.reserve(static_cast<size_t>(n));
    for (uint64_t index = 0; index < n; ++index) {
        nodes.push_back(Resolve(Query<KESTREL_NODE>([&](KESTREL_NODE* out) { return element(index, out); })));
    }
    return nodes;
}

std::vector<std::shared_ptr<Node>> Node::SelectingNodes() const
{
    return Resolve([&](uint64_t* n) { return KESTREL_Node_GetNumSelectingNodes(handle_, n); },
                   [&](uint64_t i, KESTREL_NODE* out) { return KESTREL_Node_GetSelectingNode(handle_, i, out); });
}

std::vector<std::shared_ptr<Node>> Node::SelectedNodes() const
{
    return Resolve([&](uint64_t* n) { return KESTREL_Node_GetNumSelectedNodes(handle_, n); },
                   [&](uint64_t i, KESTREL_NODE* out) { return KESTREL_Node_GetSelectedNode(handle_, i, out); });
}

// The caller receives a shared pointer and so keeps the map alive for as long as it holds the
// result, unlike the node itself.
std::shared_ptr<NodeMap> Node::ParentNodeMap() const
{
    return detail::LockParent(parent_);
}

// The returned handle is what UnregisterChangedCallback needs later, so a caller that wants to
// stop the notifications has to keep it.
KESTREL_CALLBACK_HANDLE Node::RegisterChangedCallback(const ChangedCallback& callback)
{
    // The record takes a shared reference to this node, so the callback can be handed a usable
    // node. shared_from_this requires that the node is already owned by a shared_ptr, which rules
    // out calling this from a constructor.
    auto record = std::make_unique<ChangedRecord>(ChangedRecord{shared_from_this(), callback});
    return callbacks_->Register(std::move(record));
}

void Node::UnregisterChangedCallback(KESTREL_CALLBACK_HANDLE handle)
{
    callbacks_->Unregister(handle);
}

// The plain C entry point that the constructor gives to the SDK. `context` leads back to the
// record; the node handle argument is ignored because the record already carries the node object.
// If Find returns nothing, the notification is dropped.
void Node::ChangedTrampoline(KESTREL_NODE, void* context) noexcept
{
    try {
        // Shared for the call: an unregister under the node-map lock does not wait for it.
        if (const auto record = CCallbackManager<ChangedRecord>::Find(context)) {
            record->callback(record->node);
        }
    } catch (...) {
        // Nothing may unwind into the SDK's C frames.
    }
}

// ---- Integer ------------------------------------------------------------------------

IntegerNode::IntegerNode(KESTREL_INTEGER_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_IntegerNode_ToNode), std::move(parent)), typed_(handle)
{
}
IntegerNode::~IntegerNode() = default;

int64_t IntegerNode::Minimum() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_IntegerNode_GetMinimum(typed_, v); });
}
int64_t IntegerNode::Maximum() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_IntegerNode_GetMaximum(typed_, v); });
}
int64_t IntegerNode::Increment() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_IntegerNode_GetIncrement(typed_, v); });
}
// Returned as the SDK's bare number, without a cast to an enum of this binding, unlike
// Representation.
int IntegerNode::IncrementType() const
{
    return Query<int32_t>([&](int32_t* v) { return KESTREL_IntegerNode_GetIncrementType(typed_, v); });
}
std::string IntegerNode::Unit() const
{
    return QueryString([&](char* text, size_t* size) { return KESTREL_IntegerNode_GetUnit(typed_, text, size); });
}
NodeRepresentation IntegerNode::Representation() const
{
    return static_cast<NodeRepresentation>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_IntegerNode_GetRepresentation(typed_, v); }));
}
// The cache policy goes to the SDK unchanged. Values outside the SDK's policies are not filtered
// here.
int64_t IntegerNode::Value(int32_t cachePolicy) const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_IntegerNode_GetValue(typed_, cachePolicy, v); });
}
// Does not compare the value with Minimum, Maximum or Increment first. Whether it is acceptable is
// left to the SDK, and a refusal arrives as an exception.
void IntegerNode::SetValue(int64_t value)
{
    CallAndCheckReturnCode([&] { return KESTREL_IntegerNode_SetValue(typed_, value); });
}

// ---- Boolean ------------------------------------------------------------------------

BooleanNode::BooleanNode(KESTREL_BOOLEAN_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_BooleanNode_ToNode), std::move(parent)), typed_(handle)
{
}
BooleanNode::~BooleanNode() = default;

bool BooleanNode::Value(int32_t cachePolicy) const
{
    return Query<KESTREL_FLAG>([&](KESTREL_FLAG* v) { return KESTREL_BooleanNode_GetValue(typed_, cachePolicy, v); }) >
           0;
}
void BooleanNode::SetValue(bool value)
{
    // Writes the SDK's own constants rather than relying on how a bool converts to the flag type.
    const KESTREL_FLAG flag = value ? KESTREL_FLAG_TRUE : KESTREL_FLAG_FALSE;
    CallAndCheckReturnCode([&] { return KESTREL_BooleanNode_SetValue(typed_, flag); });
}

// ---- Command ------------------------------------------------------------------------

CommandNode::CommandNode(KESTREL_COMMAND_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_CommandNode_ToNode), std::move(parent)), typed_(handle)
{
}
CommandNode::~CommandNode() = default;

// Only starts the command; it does not call WaitUntilDone. A caller that depends on the effect has
// to make that second call itself.
void CommandNode::Execute()
{
    CallAndCheckReturnCode([&] { return KESTREL_CommandNode_Execute(typed_); });
}
// A normal return means that the SDK reported success. Any other code throws, so no result has to
// be checked.
void CommandNode::WaitUntilDone(uint64_t timeoutMs)
{
    CallAndCheckReturnCode([&] { return KESTREL_CommandNode_WaitUntilDone(typed_, timeoutMs); });
}

// ---- Float --------------------------------------------------------------------------

FloatNode::FloatNode(KESTREL_FLOAT_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_FloatNode_ToNode), std::move(parent)), typed_(handle)
{
}
FloatNode::~FloatNode() = default;

double FloatNode::Minimum() const
{
    return Query<double>([&](double* v) { return KESTREL_FloatNode_GetMinimum(typed_, v); });
}
double FloatNode::Maximum() const
{
    return Query<double>([&](double* v) { return KESTREL_FloatNode_GetMaximum(typed_, v); });
}
double FloatNode::Increment() const
{
    return Query<double>([&](double* v) { return KESTREL_FloatNode_GetIncrement(typed_, v); });
}
int FloatNode::IncrementType() const
{
    return Query<int32_t>([&](int32_t* v) { return KESTREL_FloatNode_GetIncrementType(typed_, v); });
}
std::string FloatNode::Unit() const
{
    return QueryString([&](char* text, size_t* size) { return KESTREL_FloatNode_GetUnit(typed_, text, size); });
}
NodeRepresentation FloatNode::Representation() const
{
    return static_cast<NodeRepresentation>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_FloatNode_GetRepresentation(typed_, v); }));
}
NodeDisplayNotation FloatNode::DisplayNotation() const
{
    return static_cast<NodeDisplayNotation>(
        Query<int32_t>([&](int32_t* v) { return KESTREL_FloatNode_GetDisplayNotation(typed_, v); }));
}
int64_t FloatNode::DisplayPrecision() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_FloatNode_GetDisplayPrecision(typed_, v); });
}
double FloatNode::Value(int32_t cachePolicy) const
{
    return Query<double>([&](double* v) { return KESTREL_FloatNode_GetValue(typed_, cachePolicy, v); });
}
// As for integers, limits and increment are not checked on this side, and the value is passed on
// without rounding.
void FloatNode::SetValue(double value)
{
    CallAndCheckReturnCode([&] { return KESTREL_FloatNode_SetValue(typed_, value); });
}

// ---- String -------------------------------------------------------------------------

StringNode::StringNode(KESTREL_STRING_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_StringNode_ToNode), std::move(parent)), typed_(handle)
{
}
StringNode::~StringNode() = default;

int64_t StringNode::MaximumLength() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_StringNode_GetMaximumLength(typed_, v); });
}
// Reads text with a cache policy, so the lambda has to carry the policy as well as the handle to
// the SDK call.
std::string StringNode::Value(int32_t cachePolicy) const
{
    return QueryString(
        [&](char* text, size_t* size) { return KESTREL_StringNode_GetValue(typed_, cachePolicy, text, size); });
}
void StringNode::SetValue(const std::string& value)
{
    // The size passed counts the terminating NUL: "abc" goes over as 4 bytes and an empty string
    // as 1. Leaving out the + 1 would describe text without its terminator.
    CallAndCheckReturnCode([&] { return KESTREL_StringNode_SetValue(typed_, value.c_str(), value.size() + 1); });
}

// ---- Register -----------------------------------------------------------------------

RegisterNode::RegisterNode(KESTREL_REGISTER_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_RegisterNode_ToNode), std::move(parent)), typed_(handle)
{
}
RegisterNode::~RegisterNode() = default;

uint64_t RegisterNode::Address() const
{
    return Query<uint64_t>([&](uint64_t* v) { return KESTREL_RegisterNode_GetAddress(typed_, v); });
}
uint64_t RegisterNode::Length() const
{
    return Query<uint64_t>([&](uint64_t* v) { return KESTREL_RegisterNode_GetLength(typed_, v); });
}
// Returns exactly `length` bytes or throws. The length is the caller's choice; it is not compared
// with Length().
std::vector<uint8_t> RegisterNode::Read(size_t length, int32_t cachePolicy) const
{
    // The vector must have its full size before the read, because its size is the only way
    // `length` reaches the call below.
    std::vector<uint8_t> data(length, 0);
    ReadRegisterNode(typed_, data, cachePolicy);
    return data;
}
// The number of bytes written follows from the size of the vector; no offset or separate length
// can be given.
void RegisterNode::Write(const std::vector<uint8_t>& data)
{
    WriteRegisterNode(typed_, data);
}

// ---- Category -----------------------------------------------------------------------

CategoryNode::CategoryNode(KESTREL_CATEGORY_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_CategoryNode_ToNode), std::move(parent)), typed_(handle)
{
}
CategoryNode::~CategoryNode() = default;

// Lists the direct children by index; it does not descend into categories found among them.
std::vector<std::shared_ptr<Node>> CategoryNode::SubNodes() const
{
    return Resolve([&](uint64_t* n) { return KESTREL_CategoryNode_GetNumSubNodes(typed_, n); },
                   [&](uint64_t i, KESTREL_NODE* out) { return KESTREL_CategoryNode_GetSubNode(typed_, i, out); });
}

// ---- Enumeration entry --------------------------------------------------------------

EnumerationEntryNode::EnumerationEntryNode(KESTREL_ENUMERATION_ENTRY_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_EnumerationEntryNode_ToNode), std::move(parent)), typed_(handle)
{
}
EnumerationEntryNode::~EnumerationEntryNode() = default;

std::string EnumerationEntryNode::SymbolicValue() const
{
    return QueryString(
        [&](char* text, size_t* size) { return KESTREL_EnumerationEntryNode_GetSymbolicValue(typed_, text, size); });
}
int64_t EnumerationEntryNode::Value() const
{
    return Query<int64_t>([&](int64_t* v) { return KESTREL_EnumerationEntryNode_GetValue(typed_, v); });
}

// ---- Enumeration --------------------------------------------------------------------

EnumerationNode::EnumerationNode(KESTREL_ENUMERATION_NODE handle, std::weak_ptr<NodeMap> parent)
    : Node(GenericHandle(handle, &KESTREL_EnumerationNode_ToNode), std::move(parent)), typed_(handle)
{
}
EnumerationNode::~EnumerationNode() = default;

// Resolves the entries as generic nodes first and then casts them back to their typed class, so
// that they come from the node map like other nodes.
std::vector<std::shared_ptr<EnumerationEntryNode>> EnumerationNode::Entries() const
{
    const auto nodes =
        Resolve([&](uint64_t* n) { return KESTREL_EnumerationNode_GetNumEntries(typed_, n); },
                [&](uint64_t i, KESTREL_NODE* out) {
                    // The SDK returns an entry handle, but Resolve wants a generic one, so two
                    // calls are joined in one closure.
                    KESTREL_ENUMERATION_ENTRY_NODE entry = nullptr;
                    const KESTREL_RETURN_CODE code = KESTREL_EnumerationNode_GetEntry(typed_, i, &entry);
                    // The first failure is returned at once. Converting after a failed GetEntry
                    // would use a null handle, and the later call could replace the error that the
                    // check is meant to report.
                    return code != KESTREL_RETURN_CODE_SUCCESS ? code : KESTREL_EnumerationEntryNode_ToNode(entry, out);
                });
    std::vector<std::shared_ptr<EnumerationEntryNode>> entries;
    entries.reserve(nodes.size());
    for (const auto& node : nodes) {
        // Keeps the position of each entry: a node that is not an EnumerationEntryNode would leave
        // a null pointer at its index rather than shorten the list.
        entries.push_back(std::dynamic_pointer_cast<EnumerationEntryNode>(node));
    }
    return entries;
}

// Takes the same road as Entries for a single handle: query, convert to the generic handle, look
// up in the map, cast back. The result is null if the map's object has another class.
std::shared_ptr<EnumerationEntryNode> EnumerationNode::CurrentEntry(int32_t cachePolicy) const
{
    const auto entry = Query<KESTREL_ENUMERATION_ENTRY_NODE>([&](KESTREL_ENUMERATION_ENTRY_NODE* out) {
        return KESTREL_EnumerationNode_GetCurrentEntry(typed_, cachePolicy, out);
    });
    return std::dynamic_pointer_cast<EnumerationEntryNode>(
        Resolve(GenericHandle(entry, &KESTREL_EnumerationEntryNode_ToNode)));
}

void EnumerationNode::SetCurrentEntry(int64_t value)
{
    CallAndCheckReturnCode([&] { return KESTREL_EnumerationNode_SetCurrentEntryByValue(typed_, value); });
}

void EnumerationNode::SetCurrentEntry(const std::string& symbolicValue)
{
    CallAndCheckReturnCode([&] {
        // The length includes the terminating NUL, as in StringNode::SetValue.
        return KESTREL_EnumerationNode_SetCurrentEntryBySymbolicValue(typed_, symbolicValue.c_str(),
                                                                      symbolicValue.size() + 1);
    });
}

void EnumerationNode::SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry)
{
    // Checked before the dereference below. A null entry is a caller error, so it gets the
    // binding's own exception without any SDK call.
    if (!entry) {
        throw InvalidArgumentException("The given entry is a nullptr!");
    }
    // Read outside the checked closure, so that the closure holds just the one SDK call whose code
    // is examined.
    const KESTREL_ENUMERATION_ENTRY_NODE chosen = entry->TypedHandle();
    CallAndCheckReturnCode([&] { return KESTREL_EnumerationNode_SetCurrentEntry(typed_, chosen); });
}

}  // namespace kestrel::core::nodes
