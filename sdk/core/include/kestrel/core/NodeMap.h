// The feature tree of one module: one node object per node of the SDK's node map, found
// again by name, with the node map's lock, polling and settings files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrel/core/Exceptions.h"
#include "kestrel/core/InitOnce.h"
#include "kestrel/core/nodes/Node.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class Buffer;
class Event;
class NodeMap;

// Holds the node map's lock from NodeMap::Lock until it is destroyed; movable only.
class NodeMapLock {
public:
    NodeMapLock(NodeMapLock&& other) noexcept = default;
    NodeMapLock& operator=(NodeMapLock&& other) noexcept;
    NodeMapLock(const NodeMapLock&) = delete;
    NodeMapLock& operator=(const NodeMapLock&) = delete;
    ~NodeMapLock();

private:
    friend class NodeMap;
    explicit NodeMapLock(std::shared_ptr<NodeMap> nodeMap) : nodeMap_(std::move(nodeMap)) {}
    void Release() noexcept;

    std::shared_ptr<NodeMap> nodeMap_;
};

class NodeMap : public InitOnce, public std::enable_shared_from_this<NodeMap> {
public:
    ~NodeMap() override;

    std::vector<std::shared_ptr<nodes::Node>> Nodes();
    // NotFoundException for a name the node map does not have.
    std::shared_ptr<nodes::Node> LookupNode(const std::string& name);
    // InvalidCastException "Invalid node cast!" for a node of another class.
    template <class T>
    std::shared_ptr<T> LookupNode(const std::string& name)
    {
        auto node = std::dynamic_pointer_cast<T>(LookupNode(name));
        if (!node) {
            throw InvalidCastException("Invalid node cast!");
        }
        return node;
    }

    // The node of a handle this node map handed out (list elements of its nodes), found
    // without asking the SDK; nodes it does not know are found by name.
    std::shared_ptr<nodes::Node> NodeOfHandle(KESTREL_NODE handle);

    // Re-entrant for the holding thread.
    NodeMapLock Lock();
    void Poll(int64_t elapsedMs);
    void StoreToFile(const std::string& path);
    // Throws when a setting of the file could not be applied. Returns the SDK's note on a
    // load that applied every setting (a file of another model), empty when it had none.
    std::string LoadFromFile(const std::string& path);
    // The largest file LoadFromFile reads.
    static constexpr uint64_t kMaxSettingsFileBytes = KESTREL_MAX_SETTINGS_FILE_SIZE;
    // Chunk nodes read the buffer's chunk data, event nodes the event's data, from now on.
    void UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer);
    void UpdateEventNodes(const std::unique_ptr<Event>& event);

    KESTREL_NODE_MAP NodeMapHandle() const { return handle_; }

protected:
    explicit NodeMap(KESTREL_NODE_MAP handle);
    void Initialize() override;
    std::shared_ptr<nodes::Node> CreateNode(KESTREL_NODE handle);

private:
    KESTREL_NODE_MAP handle_;
    std::vector<std::shared_ptr<nodes::Node>> nodes_;
    std::unordered_map<std::string, std::shared_ptr<nodes::Node>> cache_;
    std::unordered_map<KESTREL_NODE, std::shared_ptr<nodes::Node>> byHandle_;
};

}  // namespace kestrel::core
