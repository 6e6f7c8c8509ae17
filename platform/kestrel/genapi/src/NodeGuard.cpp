/*
 * Turns the description into a graph of named nodes and decides from it which ones ArvGc may
 * evaluate. Build collects the nodes, links each to what its evaluation reads, rewrites formulas,
 * measures registers of constant extent and spreads refusals along the links. Check then answers
 * before a call into ArvGc: a stored refusal at once, otherwise by measuring the registers whose
 * extent can change. Both add to registerBytes_, so constant and changing registers share one
 * budget. Build must have finished before Check is called.
 */
#include "NodeGuard.h"

#include "Formula.h"
#include "GcCalls.h"

#include <algorithm>
#include <cstring>

namespace kestrel_genapi {
namespace {

// A register that ArvGc reads at changing addresses grows its buffers by this much per read at most.
constexpr int64_t kSmallRegister = 4096;
// Nodes one read may pass through; far beyond any real description.
constexpr size_t kMaxReachable = 100000;

// Relies on the order of ArvGc's enum, where the link types start at P_UNKNONW. A type let through
// here becomes an entry in reads, so it counts for cycles, depth and runtime checks.
bool FollowedByArvGc(ArvGcPropertyNodeType type)
{
    // Categories, selections and invalidators are never evaluated for a value.
    return type >= ARV_GC_PROPERTY_NODE_TYPE_P_UNKNONW && type != ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE &&
           type != ARV_GC_PROPERTY_NODE_TYPE_P_SELECTED && type != ARV_GC_PROPERTY_NODE_TYPE_P_INVALIDATOR;
}

bool IsFormula(ArvGcPropertyNodeType type)
{
    return type == ARV_GC_PROPERTY_NODE_TYPE_FORMULA || type == ARV_GC_PROPERTY_NODE_TYPE_FORMULA_TO ||
           type == ARV_GC_PROPERTY_NODE_TYPE_FORMULA_FROM || type == ARV_GC_PROPERTY_NODE_TYPE_EXPRESSION;
}

bool NamedFeature(ArvDomNode* node)
{
    if (!ARV_IS_GC_FEATURE_NODE(node))
        return false;
    const char* name = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(node));
    return name != nullptr && *name != '\0';
}

}  // namespace

// The order of the steps matters. Every vertex must exist before Link resolves names, since a link
// may point forward in the document. Link sets the windows that CheckFixedExtent tests against,
// and the refusals of both must stand before RefuseCycles passes them on to readers. Expects a
// fresh guard, as earlier vertices are not cleared.
void NodeGuard::Build(ArvDomNode* root, const std::vector<ArvGcFeatureNode*>& features,
                      const std::vector<DataWindow>* windows)
{
    windows_ = windows;
    Collect(children_.Of(root));
    vertexOf_.reserve(features.size());
    for (ArvGcFeatureNode* f : features)
        vertexOf_.push_back(byNode_.at(ARV_DOM_NODE(f)));
    for (size_t v = 0; v < vertices_.size(); ++v)
        Link(v, ARV_DOM_NODE(vertices_[v].arv));
    for (size_t v = 0; v < vertices_.size(); ++v) {
        if (vertices_[v].isRegister)
            CheckFixedExtent(v);
    }
    RefuseCycles();
    stamp_.assign(vertices_.size(), 0);
    byName_.clear();
}

void NodeGuard::Collect(const NodeChildren& parent)
{
    for (const NodeChildren::Child& child : parent.All()) {
        if (child.property != nullptr)
            continue;
        ArvDomNode* c = child.node;
        if (!NamedFeature(c)) {
            Collect(children_.Of(c));
            continue;
        }
        const size_t v = vertices_.size();
        Vertex vertex;
        vertex.arv = ARV_GC_FEATURE_NODE(c);
        const char* name = arv_gc_feature_node_get_name(vertex.arv);
        vertex.name = name;
        vertex.isRegister = ARV_IS_GC_REGISTER(c);
        byNode_.emplace(c, v);
        byName_.emplace(name, v);
        vertices_.push_back(std::move(vertex));
        Collect(children_.Of(c));
    }
}

// The links of a node, with those of the unnamed nodes inside it (a register's address formula).
void NodeGuard::Link(size_t v, ArvDomNode* parent)
{
    for (const NodeChildren::Child& p : children_.Of(parent).All()) {
        if (p.property == nullptr) {
            if (!NamedFeature(p.node))
                Link(v, p.node);
            continue;
        }
        if (IsFormula(p.type)) {
            GuardFormula(v, p.node);
            continue;
        }
        if (!FollowedByArvGc(p.type))
            continue;
        // ArvGc resolves a duplicated name to one of its nodes: each of them counts.
        const auto [first, last] = byName_.equal_range(PropertyText(p.node));
        for (auto it = first; it != last; ++it) {
            vertices_[v].reads.push_back(it->second);
            // Only a port link directly on the node assigns its window; one on an unnamed node
            // inside it adds a read but no window. If several windows name the same port, the last
            // one wins.
            if (p.type == ARV_GC_PROPERTY_NODE_TYPE_P_PORT && windows_ && parent == ARV_DOM_NODE(vertices_[v].arv)) {
                for (size_t w = 0; w < windows_->size(); ++w) {
                    if ((*windows_)[w].port == it->first)
                        vertices_[v].window = w;
                }
            }
        }
    }
}

// Replaces the property's text by what GuardedFormula returns and reads it back to prove that
// ArvGc took it. Errors are cleared because the text alone decides: a formula that cannot be
// rewritten, or whose new text did not stick, refuses the node.
void NodeGuard::GuardFormula(size_t v, ArvDomNode* property)
{
    GError* error = nullptr;
    const char* text = arv_gc_property_node_get_string(ARV_GC_PROPERTY_NODE(property), &error);
    g_clear_error(&error);
    if (text == nullptr)
        return;
    const std::string original = text;
    const auto guarded = GuardedFormula(original);
    if (!guarded) {
        Refuse(v, "a formula of '" + vertices_[v].name + "' cannot be checked for division traps");
        return;
    }
    if (*guarded == original)
        return;
    arv_gc_property_node_set_string(ARV_GC_PROPERTY_NODE(property), guarded->c_str(), &error);
    g_clear_error(&error);
    const char* now = arv_gc_property_node_get_string(ARV_GC_PROPERTY_NODE(property), &error);
    g_clear_error(&error);
    if (now == nullptr || *guarded != now)
        Refuse(v, "a formula of '" + vertices_[v].name + "' cannot be checked for division traps");
}

// Settles what constants can settle, so that Check need not measure the register again. It runs
// before cycles are refused, so it must evaluate nothing that follows a link: the length is asked
// for only without pLength, the address only without pAddress, pIndex or an inner SwissKnife.
void NodeGuard::CheckFixedExtent(size_t v)
{
    Vertex& r = vertices_[v];
    ArvDomNode* node = ARV_DOM_NODE(r.arv);
    const NodeChildren& children = children_.Of(node);
    const std::string_view tag = TextView(arv_dom_node_get_node_name(node));
    if (tag == "Register" || tag == "StructReg")
        r.maxLength = kMaxBlockLength;
    const bool dynamicAddress = children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_ADDRESS) ||
                                children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_INDEX) || children.HasSwissKnife();
    // A struct entry takes its extent from the struct around it.
    if (tag == "StructEntry" || children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_LENGTH)) {
        r.fixedExtent = false;
        return;
    }
    GError* error = nullptr;
    const auto length = static_cast<int64_t>(arv_gc_register_get_length(ARV_GC_REGISTER(r.arv), &error));
    const bool lengthKnown = error == nullptr;
    g_clear_error(&error);
    if (length < 0 || length > r.maxLength) {
        Refuse(v, "register '" + r.name + "' states a length of " + std::to_string(length) + " bytes, more than " +
                      std::to_string(r.maxLength));
        return;
    }
    if (dynamicAddress) {
        r.fixedExtent = length <= kSmallRegister && !r.window;
        return;
    }
    const uint64_t address = arv_gc_register_get_address(ARV_GC_REGISTER(r.arv), &error);
    const bool known = error == nullptr;
    g_clear_error(&error);
    if (known && r.window && !(*windows_)[*r.window].Contains(address, static_cast<uint64_t>(length))) {
        Refuse(v, "register '" + r.name + "' lies outside the data of its port");
        return;
    }
    if (known && lengthKnown)
        r.statedExtent = std::make_pair(address, static_cast<uint64_t>(length));
    // The total only grows here, and the limit itself is allowed: four 64 MiB registers reach 256
    // MiB and pass, a fifth makes 320 and is refused, as is each constant register counted after
    // it.
    registerBytes_ += static_cast<uint64_t>(length);
    if (registerBytes_ > kMaxRegisterBytes)
        Refuse(v, "the registers up to '" + r.name + "' would hold more than " +
                      std::to_string(kMaxRegisterBytes >> 20) + " MiB");
}

// Tarjan's strongly connected components, without recursion: a chain may be any length.
// A component completes after every component it reads, so refusals spread from what is read
// to what reads it in the same pass.
void NodeGuard::RefuseCycles()
{
    const size_t n = vertices_.size();
    constexpr size_t kUnvisited = static_cast<size_t>(-1);
    std::vector<size_t> index(n, kUnvisited);
    std::vector<size_t> low(n, 0);
    std::vector<int> depth(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> calls;
    size_t counter = 0;
    // index is the order of discovery, low the earliest node on the stack found reachable. For
    // links 0 to 1, 1 to 2 and 2 back to 1, low[2] becomes 1 and passes to low[1]; that equals
    // index[1], so 2 and 1 leave the stack as one component, and 0 completes later by itself.
    auto enter = [&](size_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        calls.emplace_back(v, 0);
    };
    auto complete = [&](size_t v) {
        std::vector<size_t> members;
        size_t m = 0;
        do {
            m = stack.back();
            stack.pop_back();
            onStack[m] = false;
            members.push_back(m);
        } while (m != v);
        const auto& reads = vertices_[v].reads;
        const bool selfLink = std::find(reads.begin(), reads.end(), v) != reads.end();
        if (members.size() > 1 || selfLink) {
            for (size_t member : members)
                Refuse(member, "the links of '" + vertices_[v].name + "' form a cycle");
            return;
        }
        for (size_t t : reads) {
            if (!vertices_[t].refused.empty()) {
                Refuse(v, vertices_[t].refused);
                return;
            }
            // A node without reads has depth 0, one that reads it depth 1. A chain of 64 links
            // passes; the 65th refuses its reader.
            depth[v] = std::max(depth[v], depth[t] + 1);
        }
        if (depth[v] > kMaxLinkDepth)
            Refuse(v, "the links of '" + vertices_[v].name + "' run deeper than " + std::to_string(kMaxLinkDepth) +
                          " nodes");
    };
    for (size_t s = 0; s < n; ++s) {
        if (index[s] != kUnvisited)
            continue;
        enter(s);
        while (!calls.empty()) {
            // Both names refer into calls, which enter may reallocate, so nothing may use them
            // after enter(w). For the same reason v is copied before its frame is popped.
            auto& [v, next] = calls.back();
            if (next < vertices_[v].reads.size()) {
                const size_t w = vertices_[v].reads[next++];
                if (index[w] == kUnvisited)
                    enter(w);
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            const size_t done = v;
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().first] = std::min(low[calls.back().first], low[done]);
            if (low[done] == index[done])
                complete(done);
        }
    }
}

void NodeGuard::Refuse(size_t v, std::string reason)
{
    if (vertices_[v].refused.empty())
        vertices_[v].refused = std::move(reason);
}

// Holds for this moment only, since the device may change a length or address between calls. The
// registers to measure are found once per node and kept, as the links no longer change; their
// extents are measured each time. RuntimeChecks can itself refuse the node, hence the second look
// at refused.
std::string NodeGuard::Check(size_t feature)
{
    const size_t v = vertexOf_[feature];
    if (!vertices_[v].refused.empty())
        return vertices_[v].refused;
    if (!vertices_[v].checks)
        vertices_[v].checks = RuntimeChecks(v);
    if (!vertices_[v].refused.empty())
        return vertices_[v].refused;
    for (size_t r : *vertices_[v].checks) {
        std::string reason = CheckExtent(r);
        if (!reason.empty())
            return reason;
    }
    return {};
}

// The registers a read of v may reach whose extent the device decides, innermost first, so
// that checking one evaluates only registers checked before it.
std::vector<size_t> NodeGuard::RuntimeChecks(size_t v)
{
    std::vector<size_t> out;
    // A node counts as visited when its stamp equals the generation, so a new walk needs no
    // clearing. When the 32-bit counter wraps to 0, old stamps could match again, so they are
    // zeroed and counting restarts at 1.
    if (++generation_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        generation_ = 1;
    }
    std::vector<std::pair<size_t, size_t>> calls{{v, 0}};
    stamp_[v] = generation_;
    size_t reached = 1;
    while (!calls.empty()) {
        auto& [at, next] = calls.back();
        if (next < vertices_[at].reads.size()) {
            const size_t w = vertices_[at].reads[next++];
            if (stamp_[w] != generation_) {
                stamp_[w] = generation_;
                if (++reached > kMaxReachable) {
                    Refuse(v, "a read of '" + vertices_[v].name + "' reaches more than " +
                                  std::to_string(kMaxReachable) + " nodes");
                    return {};
                }
                calls.emplace_back(w, 0);
            }
            continue;
        }
        // Reached once all reads of the node are done, which gives the innermost-first order: if A
        // reads B and B reads C, all with changing extents, out is C, B, A.
        if (vertices_[at].isRegister && !vertices_[at].fixedExtent)
            out.push_back(at);
        calls.pop_back();
    }
    return out;
}

std::string NodeGuard::CheckExtent(size_t v)
{
    Vertex& r = vertices_[v];
    ArvGcRegister* reg = ARV_GC_REGISTER(r.arv);
    // Where ArvGc cannot evaluate the extent either, it fails before it allocates anything.
    GError* error = nullptr;
    const auto length = static_cast<int64_t>(arv_gc_register_get_length(reg, &error));
    if (error != nullptr) {
        g_clear_error(&error);
        return {};
    }
    if (length < 0 || length > r.maxLength)
        return "register '" + r.name + "' has a length of " + std::to_string(length) + " bytes, more than " +
               std::to_string(r.maxLength);
    const uint64_t address = arv_gc_register_get_address(reg, &error);
    if (error != nullptr) {
        g_clear_error(&error);
        return {};
    }
    if (r.window && !(*windows_)[*r.window].Contains(address, static_cast<uint64_t>(length)))
        return "register '" + r.name + "' lies outside the data of its port";
    // An extent seen before is not counted again. A new one that breaks the budget is taken out:
    // with 250 MiB counted, a new 10 MiB extent gives 260, is refused, and the total returns to
    // 250, so a new 6 MiB extent can still pass.
    if (extents_.emplace(v, address, length).second) {
        registerBytes_ += static_cast<uint64_t>(length);
        if (registerBytes_ > kMaxRegisterBytes) {
            extents_.erase({v, address, length});
            registerBytes_ -= static_cast<uint64_t>(length);
            return "register '" + r.name + "' would take the registers beyond " +
                   std::to_string(kMaxRegisterBytes >> 20) + " MiB";
        }
    }
    return {};
}

}  // namespace kestrel_genapi
