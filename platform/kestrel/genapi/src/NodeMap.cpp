/*
 * Answers the public calls of a node map by reading and writing ArvGc nodes. A call that reaches
 * ArvGc or changing state first opens a Scope on the shared Impl; the typical path then checks the
 * node's type, lets the guard refuse it, looks at its access and only then evaluates it. The guard
 * has to come before the evaluation, because it is what keeps ArvGc away from links and lengths it
 * cannot handle. Checked runs the ArvGc calls that can fail, the main getters pass what they read
 * through Record, and writes run inside Mutate.
 */
#include "GcCalls.h"
#include "NodeMapImpl.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kestrel_genapi {

namespace {

constexpr const char* kWritten = "to be written";
constexpr const char* kRead = "read";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Node access helpers

void NodeMap::Impl::ThrowNoNode(NodeIndex node)
{
    throw Error(ErrorCode::InvalidArgument, "No node with index " + std::to_string(node));
}

// Callers rely on this before they cast arv with macros such as ARV_GC_INTEGER: a node of another
// type throws here and never reaches the cast.
const NodeRecord& NodeMap::Impl::Typed(NodeIndex node, NodeType type) const
{
    const NodeRecord& n = At(node);
    if (n.type != type)
        throw Error(ErrorCode::WrongType,
                    "Node '" + n.name + "' is of type " + TypeName(n.type) + ", not " + TypeName(type));
    return n;
}

// True when no window the node depends on is empty. A map without windows, or an index beyond
// windowDeps, depends on none and passes; one empty window among several is enough to fail.
bool NodeMap::Impl::WindowsHoldData(NodeIndex node) const
{
    if (windowed && node < windowDeps.size()) {
        for (size_t w : windowDeps[node]) {
            if (!windowed->windows[w].data)
                return false;
        }
    }
    return true;
}

// The access before any lock is considered. At is called for its index check alone. The windows
// are tested first, so an empty one settles the answer before the guard evaluates registers. A
// refusal by the guard becomes NotAvailable and its reason is dropped.
AccessStatus NodeMap::Impl::AccessBeforeLock(NodeIndex node)
{
    At(node);
    PutBackBeforeEvaluating();
    if (!WindowsHoldData(node) || !guard.Check(node).empty())
        return AccessStatus::NotAvailable;
    return ArvAccess(node);
}

namespace {

// A failed question ends the matter: an error reads as NotAvailable, even from the first test, so
// NotImplemented is reported only when ArvGc answered that without error. Categories and entries
// hold nothing to write and are ReadOnly once available. Call this only after the guard has passed
// the node.
AccessStatus EvaluateArvAccess(const NodeRecord& n)
{
    GError* error = nullptr;
    const gboolean implemented = arv_gc_feature_node_is_implemented(n.arv, &error);
    if (error != nullptr) {
        g_clear_error(&error);
        return AccessStatus::NotAvailable;
    }
    if (!implemented)
        return AccessStatus::NotImplemented;
    const gboolean available = arv_gc_feature_node_is_available(n.arv, &error);
    if (error != nullptr || !available) {
        g_clear_error(&error);
        return AccessStatus::NotAvailable;
    }
    if (n.type == NodeType::Category || n.type == NodeType::EnumerationEntry)
        return AccessStatus::ReadOnly;
    switch (arv_gc_feature_node_get_actual_access_mode(n.arv)) {
        case ARV_GC_ACCESS_MODE_RO:
            return AccessStatus::ReadOnly;
        case ARV_GC_ACCESS_MODE_WO:
            return AccessStatus::WriteOnly;
        default:
            return AccessStatus::ReadWrite;
    }
}

}  // namespace

AccessStatus NodeMap::Impl::ArvAccess(NodeIndex node)
{
    const AccessStatus access = EvaluateArvAccess(At(node));
    rememberedAccess[node] = {accessEpoch, access};
    return access;
}

// Reuses the stored answer while accessEpoch is the one it was stored under, and otherwise
// evaluates anew. It asks neither the guard nor the windows, so the caller must have done both.
AccessStatus NodeMap::Impl::RecentArvAccess(NodeIndex node)
{
    const RememberedAccess& remembered = rememberedAccess[node];
    return remembered.epoch == accessEpoch ? remembered.access : ArvAccess(node);
}

// The lock is evaluated only for a node that is otherwise writable, since it can change nothing
// for the rest. It takes the writing half away: ReadWrite becomes ReadOnly, and WriteOnly, having
// nothing left, becomes NotAvailable.
AccessStatus NodeMap::Impl::Access(NodeIndex node)
{
    const AccessStatus open = AccessBeforeLock(node);
    const NodeType type = nodes[node].type;
    if (!IsWritable(open) || type == NodeType::Category || type == NodeType::EnumerationEntry)
        return Record(node, kAccessSlot, open);
    GError* error = nullptr;
    const gboolean locked = arv_gc_feature_node_is_locked(nodes[node].arv, &error);
    // A lock that cannot be evaluated keeps the node from being written.
    const bool lockedOrUnknown = error != nullptr || locked;
    g_clear_error(&error);
    if (!lockedOrUnknown)
        return Record(node, kAccessSlot, open);
    return Record(node, kAccessSlot,
                  open == AccessStatus::WriteOnly ? AccessStatus::NotAvailable : AccessStatus::ReadOnly);
}

// The type is checked before the guard runs, so a call on the wrong kind of node fails without
// evaluating a register. Unlike RequireReadable this asks nothing about access.
const NodeRecord& NodeMap::Impl::Live(NodeIndex node, NodeType type)
{
    const NodeRecord& n = Typed(node, type);
    Guard(node);
    return n;
}

// Throws with the guard's reason in the text. PutBackBeforeEvaluating has to come first, because
// the guard's check evaluates registers itself.
void NodeMap::Impl::Guard(NodeIndex node)
{
    PutBackBeforeEvaluating();
    const std::string reason = guard.Check(node);
    if (!reason.empty())
        throw Error(ErrorCode::AccessDenied, "Node '" + At(node).name + "' cannot be used: " + reason);
}

// A lock only takes writing away, so reading needs no look at it.
void NodeMap::Impl::RequireReadable(NodeIndex node)
{
    Guard(node);
    // The guard has just let the node through; asking it again would evaluate its registers twice.
    if (!WindowsHoldData(node) || !IsReadable(RecentArvAccess(node)))
        throw Error(ErrorCode::AccessDenied, "Node '" + nodes[node].name + "' is not readable");
}

// Access asks the guard again, yet the explicit call is needed: Access turns a refusal into
// NotAvailable, and the caller would be told "not writable" instead of the reason.
void NodeMap::Impl::RequireWritable(NodeIndex node)
{
    Guard(node);
    if (!IsWritable(Access(node)))
        throw Error(ErrorCode::AccessDenied, "Node '" + nodes[node].name + "' is not writable");
}

int64_t NodeMap::Impl::GetInteger(NodeIndex node)
{
    const NodeRecord& n = Typed(node, NodeType::Integer);
    RequireReadable(node);
    return Record(node, kValueSlot,
                  Checked([&](GError** e) { return arv_gc_integer_get_value(ARV_GC_INTEGER(n.arv), e); }));
}

// The limits are read and tested before Mutate begins, so a rejected value writes nothing. They
// are asked of ArvGc on each call, because a limit may depend on other nodes.
void NodeMap::Impl::SetInteger(NodeIndex node, int64_t value)
{
    const NodeRecord& n = Typed(node, NodeType::Integer);
    RequireWritable(node);
    ArvGcInteger* i = ARV_GC_INTEGER(n.arv);
    int64_t min = 0;
    int64_t max = 0;
    int64_t inc = 1;
    {
        min = Checked([&](GError** e) { return arv_gc_integer_get_min(i, e); });
        max = Checked([&](GError** e) { return arv_gc_integer_get_max(i, e); });
        inc = Checked([&](GError** e) { return arv_gc_integer_get_inc(i, e); });
    }
    if (value < min || value > max)
        throw Error(ErrorCode::OutOfRange, "Value " + std::to_string(value) + " of '" + n.name + "' is outside [" +
                                               std::to_string(min) + ", " + std::to_string(max) + "]");
    // Steps count from min, not from zero: with min 16 and increment 8, 40 passes (24 % 8 = 0) and
    // 42 fails (26 % 8 = 2). The subtraction is unsigned because value minus min can exceed
    // int64_t when min is very negative; value >= min is known here, so the result is exact. An
    // increment of 1 or less restricts nothing, which also avoids dividing by zero.
    if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
        throw Error(ErrorCode::OutOfRange, "Value " + std::to_string(value) + " of '" + n.name +
                                               "' is not a multiple of its increment " + std::to_string(inc));
    Mutate(node, [&] { Checked([&](GError** e) { arv_gc_integer_set_value(i, value, e); }); });
}

double NodeMap::Impl::GetFloat(NodeIndex node)
{
    const NodeRecord& n = Typed(node, NodeType::Float);
    RequireReadable(node);
    return Record(node, kValueSlot,
                  Checked([&](GError** e) { return arv_gc_float_get_value(ARV_GC_FLOAT(n.arv), e); }));
}

void NodeMap::Impl::SetFloat(NodeIndex node, double value)
{
    const NodeRecord& n = Typed(node, NodeType::Float);
    RequireWritable(node);
    ArvGcFloat* x = ARV_GC_FLOAT(n.arv);
    double min = 0;
    double max = 0;
    {
        min = Checked([&](GError** e) { return arv_gc_float_get_min(x, e); });
        max = Checked([&](GError** e) { return arv_gc_float_get_max(x, e); });
    }
    // Written as a negation so that NaN fails: each of these comparisons is false for NaN, whereas
    // testing value < min || value > max would let it through. Infinity fails too unless a limit
    // is itself infinite.
    if (!(value >= min && value <= max))
        throw Error(ErrorCode::OutOfRange, "Value " + DoubleText(value) + " of '" + n.name + "' is outside [" +
                                               DoubleText(min) + ", " + DoubleText(max) + "]");
    Mutate(node, [&] { Checked([&](GError** e) { arv_gc_float_set_value(x, value, e); }); });
}

// Reads the enumeration's integer and looks for the entry that has it. With duplicate values the
// first entry in the list wins. nullopt means the read succeeded but no entry matched; a failed
// read throws instead.
std::optional<NodeIndex> NodeMap::Impl::CurrentEntry(NodeIndex enumeration)
{
    const NodeRecord& n = Typed(enumeration, NodeType::Enumeration);
    RequireReadable(enumeration);
    int64_t value = 0;
    {
        value =
            Record(enumeration, kValueSlot,
                   Checked([&](GError** e) { return arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(n.arv), e); }));
    }
    for (NodeIndex e : n.entries) {
        const NodeRecord& entry = nodes[e];
        // An entry's value is kept in its record after the first success, so later calls need not
        // evaluate the entry. A failed evaluation stores nothing: the entry is passed over this
        // time and tried again on the next call.
        if (!entry.entryValue) {
            GError* error = nullptr;
            const gint64 v = arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(entry.arv), &error);
            if (error == nullptr)
                entry.entryValue = v;
            g_clear_error(&error);
        }
        if (entry.entryValue && *entry.entryValue == value)
            return e;
    }
    return std::nullopt;
}

// An available entry reports ReadOnly, so IsReadable is the right test for it even though it is
// about to be selected. The entry's value is fetched before Mutate begins, so a failure there
// leaves the enumeration untouched. An entry of another enumeration is rejected first, before
// anything is evaluated.
void NodeMap::Impl::SelectEntry(NodeIndex enumeration, NodeIndex entry)
{
    const NodeRecord& n = Typed(enumeration, NodeType::Enumeration);
    const NodeRecord& e = Typed(entry, NodeType::EnumerationEntry);
    if (e.enumeration != enumeration)
        throw Error(ErrorCode::InvalidArgument, "'" + e.name + "' is not an entry of '" + n.name + "'");
    RequireWritable(enumeration);
    if (!IsReadable(Access(entry)))
        throw Error(ErrorCode::AccessDenied, "Entry '" + e.name + "' is not available");
    ArvGcEnumEntry* entryArv = ARV_GC_ENUM_ENTRY(e.arv);
    const int64_t value = Checked([&](GError** error) { return arv_gc_enum_entry_get_value(entryArv, error); });
    Mutate(enumeration, [&] {
        Checked([&](GError** e) { arv_gc_enumeration_set_int_value(ARV_GC_ENUMERATION(n.arv), value, e); });
    });
}

// GetBoolean and GetString are built on this. Booleans come out as 1 and 0 and enumerations as the
// name of the current entry, the same forms that SetFromText takes. Node types without a value
// throw WrongType.
std::string NodeMap::Impl::ValueText(NodeIndex node)
{
    const NodeRecord& n = At(node);
    switch (n.type) {
        case NodeType::Integer:
            return std::to_string(GetInteger(node));
        case NodeType::Float:
            return DoubleText(GetFloat(node));
        case NodeType::Boolean: {
            RequireReadable(node);
            const gboolean value =
                Record(node, kValueSlot,
                       Checked([&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n.arv), e); }));
            return value ? "1" : "0";
        }
        case NodeType::String: {
            RequireReadable(node);
            ArvGcString* string = ARV_GC_STRING(n.arv);
            // Bounds the text taken from ArvGc. A negative limit counts as 0, since the cast to
            // size_t would otherwise turn it into a huge bound.
            const int64_t limit = Checked([&](GError** e) { return arv_gc_string_get_max_length(string, e); });
            const char* text = Checked([&](GError** e) { return arv_gc_string_get_value(string, e); });
            return BoundedText(text, static_cast<size_t>(std::max<int64_t>(limit, 0)));
        }
        case NodeType::Enumeration: {
            const auto entry = CurrentEntry(node);
            if (!entry)
                throw Error(ErrorCode::OutOfRange, "'" + n.name + "' holds a value that no entry has");
            return Text(arv_gc_feature_node_get_name(nodes[*entry].arv));
        }
        default:
            throw Error(ErrorCode::WrongType, "Node '" + n.name + "' has no value text");
    }
}

void NodeMap::Impl::SetFromText(NodeIndex node, const std::string& text)
{
    const NodeRecord& n = At(node);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto bad = [&] {
        return Error(ErrorCode::InvalidArgument,
                     "'" + text + "' is no value of " + TypeName(n.type) + " node '" + n.name + "'");
    };
    switch (n.type) {
        case NodeType::Integer: {
            int64_t value = 0;
            // from_chars takes decimal digits with an optional minus and skips no spaces. The test
            // against last rejects leftovers: "0x10" stops after the 0 and "12 " before the space,
            // so both throw. A number beyond int64_t also ends as InvalidArgument here, not as
            // OutOfRange.
            const auto r = std::from_chars(first, last, value);
            if (r.ec != std::errc() || r.ptr != last)
                throw bad();
            SetInteger(node, value);
            return;
        }
        case NodeType::Float: {
            double value = 0;
            // Unlike the integer form this accepts "inf" and "nan", which are left to the range
            // test in SetFloat.
            const auto r = std::from_chars(first, last, value);
            if (r.ec != std::errc() || r.ptr != last)
                throw bad();
            SetFloat(node, value);
            return;
        }
        case NodeType::Boolean:
            if (text != "0" && text != "1")
                throw bad();
            Typed(node, NodeType::Boolean);
            RequireWritable(node);
            Mutate(node, [&] {
                Checked([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(n.arv), text == "1", e); });
            });
            return;
        // c_str() ends at the first NUL and no length is tested here; SetString checks both before
        // it calls.
        case NodeType::String:
            RequireWritable(node);
            Mutate(node, [&] {
                Checked([&](GError** e) { arv_gc_string_set_value(ARV_GC_STRING(n.arv), text.c_str(), e); });
            });
            return;
        case NodeType::Enumeration:
            // Compares with the entry's name exactly, case included. Of two entries with equal
            // names the first is taken.
            for (NodeIndex e : n.entries) {
                if (Text(arv_gc_feature_node_get_name(nodes[e].arv)) == text) {
                    SelectEntry(node, e);
                    return;
                }
            }
            throw Error(ErrorCode::InvalidArgument, "'" + n.name + "' has no entry '" + text + "'");
        default:
            throw Error(ErrorCode::WrongType, "Node '" + n.name + "' cannot be set from text");
    }
}

// ---------------------------------------------------------------------------------------------
// Public interface

std::vector<uint64_t> NodeMap::ChunkIds() const
{
    // Lists chunk windows in their stored order and skips event windows, which AttachEvent fills.
    // No Scope is needed, since attaching replaces a window's data but not its id.
    std::vector<uint64_t> ids;
    if (impl_->windowed) {
        for (const DataWindow& window : impl_->windowed->windows) {
            if (!window.event)
                ids.push_back(window.id);
        }
    }
    return ids;
}

void NodeMap::AttachChunks(const std::vector<std::pair<uint64_t, std::string>>& chunks)
{
    Impl::Scope scope(*impl_);
    impl_->ForgetAccess();
    if (!impl_->windowed)
        return;
    // Chunk windows are emptied before they are filled, so a chunk absent from this list leaves
    // its nodes NotAvailable instead of showing the data attached before. With windows for ids 1
    // and 2 and a list that holds only 1, window 2 ends empty. If an id occurs twice in the list,
    // the first one counts. Event windows keep their data.
    for (DataWindow& window : impl_->windowed->windows) {
        if (window.event)
            continue;
        window.data.reset();
        for (const auto& [id, data] : chunks) {
            if (id == window.id) {
                window.data = data;
                break;
            }
        }
    }
}

void NodeMap::AttachEvent(uint64_t id, const std::string& data)
{
    Impl::Scope scope(*impl_);
    impl_->ForgetAccess();
    if (!impl_->windowed)
        return;
    // Only windows of this event change; other events keep what was attached before. There is no
    // break, so several windows with the same id each receive the data. An id without a window is
    // ignored.
    for (DataWindow& window : impl_->windowed->windows) {
        if (window.event && window.id == id)
            window.data = data;
    }
}

NodeMap::NodeMap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NodeMap::~NodeMap() = default;

void NodeMap::Lock()
{
    impl_->LockMap();
}

void NodeMap::Unlock()
{
    impl_->UnlockMap();
}

void NodeMap::SetChangeListener(ChangeListener listener)
{
    Impl::Scope scope(*impl_);
    impl_->listener = std::move(listener);
}

void NodeMap::Watch(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Checks the index before baseline is touched. Watching a node again replaces its baseline
    // with the present fingerprint.
    impl_->At(node);
    impl_->baseline[node] = impl_->Fingerprint(node);
}

uint64_t NodeMap::ChangeSerial() const
{
    Impl::Scope scope(*impl_);
    return impl_->changeSerial;
}

size_t NodeMap::NodeCount() const
{
    return impl_->nodes.size();
}

std::optional<NodeIndex> NodeMap::Find(std::string_view name) const
{
    const auto it = impl_->byName.find(std::string(name));
    if (it == impl_->byName.end())
        return std::nullopt;
    return it->second;
}

std::string NodeMap::Name(NodeIndex node) const
{
    return std::string(NameView(node));
}

std::string NodeMap::DisplayName(NodeIndex node) const
{
    return std::string(DisplayNameView(node));
}

std::string NodeMap::Description(NodeIndex node) const
{
    return std::string(DescriptionView(node));
}

std::string NodeMap::ToolTip(NodeIndex node) const
{
    return std::string(ToolTipView(node));
}

namespace {

// A text of the description, read once; the caller holds the lock.
template <class Read>
std::string_view Once(std::optional<std::string_view>& text, Read&& read)
{
    // The optional is tested, not the view, so an empty text also counts as read and is not
    // fetched again. The view owns nothing and must not outlive the string it points into.
    if (!text)
        text = read();
    return *text;
}

}  // namespace

std::string_view NodeMap::NameView(NodeIndex node) const
{
    return impl_->At(node).name;
}

// Falls back to the node's name when the description gives no display name or an empty one, and
// keeps whichever was chosen.
std::string_view NodeMap::DisplayNameView(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    return Once(n.texts.displayName, [&] {
        const char* display = arv_gc_feature_node_get_display_name(n.arv);
        return display && *display ? std::string_view(display) : TextView(arv_gc_feature_node_get_name(n.arv));
    });
}

std::string_view NodeMap::DescriptionView(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    return Once(n.texts.description, [&] { return TextView(arv_gc_feature_node_get_description(n.arv)); });
}

std::string_view NodeMap::ToolTipView(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    return Once(n.texts.toolTip, [&] { return TextView(arv_gc_feature_node_get_tooltip(n.arv)); });
}

NodeType NodeMap::Type(NodeIndex node) const
{
    return impl_->At(node).type;
}

AccessStatus NodeMap::Access(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->Access(node);
}

Visibility NodeMap::GetVisibility(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Beginner doubles as the answer for a visibility that is none of the three named here, an
    // undefined one included.
    switch (arv_gc_feature_node_get_visibility(impl_->At(node).arv)) {
        case ARV_GC_VISIBILITY_INVISIBLE:
            return Visibility::Invisible;
        case ARV_GC_VISIBILITY_GURU:
            return Visibility::Guru;
        case ARV_GC_VISIBILITY_EXPERT:
            return Visibility::Expert;
        default:
            return Visibility::Beginner;
    }
}

CachingMode NodeMap::Caching(NodeIndex node) const
{
    return impl_->At(node).caching;
}

int64_t NodeMap::PollingTime(NodeIndex node) const
{
    return impl_->At(node).pollingTime;
}

bool NodeMap::IsFeature(NodeIndex node) const
{
    return impl_->At(node).feature;
}

bool NodeMap::IsStreamable(NodeIndex node) const
{
    return impl_->At(node).streamable;
}

const std::vector<NodeIndex>& NodeMap::SelectingNodes(NodeIndex node) const
{
    return impl_->At(node).selecting;
}

const std::vector<NodeIndex>& NodeMap::SelectedNodes(NodeIndex node) const
{
    return impl_->At(node).selected;
}

int64_t NodeMap::IntegerMin(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Live runs inside Answered, so a wrong type or a refusal passes through it just as a failed
    // read does. Readability is not required: a limit can be known while the value itself cannot
    // be read, as with a write-only node. Each limit is recorded in its own slot, apart from the
    // value.
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kMinSlot, Checked([&](GError** e) {
                                 return arv_gc_integer_get_min(ARV_GC_INTEGER(impl_->Live(node, NodeType::Integer).arv),
                                                               e);
                             }));
    });
}

int64_t NodeMap::IntegerMax(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kMaxSlot, Checked([&](GError** e) {
                                 return arv_gc_integer_get_max(ARV_GC_INTEGER(impl_->Live(node, NodeType::Integer).arv),
                                                               e);
                             }));
    });
}

int64_t NodeMap::IntegerInc(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kIncSlot, Checked([&](GError** e) {
                                 return arv_gc_integer_get_inc(ARV_GC_INTEGER(impl_->Live(node, NodeType::Integer).arv),
                                                               e);
                             }));
    });
}

int64_t NodeMap::GetInteger(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->GetInteger(node);
}

void NodeMap::SetInteger(NodeIndex node, int64_t value)
{
    Impl::Scope scope(*impl_);
    impl_->Answered(node, kWritten, [&] { impl_->SetInteger(node, value); });
}

double NodeMap::FloatMin(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kMinSlot, Checked([&](GError** e) {
                                 return arv_gc_float_get_min(ARV_GC_FLOAT(impl_->Live(node, NodeType::Float).arv), e);
                             }));
    });
}

double NodeMap::FloatMax(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kMaxSlot, Checked([&](GError** e) {
                                 return arv_gc_float_get_max(ARV_GC_FLOAT(impl_->Live(node, NodeType::Float).arv), e);
                             }));
    });
}

double NodeMap::FloatInc(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Called outside Answered because the record is needed first to see whether there is an
    // increment at all. A result of 0.0 tells the caller that there is none.
    const NodeRecord& n = impl_->Live(node, NodeType::Float);
    // ArvGc answers the smallest positive double for a float without increment.
    if (!n.hasIncrement)
        return 0.0;
    return impl_->Answered(node, kRead, [&] {
        return impl_->Record(node, Impl::kIncSlot,
                             Checked([&](GError** e) { return arv_gc_float_get_inc(ARV_GC_FLOAT(n.arv), e); }));
    });
}

DisplayNotation NodeMap::GetDisplayNotation(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const int notation = arv_gc_float_get_display_notation(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv));
    // An answer outside the range is moved to the nearest valid one before the cast: -1 becomes 0,
    // 7 becomes 2.
    return static_cast<DisplayNotation>(std::clamp(notation, 0, 2));
}

int64_t NodeMap::DisplayPrecision(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return arv_gc_float_get_display_precision(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv));
}

double NodeMap::GetFloat(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return impl_->GetFloat(node);
}

void NodeMap::SetFloat(NodeIndex node, double value)
{
    Impl::Scope scope(*impl_);
    impl_->Answered(node, kWritten, [&] { impl_->SetFloat(node, value); });
}

// Answered from the record alone, so nothing is evaluated and the guard is not asked. The result
// says whether an increment exists, not what it is.
IncrementType NodeMap::GetIncrementType(NodeIndex node) const
{
    const NodeRecord& n = impl_->At(node);
    if (n.type != NodeType::Integer && n.type != NodeType::Float)
        throw Error(ErrorCode::WrongType, "Node '" + n.name + "' has no increment");
    return n.hasIncrement ? IncrementType::Fixed : IncrementType::None;
}

std::string NodeMap::Unit(NodeIndex node)
{
    return std::string(UnitView(node));
}

std::string_view NodeMap::UnitView(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    // Integer and float nodes share one stored text, as a record has only one type. For a node
    // that is neither, the Typed call below throws.
    if (n.type == NodeType::Integer)
        return Once(n.texts.unit, [&] { return TextView(arv_gc_integer_get_unit(ARV_GC_INTEGER(n.arv))); });
    ArvGcFloat* x = ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv);
    return Once(n.texts.unit, [&] { return TextView(arv_gc_float_get_unit(x)); });
}

Representation NodeMap::GetRepresentation(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    const int r = n.type == NodeType::Integer
                      ? arv_gc_integer_get_representation(ARV_GC_INTEGER(n.arv))
                      : arv_gc_float_get_representation(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv));
    // The cast requires Representation to number its values 0 to 6 as ArvGc does. Anything outside
    // that range, such as a negative value, reads as PureNumber.
    return r < 0 || r > 6 ? Representation::PureNumber : static_cast<Representation>(r);
}

bool NodeMap::GetBoolean(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // ValueText serves several node types, so without this check an integer node holding 1 would
    // pass for true.
    impl_->Typed(node, NodeType::Boolean);
    return impl_->ValueText(node) == "1";
}

void NodeMap::SetBoolean(NodeIndex node, bool value)
{
    Impl::Scope scope(*impl_);
    // SetFromText goes by the node's own type and would write 1 or 0 to an integer or float node
    // as well; this check keeps such nodes out.
    impl_->Typed(node, NodeType::Boolean);
    impl_->Answered(node, kWritten, [&] { impl_->SetFromText(node, value ? "1" : "0"); });
}

int64_t NodeMap::StringMaxLength(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_string_get_max_length(ARV_GC_STRING(impl_->Live(node, NodeType::String).arv), e);
    });
}

std::string NodeMap::GetString(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    impl_->Typed(node, NodeType::String);
    return impl_->ValueText(node);
}

void NodeMap::SetString(NodeIndex node, const std::string& value)
{
    Impl::Scope scope(*impl_);
    impl_->Answered(node, kWritten, [&] {
        const NodeRecord& n = impl_->Live(node, NodeType::String);
        // Live lets the guard look at the node before its limit is evaluated. The limit is
        // compared in bytes, so a UTF-8 text may have to hold fewer characters than that. A
        // negative limit counts as 0 and lets only the empty text pass.
        const int64_t max = Checked([&](GError** e) { return arv_gc_string_get_max_length(ARV_GC_STRING(n.arv), e); });
        // ArvGc would cut a long text silently.
        if (value.size() > static_cast<uint64_t>(std::max<int64_t>(max, 0)))
            throw Error(ErrorCode::OutOfRange, "Text of " + std::to_string(value.size()) + " bytes exceeds the " +
                                                   std::to_string(max) + " of '" + n.name + "'");
        // The text reaches ArvGc through c_str(), which would end it at an embedded NUL without
        // notice.
        if (value.find('\0') != std::string::npos)
            throw Error(ErrorCode::InvalidArgument, "Text for '" + n.name + "' holds a NUL");
        impl_->SetFromText(node, value);
    });
}

void NodeMap::Execute(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Command);
    impl_->Answered(node, kWritten, [&] {
        impl_->RequireWritable(node);
        impl_->Mutate(node, [&] { Checked([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(n.arv), e); }); });
    });
}

bool NodeMap::IsDone(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Live(node, NodeType::Command);
    // ArvGc has no done test: the command is still running while its register holds the command value.
    if (n.valueChain.empty())
        return true;
    const NodeRecord& target = impl_->nodes[n.valueChain.front()];
    // A target that is no integer, or cannot be read now, tells nothing about progress. The
    // command then counts as done, like one without any link, so that a caller waiting in a loop
    // is not held forever.
    if (target.type != NodeType::Integer || !IsReadable(impl_->Access(n.valueChain.front())))
        return true;
    // The command value is 1 unless the description states one, and a constant is preferred to a
    // linked one. With the value 1, a register that still reads 1 means running, and 0 after the
    // device has cleared it means done.
    int64_t commandValue = 1;
    if (ArvGcPropertyNode* p = FindProperty(n.arv, ARV_GC_PROPERTY_NODE_TYPE_COMMAND_VALUE)) {
        commandValue = Checked([&](GError** e) { return arv_gc_property_node_get_int64(p, e); });
    } else if (ArvGcPropertyNode* pp = FindProperty(n.arv, ARV_GC_PROPERTY_NODE_TYPE_P_COMMAND_VALUE)) {
        commandValue = Checked([&](GError** e) { return arv_gc_property_node_get_int64(pp, e); });
    }
    return Checked([&](GError** e) { return arv_gc_integer_get_value(ARV_GC_INTEGER(target.arv), e); }) != commandValue;
}

uint64_t NodeMap::RegisterAddress(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Only the address is evaluated, not the contents, so this also works for a register that
    // cannot be read.
    return Checked([&](GError** e) {
        return arv_gc_register_get_address(ARV_GC_REGISTER(impl_->Live(node, NodeType::Register).arv), e);
    });
}

uint64_t NodeMap::RegisterLength(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_register_get_length(ARV_GC_REGISTER(impl_->Live(node, NodeType::Register).arv), e);
    });
}

namespace {

// A description may state any length; a block beyond this is refused rather than allocated.
constexpr uint64_t kMaxRegisterLength = 64u * 1024u * 1024u;

// Tests a caller's buffer against the register and returns the register's full length, which
// WriteRegister needs for its own buffer. A size below the length is fine and a larger one throws:
// 4 bytes of an 8-byte register pass, 9 do not. A null data pointer is accepted only with size 0.
uint64_t CheckedLength(const NodeRecord& n, const void* data, size_t size, const char* what)
{
    const uint64_t length = Checked([&](GError** e) { return arv_gc_register_get_length(ARV_GC_REGISTER(n.arv), e); });
    if (size > length || length > kMaxRegisterLength || (size > 0 && data == nullptr))
        throw Error(ErrorCode::InvalidArgument, std::string(what) + " of " + std::to_string(size) + " bytes with the " +
                                                    std::to_string(length) + "-byte register '" + n.name + "'");
    return length;
}

}  // namespace

// Fetches the contents straight from the port and uses ArvGc only for length and address. The
// access and length checks apply to an empty read too, which then returns before the port is
// touched.
void NodeMap::ReadRegister(NodeIndex node, void* data, size_t size)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Register);
    impl_->RequireReadable(node);
    CheckedLength(n, data, size, "Read");
    if (size == 0)
        return;
    // Only the bytes asked for cross the port: a block may be far larger than the caller's need.
    ArvGcPropertyNode* portLink = FindProperty(n.arv, ARV_GC_PROPERTY_NODE_TYPE_P_PORT);
    if (portLink == nullptr || !ARV_IS_GC_PORT(arv_gc_property_node_get_linked_node(portLink)))
        throw Error(ErrorCode::Io, "Register '" + n.name + "' has no port");
    const uint64_t address =
        Checked([&](GError** e) { return arv_gc_register_get_address(ARV_GC_REGISTER(n.arv), e); });
    bool read = false;
    try {
        read = impl_->port->Read(address, data, size);
    } catch (...) {
        // As for ArvGc's own reads: a port that throws has failed the transfer.
    }
    if (!read) {
        // Noted here because the port was called directly, past ArvGc. A false result and an
        // exception from the port both end as the same Io error.
        impl_->NoteFailedTransfer();
        throw Error(ErrorCode::Io, "Reading " + std::to_string(size) + " bytes of register '" + n.name + "' failed");
    }
}

void NodeMap::WriteRegister(NodeIndex node, const void* data, size_t size)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Register);
    impl_->RequireWritable(node);
    const uint64_t length = CheckedLength(n, data, size, "Write");
    if (length == 0)
        return;
    // A short write keeps the rest of the register as it is where it can be read.
    std::string bytes(length, '\0');
    // For a 4-byte register holding 11 22 33 44, writing the single byte AA sends AA 22 33 44. If
    // the register is write-only, the rest goes out as zeros: AA 00 00 00. The read comes before
    // Mutate, so nothing is written if it fails.
    if (size < length && IsReadable(impl_->Access(node)))
        Checked([&](GError** e) { arv_gc_register_get(ARV_GC_REGISTER(n.arv), bytes.data(), length, e); });
    // memcpy must not be given a null pointer even for no bytes, and CheckedLength lets null pass
    // when size is 0.
    if (size > 0)
        std::memcpy(bytes.data(), data, size);
    impl_->Mutate(node, [&] {
        Checked([&](GError** e) { arv_gc_register_set(ARV_GC_REGISTER(n.arv), bytes.data(), length, e); });
    });
}

const std::vector<NodeIndex>& NodeMap::CategoryFeatures(NodeIndex node) const
{
    return impl_->Typed(node, NodeType::Category).categoryFeatures;
}

const std::vector<NodeIndex>& NodeMap::Entries(NodeIndex enumeration) const
{
    return impl_->Typed(enumeration, NodeType::Enumeration).entries;
}

std::optional<NodeIndex> NodeMap::CurrentEntry(NodeIndex enumeration)
{
    Impl::Scope scope(*impl_);
    return impl_->CurrentEntry(enumeration);
}

void NodeMap::SetCurrentEntry(NodeIndex enumeration, NodeIndex entry)
{
    Impl::Scope scope(*impl_);
    impl_->Answered(enumeration, kWritten, [&] { impl_->SelectEntry(enumeration, entry); });
}

void NodeMap::SetEntryByValue(NodeIndex enumeration, int64_t value)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(enumeration, NodeType::Enumeration);
    // EntryValue opens a Scope of its own while this one is held, so a Scope must be able to nest
    // on one thread. The first entry with the value is selected; an entry whose value cannot be
    // evaluated throws and ends the search.
    for (NodeIndex e : n.entries) {
        if (EntryValue(e) == value) {
            impl_->Answered(enumeration, kWritten, [&] { impl_->SelectEntry(enumeration, e); });
            return;
        }
    }
    throw Error(ErrorCode::OutOfRange, "'" + n.name + "' has no entry of value " + std::to_string(value));
}

void NodeMap::SetEntryBySymbolic(NodeIndex enumeration, std::string_view symbolic)
{
    Impl::Scope scope(*impl_);
    // SetFromText would take a text for other node types too; this check limits the call to names
    // of entries.
    impl_->Typed(enumeration, NodeType::Enumeration);
    impl_->Answered(enumeration, kWritten, [&] { impl_->SetFromText(enumeration, std::string(symbolic)); });
}

int64_t NodeMap::EntryValue(NodeIndex entry)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(impl_->Live(entry, NodeType::EnumerationEntry).arv), e);
    });
}

std::string NodeMap::EntrySymbolic(NodeIndex entry) const
{
    return std::string(EntrySymbolicView(entry));
}

std::string_view NodeMap::EntrySymbolicView(NodeIndex entry) const
{
    // ArvGc drops the Symbolic element, so the entry's Name is its symbolic value.
    Impl::Scope scope(*impl_);
    const NodeRecord& e = impl_->Typed(entry, NodeType::EnumerationEntry);
    return Once(e.texts.symbolic, [&] { return TextView(arv_gc_feature_node_get_name(e.arv)); });
}

void NodeMap::Poll(int64_t elapsedMs)
{
    Impl::Scope scope(*impl_);
    std::vector<NodeIndex> due;
    const int64_t elapsed = std::max<int64_t>(elapsedMs, 0);
    // pollElapsed runs parallel to polled, index by index. With a polling time of 500 and calls of
    // 200 each, since goes to 200 and 400; the third call finds 200 >= 100, makes the node due and
    // starts again from 0, dropping the 100 left over. A negative elapsed time counts as 0.
    for (size_t k = 0; k < impl_->polled.size(); ++k) {
        // Compared before it is added: a caller's huge elapsed time must not wrap the sum.
        int64_t& since = impl_->pollElapsed[k];
        if (elapsed >= impl_->nodes[impl_->polled[k]].pollingTime - since) {
            since = 0;
            due.push_back(impl_->polled[k]);
        } else {
            since += elapsed;
        }
    }
    if (due.empty())
        return;
    // Reached only after every counter has been updated, so an exception from here on cannot leave
    // part of the nodes without this interval.
    const auto affected = impl_->Closure(std::move(due));
    impl_->Compare(affected);
}

void NodeMap::InvalidateNode(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    // Rejects a bad index before Closure works with it.
    impl_->At(node);
    impl_->Compare(impl_->Closure({node}));
}

void NodeMap::InvalidateMemory(uint64_t address, uint64_t size)
{
    Impl::Scope scope(*impl_);
    // The address range is first turned into the registers it overlaps; from there it goes the
    // same way as InvalidateNode.
    impl_->Compare(impl_->Closure(impl_->RegistersOverlapping(address, size)));
}

}  // namespace kestrel_genapi
