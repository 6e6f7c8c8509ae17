/*
 * Builds the node objects of a map and looks them up. Initialize, run on first need, asks the
 * library for every node, has CreateNode choose the class, and files the result by position, by
 * name and by handle for Nodes, LookupNode and NodeOfHandle. Lock returns a NodeMapLock, a movable
 * guard that keeps the map alive and unlocks it when released.
 */
#include "kestrel/core/NodeMap.h"

#include <stdexcept>

#include "../ClassCreator.h"
#include "NodeCEnums.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/QueryString.h"

namespace kestrel::core {

NodeMapLock& NodeMapLock::operator=(NodeMapLock&& other) noexcept
{
    // Assigning a lock to itself must not release it. Otherwise the lock held so far is given up
    // first, as overwriting nodeMap_ would leave that map locked; the moved-from guard ends up
    // empty and unlocks nothing.
    if (this != &other) {
        Release();
        nodeMap_ = std::move(other.nodeMap_);
    }
    return *this;
}

NodeMapLock::~NodeMapLock()
{
    Release();
}

void NodeMapLock::Release() noexcept
{
    if (!nodeMap_) {
        return;
    }
    const KESTREL_NODE_MAP handle = nodeMap_->NodeMapHandle();
    try {
        CallAndCheckReturnCode([&] { return KESTREL_NodeMap_Unlock(handle); });
    } catch (...) {
        // A destructor has no one to tell; the SDK keeps the reason as this thread's last error.
    }
    // Cleared even when unlocking failed, so that a later Release does nothing and the map is not
    // unlocked twice.
    nodeMap_.reset();
}

NodeMap::NodeMap(KESTREL_NODE_MAP handle) : handle_(handle) {}

NodeMap::~NodeMap() = default;

void NodeMap::Initialize()
{
    uint64_t count = 0;
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_GetNumNodes(handle_, &count); });
    // Filled as locals, since any library call in the loop may throw halfway.
    std::vector<std::shared_ptr<nodes::Node>> list;
    std::unordered_map<std::string, std::shared_ptr<nodes::Node>> cache;
    std::unordered_map<KESTREL_NODE, std::shared_ptr<nodes::Node>> byHandle;
    list.reserve(static_cast<size_t>(count));
    cache.reserve(static_cast<size_t>(count));
    byHandle.reserve(static_cast<size_t>(count));
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_NODE handle = nullptr;
        CallAndCheckReturnCode([&] { return KESTREL_NodeMap_GetNode(handle_, index, &handle); });
        list.push_back(CreateNode(handle));
        const std::string name =
            QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetName(handle, text, size); });
        cache.emplace(name, list.back());  // the first node of a name wins
        // Handles tell apart nodes that share a name: two nodes of one name both appear in the
        // list and here, but only the first in the name cache.
        byHandle.emplace(handle, list.back());
    }
    // Only a complete run is kept; a failed one leaves the map to be built again.
    nodes_ = std::move(list);
    cache_ = std::move(cache);
    byHandle_ = std::move(byHandle);
}

std::shared_ptr<nodes::Node> NodeMap::CreateNode(KESTREL_NODE handle)
{
    int32_t type = -1;
    CallAndCheckReturnCode([&] { return KESTREL_Node_GetType(handle, &type); });
    const std::weak_ptr<NodeMap> self = shared_from_this();
    // The tag is a null pointer that only carries the class to create; it is never dereferenced.
    // The lambda converts the generic handle to that class's own handle type and wraps it.
    const auto typed = [&](auto cast, auto* tag) -> std::shared_ptr<nodes::Node> {
        using Class = std::remove_pointer_t<decltype(tag)>;
        // TypedHandle is not called here: decltype takes only its return type.
        decltype(std::declval<Class>().TypedHandle()) typedHandle = nullptr;
        CallAndCheckReturnCode([&] { return cast(handle, &typedHandle); });
        return Create<Class>(typedHandle, self);
    };
    switch (static_cast<nodes::NodeType>(type)) {
        case nodes::NodeType::Integer:
            return typed(&KESTREL_Node_ToIntegerNode, static_cast<nodes::IntegerNode*>(nullptr));
        case nodes::NodeType::Boolean:
            return typed(&KESTREL_Node_ToBooleanNode, static_cast<nodes::BooleanNode*>(nullptr));
        case nodes::NodeType::Command:
            return typed(&KESTREL_Node_ToCommandNode, static_cast<nodes::CommandNode*>(nullptr));
        case nodes::NodeType::Float:
            return typed(&KESTREL_Node_ToFloatNode, static_cast<nodes::FloatNode*>(nullptr));
        case nodes::NodeType::String:
            return typed(&KESTREL_Node_ToStringNode, static_cast<nodes::StringNode*>(nullptr));
        case nodes::NodeType::Register:
            return typed(&KESTREL_Node_ToRegisterNode, static_cast<nodes::RegisterNode*>(nullptr));
        case nodes::NodeType::Category:
            return typed(&KESTREL_Node_ToCategoryNode, static_cast<nodes::CategoryNode*>(nullptr));
        case nodes::NodeType::Enumeration:
            return typed(&KESTREL_Node_ToEnumerationNode, static_cast<nodes::EnumerationNode*>(nullptr));
        case nodes::NodeType::EnumerationEntry:
            return typed(&KESTREL_Node_ToEnumerationEntryNode, static_cast<nodes::EnumerationEntryNode*>(nullptr));
    }
    // Reached by a type number that matches no case, so an unknown kind of node still gets a
    // generic object and does not stop the map from being built.
    return Create<nodes::Node>(handle, self);
}

std::vector<std::shared_ptr<nodes::Node>> NodeMap::Nodes()
{
    EnsureInitialized();
    return nodes_;
}

std::shared_ptr<nodes::Node> NodeMap::LookupNode(const std::string& name)
{
    EnsureInitialized();
    KESTREL_NODE ignored = nullptr;
    // Called for its return code only, so that a name the library rejects throws the SDK's own
    // exception. The length includes the terminating null: "Gain" is passed as 5. The
    // std::out_of_range below is left for a name that the library accepts but the cache lacks.
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_FindNode(handle_, name.c_str(), name.size() + 1, &ignored); });
    const auto found = cache_.find(name);
    if (found == cache_.end()) {
        throw std::out_of_range("invalid unordered_map<K, T> key");
    }
    return found->second;
}

std::shared_ptr<nodes::Node> NodeMap::NodeOfHandle(KESTREL_NODE handle)
{
    EnsureInitialized();
    const auto found = byHandle_.find(handle);
    if (found != byHandle_.end()) {
        return found->second;
    }
    // A handle not seen while building falls back to its name, so the returned object may wrap a
    // different handle of the same name.
    return LookupNode(QueryString([&](char* text, size_t* size) { return KESTREL_Node_GetName(handle, text, size); }));
}

NodeMapLock NodeMap::Lock()
{
    // Taken before locking: if shared_from_this throws, no lock is left held without a guard.
    auto self = shared_from_this();
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_Lock(handle_); });
    // Made only once the SDK holds the lock, so that a failed lock is never unlocked.
    return NodeMapLock(std::move(self));
}

void NodeMap::Poll(int64_t elapsedMs)
{
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_Poll(handle_, elapsedMs); });
}

void NodeMap::StoreToFile(const std::string& path)
{
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_StoreToFile(handle_, path.c_str(), path.size() + 1); });
}

std::string NodeMap::LoadFromFile(const std::string& path)
{
    // Building the nodes first means that a failure there throws before the file is applied. The
    // returned text is the library's note on this load, so it is read afterwards.
    EnsureInitialized();
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_LoadFromFile(handle_, path.c_str(), path.size() + 1); });
    return QueryString([&](char* text, size_t* size) { return KESTREL_NodeMap_GetLoadNote(handle_, text, size); });
}

}  // namespace kestrel::core
