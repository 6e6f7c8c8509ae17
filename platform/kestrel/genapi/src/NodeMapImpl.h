#pragma once

#include "DataWindows.h"
#include "NodeGuard.h"
#include "kestrel_genapi/NodeMap.h"

extern "C" {
#include "PortDevice.h"
}

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace kestrel_genapi {

struct NodeRecord {
    ArvGcFeatureNode* arv = nullptr;  // owned by the document
    std::string name;
    std::string tag;
    NodeType type = NodeType::Other;
    int64_t pollingTime = -1;
    CachingMode caching = CachingMode::NoCache;
    bool streamable = false;
    bool feature = false;
    bool hasIncrement = false;
    bool isRegister = false;
    std::optional<NodeIndex> enumeration;  // of an entry
    std::vector<NodeIndex> entries;
    std::vector<NodeIndex> categoryFeatures;
    std::vector<NodeIndex> selected;
    std::vector<NodeIndex> selecting;
    std::vector<NodeIndex> links;       // every node this one reads through a p* link
    std::vector<NodeIndex> valueChain;  // the nodes a write passes through
    std::vector<NodeIndex> rangeLinks;  // pMin, pMax, pInc
    std::vector<NodeIndex> dependents;  // nodes that may change when this one does
    // Texts of the description, taken from ArvGc on first use under the lock: they never change.
    struct Texts {
        std::optional<std::string_view> displayName;
        std::optional<std::string_view> description;
        std::optional<std::string_view> toolTip;
        std::optional<std::string_view> unit;
        std::optional<std::string_view> symbolic;
    };
    mutable Texts texts;
    // An entry's value, a constant of the description like the texts; unset while it cannot be read.
    mutable std::optional<int64_t> entryValue;
};

// The calling thread's id, taken once per thread: every call compares it twice, and asking
// the thread library each time costs a call of its own.
inline std::thread::id ThisThread() noexcept
{
    static thread_local const std::thread::id self = std::this_thread::get_id();
    return self;
}

class NodeMap::Impl {
public:
    // windowed is the port itself where the description has chunk or event ports.
    Impl(std::shared_ptr<Port> port, std::shared_ptr<WindowedPort> windowed, const std::string& xml);
    ~Impl();

    // Recursive lock whose outermost release delivers pending changes. Only the holder writes
    // the owner and only it can find its own id there, so no ordering is needed; every call
    // takes this lock, so a fence here would cost. A thread that finds its own id holds the
    // mutex already: nested scopes (every call under NodeMap::Lock) only count.
    void LockMap()
    {
        if (owner.load(std::memory_order_relaxed) == ThisThread()) {
            ++depth;
            return;
        }
        LockOuter();
    }
    void UnlockMap()
    {
        if (owner.load(std::memory_order_relaxed) == ThisThread() && depth > 1) {
            --depth;
            return;
        }
        UnlockOuter();
    }
    class Scope {
    public:
        explicit Scope(Impl& impl) : impl_(impl) { impl_.LockMap(); }
        ~Scope() { impl_.UnlockMap(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Impl& impl_;
    };

    const NodeRecord& At(NodeIndex node) const
    {
        if (node >= nodes.size())
            ThrowNoNode(node);
        return nodes[node];
    }
    [[noreturn]] static void ThrowNoNode(NodeIndex node);
    const NodeRecord& Typed(NodeIndex node, NodeType type) const;
    // Typed, for a call that makes ArvGc evaluate the node.
    const NodeRecord& Live(NodeIndex node, NodeType type);
    AccessStatus Access(NodeIndex node);
    // The access the node's state and mode give, before any lock is applied.
    AccessStatus AccessBeforeLock(NodeIndex node);
    // Whether every chunk or event window the node reads holds data.
    bool WindowsHoldData(NodeIndex node) const;
    // The part of AccessBeforeLock that ArvGc answers, for a node the guard lets through.
    AccessStatus ArvAccess(NodeIndex node);
    // ArvAccess as last evaluated in this hold of the lock, where nothing was written,
    // invalidated or attached since: a read right after its node's access was asked does not
    // make ArvGc evaluate the same registers again.
    AccessStatus RecentArvAccess(NodeIndex node);
    // Ends what RecentArvAccess may answer from.
    void ForgetAccess() { ++accessEpoch; }
    // Throws where ArvGc must not evaluate the node.
    void Guard(NodeIndex node);
    void RequireReadable(NodeIndex node);
    void RequireWritable(NodeIndex node);

    // Runs a write and reports every node it changed. A write the link lost changed nothing
    // that can be told: what reads otherwise now is the link's failure.
    template <class Write>
    void Mutate(NodeIndex node, Write&& write)
    {
        Scope scope(*this);
        const std::vector<NodeIndex> affected = WriteClosure(node);
        EnsureBaselines(affected);
        const uint64_t failuresBefore = linkFailures;
        try {
            write();
        } catch (...) {
            if (linkFailures == failuresBefore)
                Compare(affected);
            throw;
        }
        Compare(affected);
    }

    // Runs a write or a read of the node from its start: where the link failed on the way,
    // whatever ArvGc made of the failed transfer (an unavailable node, a failed read of a
    // limit), the camera did not answer, and that is the reason. `doing` ends "when 'X' was".
    template <class Call>
    auto Answered(NodeIndex node, const char* doing, Call&& call) -> decltype(call())
    {
        const uint64_t failuresBefore = linkFailures;
        try {
            return call();
        } catch (const std::exception&) {
            if (linkFailures == failuresBefore)
                throw;
        }
        // Thrown once the failure's own exception is done with, not from within its handler.
        throw Error(ErrorCode::Io,
                    "The camera did not answer when '" + At(node).name + "' was " + doing + ": " + linkFailure);
    }

    std::vector<NodeIndex> WriteClosure(NodeIndex node);
    std::vector<NodeIndex> Closure(std::vector<NodeIndex> seeds) const;
    std::vector<NodeIndex> RegistersOverlapping(uint64_t address, uint64_t size);
    std::string Fingerprint(NodeIndex node);
    void EnsureBaselines(const std::vector<NodeIndex>& nodes);
    void Compare(const std::vector<NodeIndex>& nodes);

    // Settings-file text of a value, and the write back from it.
    std::string ValueText(NodeIndex node);
    void SetFromText(NodeIndex node, const std::string& text);

    int64_t GetInteger(NodeIndex node);
    void SetInteger(NodeIndex node, int64_t value);
    double GetFloat(NodeIndex node);
    void SetFloat(NodeIndex node, double value);
    std::optional<NodeIndex> CurrentEntry(NodeIndex enumeration);
    void SelectEntry(NodeIndex enumeration, NodeIndex entry);

    // The nodes that read a chunk or event window, with the windows they read.
    void MarkWindowDependents();

    // Counts the transfers that failed for the link to the module, with the latest reason:
    // ArvGc turns a failed read into an unavailable node, which a settings file must not take
    // for the node's access.
    void NoteFailedTransfer();
    uint64_t linkFailures = 0;
    std::string linkFailure;
    bool answered = false;  // a transfer of this hold of the lock succeeded
    uint64_t holds = 0;     // outermost holds of the lock so far

    // Selectors a settings walk switched and has not put back, outermost first, with the entry
    // each had and the one it was last set to. They go back before the first node a hold of the
    // lock evaluates, and at the end of a hold in which the camera answered, never in the middle
    // of a hold: a caller that read the walk's entry there and puts it back itself (a walk of its
    // own) would undo the put-back.
    struct MovedSelector {
        NodeIndex node;
        std::string original;
        std::string current;
    };
    std::vector<MovedSelector> movedSelectors;
    bool walkRunning = false;
    bool puttingBack = false;
    bool PutBackDue() const { return !movedSelectors.empty() && !walkRunning && !puttingBack; }
    // Innermost first; a link failure stops it and leaves the rest for the next try. Returns
    // those the camera refused to take back, which are given up.
    std::vector<MovedSelector> PutBackMovedSelectors() noexcept;
    enum class PutBackResult { Back, Lost, Refused };
    PutBackResult PutBack(const MovedSelector& moved) noexcept;
    // Once per hold: a hold that evaluates nodes reaches the camera anyway, one that does not
    // never waits on a lost camera.
    void PutBackBeforeEvaluating() noexcept
    {
        if (PutBackDue() && putBackHold != holds) {
            putBackHold = holds;
            PutBackMovedSelectors();
        }
    }
    uint64_t putBackHold = 0;

    std::shared_ptr<Port> port;
    std::shared_ptr<WindowedPort> windowed;       // null without chunk or event ports
    std::vector<std::vector<size_t>> windowDeps;  // per node
    NodeGuard guard;
    KgPortDevice* device = nullptr;
    ArvGc* gc = nullptr;
    std::vector<NodeRecord> nodes;
    std::unordered_map<std::string, NodeIndex> byName;
    std::vector<NodeIndex> polled;
    std::vector<int64_t> pollElapsed;
    std::vector<NodeIndex> registers;
    std::vector<std::optional<std::pair<uint64_t, uint64_t>>> staticRange;  // per entry of registers

    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
    ChangeListener listener;
    std::vector<std::optional<std::string>> baseline;
    std::vector<bool> pendingFlag;
    std::vector<NodeIndex> pending;
    std::vector<uint64_t> lastChange;  // per node: the serial of its latest change
    uint64_t changeSerial = 0;
    struct RememberedAccess {
        uint64_t epoch = 0;  // none before the first
        AccessStatus access = AccessStatus::NotAvailable;
    };
    uint64_t accessEpoch = 1;
    std::vector<RememberedAccess> rememberedAccess;  // per node

    // What the calls of this hold of the lock read of a node, for the fingerprint that a watch
    // or a write takes of it in the same hold: the baseline is then the state the caller was
    // given, and the node is not evaluated twice. Only fingerprints recall; calls read afresh.
    enum Slot : uint8_t { kAccessSlot, kValueSlot, kMinSlot, kMaxSlot, kIncSlot, kSlots };
    struct RecentReads {
        uint64_t epoch = 0;
        uint8_t held = 0;
        std::array<uint64_t, kSlots> bits{};
    };
    std::vector<RecentReads> recentReads;  // per node

    template <class T>
    T Record(NodeIndex node, Slot slot, T value)
    {
        static_assert(sizeof(T) <= sizeof(uint64_t) && std::is_trivially_copyable_v<T>);
        RecentReads& r = recentReads[node];
        if (r.epoch != accessEpoch) {
            r.epoch = accessEpoch;
            r.held = 0;
        }
        r.bits[slot] = 0;
        std::memcpy(&r.bits[slot], &value, sizeof value);
        r.held = static_cast<uint8_t>(r.held | 1u << slot);
        return value;
    }
    template <class T, class Get>
    auto Recalled(NodeIndex node, Slot slot, Get get);
    template <class T, class Read>
    T Recall(NodeIndex node, Slot slot, Read&& read)
    {
        const RecentReads& r = recentReads[node];
        if (r.epoch != accessEpoch || (r.held & 1u << slot) == 0)
            return read();
        T value;
        std::memcpy(&value, &r.bits[slot], sizeof value);
        return value;
    }

private:
    void LockOuter();
    void UnlockOuter();
    void BuildNodes();
    void Collect(ArvDomNode* parent, std::optional<NodeIndex> enumeration);
    void BuildLinks();
    void MarkFeatures();
};

}  // namespace kestrel_genapi
