// Node maps and nodes behind the KESTREL_NodeMap_ and KESTREL_Node_ handles: a GenApi node
// map of one module, one object per node, and the thread that delivers node-changed
// callbacks outside the node-map lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "HandleRegistry.h"
#include "kestrel/kestrel.h"
#include "kestrel_genapi/NodeMap.h"

namespace kestrel::lib {

class NodeMapObject;

// One node of a node map. Its typed handles (KESTREL_INTEGER_NODE, ...) are further handles
// of the same object, so a cast and its way back always give the same handles.
class NodeObject final : public Object {
public:
    NodeObject(const std::shared_ptr<NodeMapObject>& map, kestrel_genapi::NodeIndex index,
               kestrel_genapi::NodeType type)
        : map_(map), mapAddress_(map.get()), index_(index), type_(type)
    {
    }

    // Null once the node map is gone.
    std::shared_ptr<NodeMapObject> Map() const { return map_.lock(); }
    const std::weak_ptr<NodeMapObject>& WeakMap() const { return map_; }
    // Only to compare, or to use while the lock of the node map, which keeps it alive, is held.
    NodeMapObject* MapAddress() const { return mapAddress_; }
    kestrel_genapi::NodeIndex Index() const { return index_; }
    kestrel_genapi::NodeType Type() const { return type_; }

private:
    std::weak_ptr<NodeMapObject> map_;
    NodeMapObject* mapAddress_;
    kestrel_genapi::NodeIndex index_;
    kestrel_genapi::NodeType type_;
};

// Which thread holds a node map's lock through KESTREL_NodeMap_Lock, if any.
using LockOwner = std::atomic<std::thread::id>;

// Runs the node-changed callbacks of one node map on a thread of its own, started with the
// first registration. Once Remove has returned, the removed callback is not called again.
// Remove waits for a call of that callback that is running, except when that very callback
// removes itself, or when the remover holds the node-map lock: the call may need that lock,
// so it is left to finish by itself, and its caller keeps what the call uses alive.
// A registration hears only of changes made after it.
class ChangeDispatcher final : public std::enable_shared_from_this<ChangeDispatcher> {
public:
    explicit ChangeDispatcher(std::shared_ptr<const LockOwner> lockOwner) : lockOwner_(std::move(lockOwner)) {}
    ~ChangeDispatcher();

    // `since` is the node map's change serial when the node's state was taken.
    KESTREL_CALLBACK_HANDLE Add(kestrel_genapi::NodeIndex node, uint64_t since, KESTREL_NODE handle,
                                KESTREL_NODE_CHANGED_CALLBACK callback, void* context);
    void Remove(KESTREL_CALLBACK_HANDLE id);
    // Called by the node map's change listener, outside the node-map lock.
    void Post(const std::vector<kestrel_genapi::NodeMap::Change>& changed);
    // Ends the thread after the callback it is running; callable from that callback too.
    void Stop();

private:
    struct Registration {
        KESTREL_CALLBACK_HANDLE id;
        kestrel_genapi::NodeIndex node;
        uint64_t since;
        KESTREL_NODE handle;
        KESTREL_NODE_CHANGED_CALLBACK callback;
        void* context;

        bool Hears(const kestrel_genapi::NodeMap::Change& change) const
        {
            return node == change.node && since < change.serial;
        }
    };

    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<Registration> registrations_;
    std::shared_ptr<const LockOwner> lockOwner_;
    std::deque<kestrel_genapi::NodeIndex> queue_;
    // The latest change serial of each queued node.
    std::unordered_map<kestrel_genapi::NodeIndex, uint64_t> queued_;
    KESTREL_CALLBACK_HANDLE running_ = KESTREL_CALLBACK_HANDLE_NONE;
    std::thread thread_;
    std::thread::id threadId_;
    bool stopped_ = false;
};

class NodeMapObject final : public Object, public std::enable_shared_from_this<NodeMapObject> {
public:
    // The description is plain XML or a zip archive holding one; throws kestrel_genapi::Error
    // when it cannot be read.
    static std::shared_ptr<NodeMapObject> Create(std::shared_ptr<kestrel_genapi::Port> port,
                                                 std::string_view description);
    ~NodeMapObject() override;
    NodeMapObject(const NodeMapObject&) = delete;
    NodeMapObject& operator=(const NodeMapObject&) = delete;

    // No callback is delivered once the node map is released, even while a call still holds it.
    void OnReleased() noexcept override;

    kestrel_genapi::NodeMap& Map() { return *map_; }
    size_t NodeCount() const { return nodes_.size(); }
    const std::shared_ptr<NodeObject>& NodeAt(kestrel_genapi::NodeIndex index) const { return nodes_[index]; }

    // The node map's lock for KESTREL_NodeMap_Lock/Unlock. While it is held the object keeps
    // itself alive, so that releasing its owner cannot destroy a locked mutex.
    void Lock();
    // Returns how often the calling thread still holds the lock.
    uint64_t Unlock();

    KESTREL_CALLBACK_HANDLE AddCallback(kestrel_genapi::NodeIndex node, KESTREL_NODE handle,
                                        KESTREL_NODE_CHANGED_CALLBACK callback, void* context);

private:
    NodeMapObject() = default;

    std::unique_ptr<kestrel_genapi::NodeMap> map_;
    std::vector<std::shared_ptr<NodeObject>> nodes_;
    std::shared_ptr<ChangeDispatcher> dispatcher_;
    // Guarded by the node-map lock itself.
    uint64_t lockDepth_ = 0;
    std::shared_ptr<NodeMapObject> lockedSelf_;
    std::shared_ptr<LockOwner> lockOwner_ = std::make_shared<LockOwner>();
};

// Whether the calling thread holds the node map's lock, which keeps it alive. Compares the
// address only: safe for a node map that may be gone.
bool IsHeldByThisThread(const NodeMapObject* map) noexcept;

// Registers a node map under an owner that is registered already (the module whose port
// it reads), so that releasing the owner releases the node map and its nodes.
KESTREL_NODE_MAP RegisterNodeMap(const std::shared_ptr<NodeMapObject>& map, const Object* owner);

// Unregisters a node-changed callback wherever it was registered; unknown handles are ignored.
void UnregisterChangedCallback(KESTREL_CALLBACK_HANDLE id);

}  // namespace kestrel::lib
