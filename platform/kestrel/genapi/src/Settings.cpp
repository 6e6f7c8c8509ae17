// ".cset" settings files: a header line, the model the file was stored from, one
// "Name<TAB>value" line per feature and a closing line; other '#' lines are comments.
// A selected feature is written once per value of its selector, each block opened by a line
// that sets the selector; the selector's own value closes the block. Load applies the lines
// in order, so the file carries the context every value needs. A file without its header or
// its closing line is refused whole: a cut-off one would leave the camera half configured.

#include "NodeMapImpl.h"

#include "crumbix/ReadFile.h"
#include "crumbix/WholeFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <istream>
#include <ostream>
#include <queue>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kestrel_genapi {
namespace {

constexpr const char* kHeader = "# Lumeyard camera settings";
constexpr const char* kModelPrefix = "# model\t";
constexpr const char* kClosing = "# end of camera settings";
constexpr const char* kModelFeature = "DeviceModelName";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
// An integer selector with more values than this is stored at its current value only.
constexpr uint64_t kMaxSelectorValues = 1024;
// Selectors nest; past this many switches the rest are stored at their current values.
constexpr size_t kMaxSelectorSwitches = 20000;
// Order-dependent values (a size limiting an offset) settle within a few passes.
constexpr int kMaxLoadPasses = 4;

bool Storable(NodeType type)
{
    return type == NodeType::Integer || type == NodeType::Float || type == NodeType::Boolean ||
           type == NodeType::String || type == NodeType::Enumeration;
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false;
        }
    }
    return true;
}

// The camera's model as the file names it; empty when the camera does not say.
std::string ModelOf(NodeMap::Impl& map)
{
    const auto found = map.byName.find(kModelFeature);
    if (found == map.byName.end() || !IsReadable(map.Access(found->second)))
        return {};
    try {
        return map.ValueText(found->second);
    } catch (const Error&) {
        return {};
    }
}

// Whether a transfer failed for the link to the camera since the watch began: a value the link
// lost is no value the camera lacks, and every later one would fail the same way.
class LinkWatch {
public:
    explicit LinkWatch(const NodeMap::Impl& map) : map_(map), mark_(map.linkFailures) {}
    bool Failed() const { return map_.linkFailures != mark_; }
    // Without its closing full stop, to go inside a sentence.
    std::string Reason() const
    {
        std::string reason = map_.linkFailure;
        while (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        return reason;
    }

private:
    const NodeMap::Impl& map_;
    uint64_t mark_;
};

class Writer {
public:
    Writer(NodeMap::Impl& map, std::ostream& out) : map_(map), out_(out), link_(map) {}

    void Run()
    {
        const std::vector<NodeIndex> order = Order();
        std::vector<bool> inOrder(map_.nodes.size());
        for (NodeIndex i : order)
            inOrder[i] = true;
        // A feature belongs to the block of its first selector.
        members_.resize(map_.nodes.size());
        owner_.assign(map_.nodes.size(), kNone);
        walking_.assign(map_.nodes.size(), false);
        for (NodeIndex i : order) {
            const auto& selecting = map_.nodes[i].selecting;
            if (selecting.empty())
                continue;
            owner_[i] = selecting.front();
            members_[selecting.front()].push_back(i);
        }
        out_ << kHeader << '\n';
        const std::string model = ModelOf(map_);
        CheckLink(kModelFeature);
        if (!model.empty())
            out_ << kModelPrefix << Escape(model) << '\n';
        std::vector<bool> done(map_.nodes.size());
        for (NodeIndex i : order) {
            NodeIndex top = i;
            for (int guard = 0; owner_[top] != kNone && guard < 8; ++guard)
                top = owner_[top];
            if (done[top])
                continue;
            done[top] = true;
            Emit(top, inOrder[top]);
        }
        out_ << kClosing << '\n';
    }

private:
    static constexpr NodeIndex kNone = static_cast<NodeIndex>(-1);

    // Streamable features, each after the features its range depends on.
    std::vector<NodeIndex> Order()
    {
        const auto& nodes = map_.nodes;
        std::vector<NodeIndex> rank(nodes.size(), kNone);
        NodeIndex next = 0;
        // Category order first, as a person reads the features; document order for the rest.
        if (const auto root = map_.byName.find("Root"); root != map_.byName.end()) {
            std::vector<NodeIndex> stack{root->second};
            std::vector<bool> seen(nodes.size());
            while (!stack.empty()) {
                const NodeIndex at = stack.back();
                stack.pop_back();
                if (seen[at])
                    continue;
                seen[at] = true;
                if (rank[at] == kNone)
                    rank[at] = next++;
                const auto& children = nodes[at].categoryFeatures;
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack.push_back(*it);
            }
        }
        std::vector<NodeIndex> candidates;
        for (NodeIndex i = 0; i < nodes.size(); ++i) {
            if (rank[i] == kNone)
                rank[i] = next++;
            if (nodes[i].streamable && Storable(nodes[i].type))
                candidates.push_back(i);
        }
        std::vector<bool> candidate(nodes.size());
        for (NodeIndex c : candidates)
            candidate[c] = true;
        std::vector<std::set<NodeIndex>> limits(nodes.size());
        for (NodeIndex c : candidates)
            limits[c] = RangeInputs(c, candidate);
        std::vector<std::vector<NodeIndex>> after(nodes.size());
        std::vector<int> blockers(nodes.size());
        for (NodeIndex c : candidates) {
            for (NodeIndex d : limits[c]) {
                // Where a size and an offset bound each other, the size goes first: SFNC names
                // the offsets, nothing in the graph tells them apart.
                if (limits[d].count(c) != 0 && !(IsOffset(c) && !IsOffset(d)))
                    continue;
                after[d].push_back(c);
                ++blockers[c];
            }
        }
        auto later = [&rank](NodeIndex a, NodeIndex b) { return rank[a] > rank[b]; };
        std::priority_queue<NodeIndex, std::vector<NodeIndex>, decltype(later)> ready(later);
        for (NodeIndex c : candidates) {
            if (blockers[c] == 0)
                ready.push(c);
        }
        std::vector<NodeIndex> order;
        std::vector<bool> placed(nodes.size());
        while (order.size() < candidates.size()) {
            if (ready.empty()) {
                // A longer cycle: release its first member.
                NodeIndex first = kNone;
                for (NodeIndex c : candidates) {
                    if (!placed[c] && (first == kNone || rank[c] < rank[first]))
                        first = c;
                }
                blockers[first] = 0;
                ready.push(first);
            }
            const NodeIndex at = ready.top();
            ready.pop();
            if (placed[at])
                continue;
            placed[at] = true;
            order.push_back(at);
            for (NodeIndex c : after[at]) {
                if (--blockers[c] == 0)
                    ready.push(c);
            }
        }
        return order;
    }

    bool IsOffset(NodeIndex node) const { return map_.nodes[node].name.find("Offset") != std::string::npos; }

    std::set<NodeIndex> RangeInputs(NodeIndex node, const std::vector<bool>& candidate)
    {
        std::set<NodeIndex> found;
        std::vector<NodeIndex> stack(map_.nodes[node].rangeLinks);
        std::vector<bool> seen(map_.nodes.size());
        while (!stack.empty()) {
            const NodeIndex at = stack.back();
            stack.pop_back();
            if (seen[at])
                continue;
            seen[at] = true;
            if (at != node && candidate[at]) {
                found.insert(at);
                continue;
            }
            // A range computed from a register reads what the feature over it was set to.
            for (NodeIndex d : map_.nodes[at].dependents) {
                if (d != node && candidate[d] && map_.nodes[at].isRegister &&
                    std::find(map_.nodes[d].valueChain.begin(), map_.nodes[d].valueChain.end(), at) !=
                        map_.nodes[d].valueChain.end())
                    found.insert(d);
            }
            for (NodeIndex l : map_.nodes[at].links)
                stack.push_back(l);
        }
        return found;
    }

    void CheckLink(const std::string& feature) const
    {
        if (link_.Failed())
            throw Error(ErrorCode::Io, "The camera did not answer while its settings were read ('" + feature +
                                           "'): " + link_.Reason());
    }

    void Line(NodeIndex node)
    {
        const bool storable = IsReadable(map_.Access(node)) && IsWritable(map_.Access(node));
        CheckLink(map_.nodes[node].name);
        if (!storable)
            return;
        try {
            const std::string value = map_.ValueText(node);
            out_ << map_.nodes[node].name << '\t' << Escape(value) << '\n';
        } catch (const Error&) {
            // A value the camera cannot give now is left out, as an unreadable one is.
            CheckLink(map_.nodes[node].name);
        }
    }

    std::vector<std::string> SelectorValues(NodeIndex selector)
    {
        std::vector<std::string> values;
        const NodeRecord& s = map_.nodes[selector];
        if (s.type == NodeType::Enumeration) {
            for (NodeIndex e : s.entries) {
                if (IsReadable(map_.Access(e)))
                    values.push_back(Text(e));
            }
        } else if (s.type == NodeType::Integer) {
            GError* error = nullptr;
            ArvGcInteger* i = ARV_GC_INTEGER(s.arv);
            const int64_t min = arv_gc_integer_get_min(i, &error);
            const int64_t max = error ? 0 : arv_gc_integer_get_max(i, &error);
            const int64_t inc = error ? 1 : std::max<int64_t>(arv_gc_integer_get_inc(i, &error), 1);
            const bool ok = error == nullptr;
            g_clear_error(&error);
            // Computed unsigned: a range near the limits of int64 must neither overflow nor loop.
            const uint64_t steps = ok && max >= min ? (static_cast<uint64_t>(max) - static_cast<uint64_t>(min)) /
                                                          static_cast<uint64_t>(inc)
                                                    : kMaxSelectorValues;
            for (uint64_t k = 0; steps < kMaxSelectorValues && k <= steps; ++k)
                values.push_back(std::to_string(static_cast<int64_t>(static_cast<uint64_t>(min) + k * inc)));
        }
        return values;
    }

    std::string Text(NodeIndex entry)
    {
        const char* name = arv_gc_feature_node_get_name(map_.nodes[entry].arv);
        return name ? name : "";
    }

    void Emit(NodeIndex node, bool own, int depth = 0)
    {
        const bool selector = !members_[node].empty();
        // A selector already being walked (selectors that select each other) is not walked again.
        if (!selector || depth > 8 || walking_[node]) {
            if (own)
                Line(node);
            return;
        }
        const std::string& name = map_.nodes[node].name;
        std::string original;
        bool switchable = IsReadable(map_.Access(node)) && IsWritable(map_.Access(node));
        if (switchable) {
            try {
                original = map_.ValueText(node);
            } catch (const Error&) {
                switchable = false;
            }
        }
        const std::vector<std::string> values =
            switchable && switches_ < kMaxSelectorSwitches ? SelectorValues(node) : std::vector<std::string>();
        CheckLink(name);
        if (values.empty()) {
            // Not switchable: the members are stored under the selector's current value.
            for (NodeIndex m : members_[node])
                Emit(m, true, depth + 1);
            if (own)
                Line(node);
            return;
        }
        walking_[node] = true;
        // Kept until the selector is back: a walk that ends on the way leaves it to be put back.
        map_.movedSelectors.push_back({node, original, original});
        for (const std::string& value : values) {
            if (++switches_ > kMaxSelectorSwitches)
                break;
            bool set = true;
            try {
                map_.SetFromText(node, value);
                map_.movedSelectors.back().current = value;
            } catch (const Error&) {
                set = false;
            }
            CheckLink(name);
            if (!set)
                continue;
            out_ << name << '\t' << Escape(value) << '\n';
            for (NodeIndex m : members_[node])
                Emit(m, true, depth + 1);
        }
        walking_[node] = false;
        try {
            map_.SetFromText(node, original);
        } catch (const Error&) {
            // Refused, the selector stays on its last value; the file still restores the stored one.
        }
        CheckLink(name);
        map_.movedSelectors.pop_back();
        out_ << name << '\t' << Escape(original) << '\n';
    }

    NodeMap::Impl& map_;
    std::ostream& out_;
    std::vector<std::vector<NodeIndex>> members_;
    std::vector<NodeIndex> owner_;
    std::vector<bool> walking_;
    size_t switches_ = 0;
    LinkWatch link_;
};

// The selectors a failed walk could not put back, with the entries they are on, to go after
// the failure's sentence; empty where none was moved.
std::string LeftMoved(const NodeMap::Impl& map, const std::vector<NodeMap::Impl::MovedSelector>& refused)
{
    std::string text;
    for (const auto& moved : map.movedSelectors) {
        if (moved.current != moved.original)
            text += ". '" + map.nodes[moved.node].name + "' was left on '" + moved.current + "' instead of '" +
                    moved.original + "' until the camera answers again";
    }
    for (const auto& moved : refused) {
        if (moved.current != moved.original)
            text += ". '" + map.nodes[moved.node].name + "' was left on '" + moved.current +
                    "': the camera did not take '" + moved.original + "' back";
    }
    return text;
}

// An entry an earlier walk left would be read as the selector's setting.
void PutBackBeforeWalking(NodeMap::Impl& map)
{
    if (!map.PutBackDue())
        return;
    const LinkWatch link(map);
    const auto refused = map.PutBackMovedSelectors();
    if (!map.movedSelectors.empty())
        throw Error(ErrorCode::Io, "The camera did not answer while its settings were read ('" +
                                       map.nodes[map.movedSelectors.back().node].name + "'): " + link.Reason() +
                                       LeftMoved(map, refused));
}

struct Entry {
    size_t line;
    std::string name;
    std::string value;
};

struct Parsed {
    std::vector<Entry> entries;
    std::vector<LoadFailure> malformed;
    std::string model;
};

// The whole file, read before anything is applied. source names it in the refusals.
Parsed Parse(std::istream& in, const std::string& source)
{
    Parsed parsed;
    std::string line;
    bool headed = false;
    bool closed = false;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Store ends every line: one without its end was cut off, and its value may be too.
        const bool cut = in.eof();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1) {
            // Editors on Windows begin a UTF-8 file with a byte-order mark.
            if (line.rfind(kByteOrderMark, 0) == 0)
                line.erase(0, std::strlen(kByteOrderMark));
            headed = line == kHeader;
            if (!headed)
                break;
            continue;
        }
        if (closed) {
            if (!line.empty())
                throw Error(ErrorCode::InvalidArgument,
                            source + " goes on after its closing line \"" + kClosing + "\": nothing was applied");
            continue;
        }
        if (line == kClosing) {
            closed = true;
            continue;
        }
        if (number == 2 && line.rfind(kModelPrefix, 0) == 0) {
            if (!Unescape(line.substr(std::string(kModelPrefix).size()), parsed.model))
                parsed.malformed.push_back({number, kModelFeature, "malformed line"});
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        const auto tab = line.find('\t');
        Entry entry{number, line.substr(0, tab), {}};
        if (cut || tab == std::string::npos || entry.name.empty() || !Unescape(line.substr(tab + 1), entry.value)) {
            parsed.malformed.push_back({number, entry.name, "malformed line"});
            continue;
        }
        parsed.entries.push_back(std::move(entry));
    }
    if (in.bad())
        throw Error(ErrorCode::Io, source + " could not be read");
    if (!headed)
        throw Error(ErrorCode::InvalidArgument,
                    source + " is not a camera settings file: it does not begin with \"" + std::string(kHeader) + "\"");
    if (!closed)
        throw Error(ErrorCode::InvalidArgument, source + " is cut off: its closing line \"" + std::string(kClosing) +
                                                    "\" is missing, nothing was applied");
    return parsed;
}

// What a file may change: the features Store writes and the selectors of their blocks.
std::vector<bool> Settable(const NodeMap::Impl& map)
{
    std::vector<bool> settable(map.nodes.size());
    for (NodeIndex i = 0; i < map.nodes.size(); ++i) {
        const NodeRecord& node = map.nodes[i];
        if (!node.streamable || !Storable(node.type))
            continue;
        settable[i] = true;
        for (NodeIndex s : node.selecting)
            settable[s] = true;
    }
    return settable;
}

// Whole or not at all, by the rules every file the program writes follows: a full disk or a
// size limit leaves the old file intact and is reported with its reason.
void WriteWhole(const std::string& path, const std::string& content)
{
    crumbix::WholeFile file(path);
    if (!file.open())
        throw Error(ErrorCode::Io, "Cannot open '" + path + "' for writing: " + file.reason());
    if (!file.write(content.data(), content.size()) || !file.commit())
        throw Error(ErrorCode::Io, "Settings could not be written to '" + path + "': " + file.reason());
}

}  // namespace

NodeMap::Impl::PutBackResult NodeMap::Impl::PutBack(const MovedSelector& moved) noexcept
{
    // A camera that answers may still have lost the write (a transfer that failed as the link
    // came back, which the port tells from a refusal by the check after it): an entry written
    // twice does no harm, so only a second refusal is the camera's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint64_t mark = linkFailures;
        answered = false;
        try {
            SetFromText(moved.node, moved.original);
            return PutBackResult::Back;
        } catch (...) {
            // Only a camera that answered can have refused; a failure of its cached state alone
            // says nothing while it is away.
            if (linkFailures != mark || !answered)
                return PutBackResult::Lost;
        }
    }
    return PutBackResult::Refused;
}

std::vector<NodeMap::Impl::MovedSelector> NodeMap::Impl::PutBackMovedSelectors() noexcept
{
    std::vector<MovedSelector> refused;
    puttingBack = true;
    const bool answeredBefore = answered;
    while (!movedSelectors.empty()) {
        const PutBackResult result = PutBack(movedSelectors.back());
        if (result == PutBackResult::Lost)
            break;
        if (result == PutBackResult::Refused) {
            try {
                refused.push_back(movedSelectors.back());
            } catch (...) {
                // Out of memory: the failure cannot name it.
            }
        }
        movedSelectors.pop_back();
    }
    answered = answered || answeredBefore;
    puttingBack = false;
    return refused;
}

void NodeMap::Store(std::ostream& out)
{
    Impl::Scope scope(*impl_);
    PutBackBeforeWalking(*impl_);
    // Switching selectors to read their blocks is no change of the device's settings: what is
    // back where it was when the store began is not reported, also when the store fails.
    const std::vector<std::optional<std::string>> before = impl_->baseline;
    const size_t known = impl_->pending.size();
    auto forgetWalk = [&] {
        // Compacted by hand: a node dropped here must lose its pending flag too, or its next
        // change would be taken as already queued and never reported.
        auto& pending = impl_->pending;
        size_t kept = known;
        for (size_t k = known; k < pending.size(); ++k) {
            const NodeIndex i = pending[k];
            if (impl_->baseline[i] == before[i])
                impl_->pendingFlag[i] = false;
            else
                pending[kept++] = i;
        }
        pending.resize(kept);
    };
    // Put back before the walk is forgotten: a selector back where it was is no change.
    auto endWalk = [&] {
        impl_->walkRunning = false;
        return impl_->PutBackMovedSelectors();
    };
    impl_->walkRunning = true;
    try {
        Writer(*impl_, out).Run();
    } catch (const Error& e) {
        const auto refused = endWalk();
        const std::string left = LeftMoved(*impl_, refused);
        forgetWalk();
        throw Error(e.Code(), e.what() + left);
    } catch (...) {
        endWalk();
        forgetWalk();
        throw;
    }
    impl_->walkRunning = false;
    forgetWalk();
    if (!out)
        throw Error(ErrorCode::Io, "Settings could not be written");
}

void NodeMap::StoreToFile(const std::string& path)
{
    // The camera is read whole before the file is touched: a store that fails on the way
    // leaves the old file as it was.
    std::ostringstream text;
    try {
        Store(text);
    } catch (const Error& e) {
        throw Error(e.Code(), std::string(e.what()) + ". '" + path + "' was left as it was.");
    }
    WriteWhole(path, text.str());
}

LoadReport NodeMap::Load(std::istream& in, const std::string& source)
{
    const Parsed parsed = Parse(in, source);
    Impl::Scope scope(*impl_);
    const std::vector<bool> settable = Settable(*impl_);
    LoadReport report;
    report.storedModel = parsed.model;
    const LinkWatch link(*impl_);
    // Past a loss every line would fail the same way, and the camera's model read as none.
    auto checkLink = [&](const std::string& where, const std::string& rest) {
        if (link.Failed())
            throw Error(ErrorCode::Io, "The camera did not answer while " + source + " was loaded (" + where +
                                           "): " + link.Reason() + ". " + rest);
    };
    report.cameraModel = ModelOf(*impl_);
    checkLink("'" + std::string(kModelFeature) + "'", "Nothing was applied.");
    auto& failures = report.failures;
    for (int pass = 0; pass < kMaxLoadPasses; ++pass) {
        failures.clear();
        bool retry = false;
        size_t applied = 0;
        // The selectors whose last line failed, with that line: the lines of their blocks
        // would land on whichever entry is current, so they are skipped.
        std::unordered_map<NodeIndex, size_t> failedSelectors;
        for (const Entry& e : parsed.entries) {
            const auto node = Find(e.name);
            if (!node) {
                failures.push_back({e.line, e.name, "no such feature"});
                continue;
            }
            if (!settable[*node]) {
                failures.push_back({e.line, e.name, "not a setting that settings files change"});
                continue;
            }
            const NodeRecord& record = impl_->nodes[*node];
            const auto blocking = std::find_if(record.selecting.begin(), record.selecting.end(),
                                               [&](NodeIndex s) { return failedSelectors.count(s) != 0; });
            if (blocking != record.selecting.end()) {
                failures.push_back({e.line, e.name,
                                    "skipped: its selector '" + impl_->nodes[*blocking].name +
                                        "' could not be set on line " + std::to_string(failedSelectors.at(*blocking))});
                if (!record.selected.empty())
                    failedSelectors[*node] = failedSelectors[*blocking];
                continue;
            }
            try {
                impl_->SetFromText(*node, e.value);
                failedSelectors.erase(*node);
                ++applied;
            } catch (const Error& error) {
                failures.push_back({e.line, e.name, error.what()});
                if (!record.selected.empty())
                    failedSelectors[*node] = e.line;
                retry = retry || error.Code() == ErrorCode::OutOfRange || error.Code() == ErrorCode::AccessDenied;
            }
            checkLink("line " + std::to_string(e.line) + ", '" + e.name + "'",
                      "That line and those after it were not applied.");
        }
        if (!retry || applied == 0)
            break;
    }
    failures.insert(failures.begin(), parsed.malformed.begin(), parsed.malformed.end());
    return report;
}

namespace {

// Up to `limit` bytes and one more of the stream, so that a larger stream shows.
std::string ReadUpTo(std::istream& in, uint64_t limit)
{
    std::string text;
    std::vector<char> block(64 * 1024);
    while (text.size() <= limit && in) {
        const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(block.size(), limit + 1 - text.size()));
        in.read(block.data(), wanted);
        text.append(block.data(), static_cast<size_t>(in.gcount()));
    }
    return text;
}

}  // namespace

LoadReport NodeMap::LoadFromFile(const std::string& path)
{
    // The user names the file, and the caller holds the node map meanwhile: a pipe or a device
    // is refused at once rather than waited on.
    crumbix::ReadFile file(path);
    if (!file.open())
        throw Error(ErrorCode::Io, "Cannot open '" + path + "': " + file.reason());
    const auto tooLarge = [&](const std::string& holds) {
        return Error(ErrorCode::InvalidArgument, "'" + path + "' is not a camera settings file: it holds " + holds +
                                                     ", more than the " + std::to_string(kMaxSettingsFileBytes) +
                                                     " of the largest one; nothing was applied");
    };
    if (static_cast<uint64_t>(file.size()) > kMaxSettingsFileBytes)
        throw tooLarge(std::to_string(file.size()) + " bytes");
    // The size at the open bounds nothing for a file that grows meanwhile or reports none.
    const std::string text = ReadUpTo(file.stream(), kMaxSettingsFileBytes);
    if (text.size() > kMaxSettingsFileBytes)
        throw tooLarge("at least " + std::to_string(text.size()) + " bytes");
    // A read that failed would look like a file cut short; its reason is the system's.
    if (file.error() != 0)
        throw Error(ErrorCode::Io, "Cannot read '" + path + "': " + file.reason());
    std::istringstream in(text);
    return Load(in, "'" + path + "'");
}

}  // namespace kestrel_genapi
