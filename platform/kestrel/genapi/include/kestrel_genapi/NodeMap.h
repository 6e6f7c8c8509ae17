#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel_genapi {

// Byte access to the module whose description the node map interprets. Called with the node
// map's lock held; an exception counts as a failed transfer.
class Port {
public:
    virtual ~Port() = default;
    virtual bool Read(uint64_t address, void* data, size_t size) = 0;
    virtual bool Write(uint64_t address, const void* data, size_t size) = 0;
    // Asked right after a Read or Write of the calling thread failed: why, where the link to
    // the module failed (time-out, I/O error, the module gone); empty where the module refused
    // the access. A settings store or load ends on a link failure rather than leave values out.
    virtual std::string LinkFailure() { return {}; }
};

enum class ErrorCode {
    InvalidArgument,
    WrongType,
    AccessDenied,
    OutOfRange,
    Io,
    NotImplemented,
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
    ErrorCode Code() const { return code_; }

private:
    ErrorCode code_;
};

// Numbering of the SDK; Other covers Port and every kind the SDK has no class for.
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
    Other = 9,
};

enum class AccessStatus : int32_t { NotImplemented = 0, NotAvailable = 1, WriteOnly = 2, ReadOnly = 3, ReadWrite = 4 };
enum class Visibility : int32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum class CachingMode : int32_t { NoCache = 0, WriteThrough = 1, WriteAround = 2 };
enum class Representation : int32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPv4Address = 5,
    MacAddress = 6,
};
enum class DisplayNotation : int32_t { Automatic = 0, Fixed = 1, Scientific = 2 };
// 1: the node states an increment; 0: it does not (a float then has none at all).
enum class IncrementType : int32_t { None = 0, Fixed = 1 };

inline bool IsReadable(AccessStatus a)
{
    return a == AccessStatus::ReadOnly || a == AccessStatus::ReadWrite;
}
inline bool IsWritable(AccessStatus a)
{
    return a == AccessStatus::WriteOnly || a == AccessStatus::ReadWrite;
}

using NodeIndex = uint32_t;

struct LoadFailure {
    size_t line = 0;
    std::string feature;
    std::string reason;
};

struct LoadReport {
    std::vector<LoadFailure> failures;
    // The model the file was stored from and this camera's; either is empty when unknown.
    std::string storedModel;
    std::string cameraModel;
    bool OtherModel() const { return !storedModel.empty() && storedModel != cameraModel; }
};

// Node map of one module: a GenICam description interpreted by ArvGc over a Port.
//
// Every operation that reaches ArvGc takes the node map's recursive lock. Nodes are addressed
// by index, in document order, fixed for the node map's lifetime; a duplicated name finds its
// first node. Enumeration entries are nodes of their own, named "EnumEntry_<Enumeration>_<Entry>".
// Destroy a node map only when no other thread uses it.
//
// Change listener: after a write, a poll or an invalidation, the nodes whose access, value or
// range changed are reported once the outermost lock of the changing thread is released, on
// that thread, with no lock of the node map held. A node's state is known from the first write
// or poll that touches it, or from Watch: a node whose changes matter (one with a registered
// callback) is watched so that a change by the device is reported from then on. Each report
// carries the change serial of the node's latest change: one who started to follow the node when
// ChangeSerial was at that value or later has seen the changed state already.
class NodeMap {
public:
    struct Change {
        NodeIndex node;
        uint64_t serial;
    };
    using ChangeListener = std::function<void(const std::vector<Change>& changed)>;

    // The description is plain XML or a zip archive holding one ".xml" file.
    // Throws Error(InvalidArgument) for a description that cannot be read.
    static std::unique_ptr<NodeMap> Create(std::shared_ptr<Port> port, std::string_view description);
    ~NodeMap();
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    void Lock();
    // Throws Error(InvalidArgument) when the calling thread does not hold the lock.
    void Unlock();
    // A delivery already running on another thread may still reach the previous listener.
    void SetChangeListener(ChangeListener listener);
    // Takes the node's current state as the reference for its change reports: what this hold of
    // the lock last read of it where it read it, so that a caller who reads and then watches
    // under one hold follows from the state it was given; the device for the rest.
    void Watch(NodeIndex node);
    // Counts the changes found so far; read it under the lock to tie it to a state.
    uint64_t ChangeSerial() const;

    size_t NodeCount() const;
    std::optional<NodeIndex> Find(std::string_view name) const;

    // Generic properties. The texts are constants of the description: a view stays valid
    // as long as the node map.
    std::string Name(NodeIndex node) const;
    std::string DisplayName(NodeIndex node) const;
    std::string Description(NodeIndex node) const;
    std::string ToolTip(NodeIndex node) const;
    std::string_view NameView(NodeIndex node) const;
    std::string_view DisplayNameView(NodeIndex node) const;
    std::string_view DescriptionView(NodeIndex node) const;
    std::string_view ToolTipView(NodeIndex node) const;
    NodeType Type(NodeIndex node) const;
    AccessStatus Access(NodeIndex node);
    Visibility GetVisibility(NodeIndex node);
    CachingMode Caching(NodeIndex node) const;
    int64_t PollingTime(NodeIndex node) const;  // -1 when the node is not polled
    bool IsFeature(NodeIndex node) const;
    bool IsStreamable(NodeIndex node) const;
    // Node lists are fixed at load: a reference stays valid as long as the node map.
    const std::vector<NodeIndex>& SelectingNodes(NodeIndex node) const;
    const std::vector<NodeIndex>& SelectedNodes(NodeIndex node) const;

    // Integer nodes.
    int64_t IntegerMin(NodeIndex node);
    int64_t IntegerMax(NodeIndex node);
    int64_t IntegerInc(NodeIndex node);
    int64_t GetInteger(NodeIndex node);
    void SetInteger(NodeIndex node, int64_t value);

    // Float nodes.
    double FloatMin(NodeIndex node);
    double FloatMax(NodeIndex node);
    double FloatInc(NodeIndex node);  // 0 when the node states no increment
    DisplayNotation GetDisplayNotation(NodeIndex node);
    int64_t DisplayPrecision(NodeIndex node);
    double GetFloat(NodeIndex node);
    void SetFloat(NodeIndex node, double value);

    // Integer and float nodes.
    IncrementType GetIncrementType(NodeIndex node) const;
    std::string Unit(NodeIndex node);
    std::string_view UnitView(NodeIndex node);
    Representation GetRepresentation(NodeIndex node);

    bool GetBoolean(NodeIndex node);
    void SetBoolean(NodeIndex node, bool value);

    int64_t StringMaxLength(NodeIndex node);
    std::string GetString(NodeIndex node);
    void SetString(NodeIndex node, const std::string& value);

    void Execute(NodeIndex node);
    bool IsDone(NodeIndex node);

    uint64_t RegisterAddress(NodeIndex node);
    uint64_t RegisterLength(NodeIndex node);
    // Reads or writes the first size bytes of the register; size may not exceed its length.
    void ReadRegister(NodeIndex node, void* data, size_t size);
    void WriteRegister(NodeIndex node, const void* data, size_t size);

    const std::vector<NodeIndex>& CategoryFeatures(NodeIndex node) const;

    // Entries in document order.
    const std::vector<NodeIndex>& Entries(NodeIndex enumeration) const;
    std::optional<NodeIndex> CurrentEntry(NodeIndex enumeration);
    void SetCurrentEntry(NodeIndex enumeration, NodeIndex entry);
    void SetEntryByValue(NodeIndex enumeration, int64_t value);
    void SetEntryBySymbolic(NodeIndex enumeration, std::string_view symbolic);
    int64_t EntryValue(NodeIndex entry);
    std::string EntrySymbolic(NodeIndex entry) const;  // the entry's Name
    std::string_view EntrySymbolicView(NodeIndex entry) const;

    // Re-reads the nodes whose polling time has elapsed since they were last polled.
    void Poll(int64_t elapsedMs);
    // Something other than this node map changed the node or the memory range.
    void InvalidateNode(NodeIndex node);
    void InvalidateMemory(uint64_t address, uint64_t size);

    // Chunk and event values. The chunk ids the description reads values from; the chunks
    // of the current buffer (id and bytes), which replace those attached before (a chunk
    // missing now makes its nodes unavailable); the latest event of an id, which stays
    // attached until the next one of that id.
    std::vector<uint64_t> ChunkIds() const;
    void AttachChunks(const std::vector<std::pair<uint64_t, std::string>>& chunks);
    void AttachEvent(uint64_t id, const std::string& data);

    // ".cset" settings of every streamable feature that can be read and written. A transfer
    // that fails for the link (Port::LinkFailure) ends the store (Error, Io); StoreToFile then
    // leaves the file as it was, as it does when the file cannot be written whole. A selector
    // the walk switched and could not switch back is named in the failure with the entry it is
    // on, and put back before a later call evaluates a node, or at the end of a call in which
    // the module answered again.
    void Store(std::ostream& out);
    void StoreToFile(const std::string& path);
    // A file without its header or closing line is refused whole (Error, InvalidArgument);
    // otherwise every line it can is applied and what could not be set is returned, unless the
    // link fails on the way (Error, Io). source names the file in the refusals.
    LoadReport Load(std::istream& in, const std::string& source = "The settings");
    // A file larger than kMaxSettingsFileBytes is refused unread (Error, InvalidArgument).
    LoadReport LoadFromFile(const std::string& path);
    // Far above what Store writes for any camera.
    static constexpr uint64_t kMaxSettingsFileBytes = uint64_t(64) << 20;

    class Impl;

private:
    explicit NodeMap(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// RAII form of NodeMap::Lock for callers that need several calls to be consistent.
class NodeMapGuard {
public:
    explicit NodeMapGuard(NodeMap& map) : map_(map) { map_.Lock(); }
    ~NodeMapGuard() { map_.Unlock(); }
    NodeMapGuard(const NodeMapGuard&) = delete;
    NodeMapGuard& operator=(const NodeMapGuard&) = delete;

private:
    NodeMap& map_;
};

// Aravis reports through g_log; these messages go to the sink instead of the terminal.
// The sink may be called on any thread that uses a node map.
using LogSink = std::function<void(int glibLevel, const std::string& message)>;
void SetLogSink(LogSink sink);

}  // namespace kestrel_genapi
