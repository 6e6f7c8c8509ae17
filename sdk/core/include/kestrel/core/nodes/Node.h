// One GenICam feature of a node map, and the node-changed notifications of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/CCallbackManager.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {
class NodeMap;
}

namespace kestrel::core::nodes {

// The SDK's numbers, one to one.
enum class NodeType : int32_t {
    Integer = 0,
    Boolean = 1,
    Command = 2,
    Float = 3,
    String = 4,
    Register = 5,
    Category = 6,
    Enumeration = 7,
    EnumerationEntry = 8,
};
enum class NodeAccessStatus : int32_t {
    NotImplemented = 0,
    NotAvailable = 1,
    WriteOnly = 2,
    ReadOnly = 3,
    ReadWrite = 4
};
enum class NodeVisibility : int32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum class NodeCachingMode : int32_t { NoCache = 0, WriteThrough = 1, WriteAround = 2 };
enum class NodeRepresentation : int32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPv4Address = 5,
    MACAddress = 6,
};
enum class NodeDisplayNotation : int32_t { Automatic = 0, Fixed = 1, Scientific = 2 };

class Node : public std::enable_shared_from_this<Node> {
public:
    // Called on a thread of the SDK with no lock of the binding held; hand work over to the
    // thread that owns the receiver.
    using ChangedCallback = std::function<void(const std::shared_ptr<Node>&)>;

    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::string Name() const;
    std::string DisplayName() const;
    std::string Description() const;
    std::string ToolTip() const;
    // Other values than 0 to 8 pass unchanged.
    NodeType Type() const;
    NodeAccessStatus AccessStatus() const;
    NodeVisibility Visibility() const;
    NodeCachingMode CachingMode() const;
    int64_t PollingTime() const;
    bool IsFeature() const;
    bool IsStreamable() const;

    // The node map's own node objects. InternalErrorException "Pointer has expired!" once
    // the node map is gone.
    std::vector<std::shared_ptr<Node>> SelectingNodes() const;
    std::vector<std::shared_ptr<Node>> SelectedNodes() const;
    std::shared_ptr<NodeMap> ParentNodeMap() const;

    // The registration keeps the node alive until it is unregistered.
    KESTREL_CALLBACK_HANDLE RegisterChangedCallback(const ChangedCallback& callback);
    void UnregisterChangedCallback(KESTREL_CALLBACK_HANDLE handle);

    KESTREL_NODE NodeHandle() const { return handle_; }

protected:
    Node(KESTREL_NODE handle, std::weak_ptr<NodeMap> parent);

    // The node map's objects for the handles a count and an element query report.
    template <class Count, class Element>
    std::vector<std::shared_ptr<Node>> Resolve(Count&& count, Element&& element) const;
    std::shared_ptr<Node> Resolve(KESTREL_NODE node) const;

private:
    struct ChangedRecord {
        std::shared_ptr<Node> node;
        ChangedCallback callback;
    };
    static void ChangedTrampoline(KESTREL_NODE node, void* context) noexcept;

    KESTREL_NODE handle_;
    std::weak_ptr<NodeMap> parent_;
    std::unique_ptr<CCallbackManager<ChangedRecord>> callbacks_;
};

}  // namespace kestrel::core::nodes
