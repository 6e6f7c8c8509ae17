// Building the node records and their link graph from the parsed description.

#include "Description.h"
#include "GcCalls.h"
#include "GcParse.h"
#include "NodeMapImpl.h"
#include "XmlBlanks.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace kestrel_genapi {
namespace {

// Turns a parsed GenICam description into an indexed graph of node records that reads and writes a
// device through the caller's port. Create prepares the XML and constructs the Impl, whose
// constructor collects the nodes, builds the guard, links the nodes by name and marks the features
// reachable from Root, in that order, since each step reads what the previous ones filled. A
// NodeIndex is a position in nodes, and several vectors run parallel to it. Aravis calls back into
// PortRead and PortWrite for transfers, while its log messages pass through RouteLog, which also
// counts XML complaints for the constructor.
std::mutex logMutex;
// Guarded by logMutex; an empty sink means messages are dropped after the XML count.
LogSink logSink;
// The XML parser's complaints on this thread, which make a description unusable.
thread_local int xmlErrors = 0;
// Text of the latest counted complaint, quoted in the error the constructor throws.
thread_local std::string lastXmlError;

// Runs on whichever thread logged, so the XML count stays with the thread that is parsing.
// Counting comes before the sink is consulted and works with no sink set.
void RouteLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (domain != nullptr && std::strcmp(domain, "XML") == 0 &&
        (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        ++xmlErrors;
        lastXmlError = message ? message : "";
    }
    // The sink is copied under the lock and called outside it, so a sink may itself log or call
    // SetLogSink without deadlocking. A sink that has just been replaced can therefore still
    // receive one last message.
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        sink = logSink;
    }
    if (sink)
        sink(static_cast<int>(level), std::string(domain ? domain : "") + ": " + (message ? message : ""));
}

void InstallLogHandler()
{
    static std::once_flag once;
    // GLib adds another handler on every g_log_set_handler call, so this must run only once per
    // process. The handlers are never removed.
    std::call_once(once, [] {
        // GLib passes fatal and recursive messages to a handler only if these two flags are set
        // along with the level mask.
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        // Aravis's own checks log without a domain, its XML parser as "XML", its type checks
        // as GLib-GObject.
        for (const char* domain : {"Aravis", static_cast<const char*>(nullptr), "XML", "GLib-GObject"})
            g_log_set_handler(domain, levels, RouteLog, nullptr);
    });
}

// Several element names share one type: IntReg and IntSwissKnife both become Integer. Names absent
// from the table become Other, and such nodes are still recorded.
NodeType TypeOfTag(const std::string& tag)
{
    static const std::unordered_map<std::string, NodeType> types = {
        {"Integer", NodeType::Integer},
        {"IntReg", NodeType::Integer},
        {"MaskedIntReg", NodeType::Integer},
        {"IntConverter", NodeType::Integer},
        {"IntSwissKnife", NodeType::Integer},
        {"StructEntry", NodeType::Integer},
        {"Boolean", NodeType::Boolean},
        {"Command", NodeType::Command},
        {"Float", NodeType::Float},
        {"FloatReg", NodeType::Float},
        {"Converter", NodeType::Float},
        {"SwissKnife", NodeType::Float},
        {"String", NodeType::String},
        {"StringReg", NodeType::String},
        {"Register", NodeType::Register},
        {"StructReg", NodeType::Register},
        {"Category", NodeType::Category},
        {"Enumeration", NodeType::Enumeration},
        {"EnumEntry", NodeType::EnumerationEntry},
    };
    const auto it = types.find(tag);
    return it == types.end() ? NodeType::Other : it->second;
}

bool IsRegisterTag(const std::string& tag)
{
    return tag == "IntReg" || tag == "MaskedIntReg" || tag == "FloatReg" || tag == "StringReg" || tag == "Register" ||
           tag == "StructEntry" || tag == "StructReg";
}

// An exception must not unwind through Aravis's C frames: it becomes a failed transfer.
gboolean PortRead(void* context, guint64 address, void* data, guint32 size)
{
    // The context is the Impl given to kg_port_device_new, so this can already run while the
    // constructor is still building the map.
    auto* impl = static_cast<NodeMap::Impl*>(context);
    bool done = false;
    try {
        done = impl->port->Read(address, data, size);
    } catch (...) {
        done = false;
    }
    if (!done)
        impl->NoteFailedTransfer();
    else
        impl->answered = true;
    return done ? TRUE : FALSE;
}

gboolean PortWrite(void* context, guint64 address, const void* data, guint32 size)
{
    auto* impl = static_cast<NodeMap::Impl*>(context);
    bool done = false;
    try {
        done = impl->port->Write(address, data, size);
    } catch (...) {
        done = false;
    }
    if (!done)
        impl->NoteFailedTransfer();
    else
        impl->answered = true;
    return done ? TRUE : FALSE;
}

}  // namespace

// Installs the handlers first, so a sink set before any node map exists already receives messages.
// Passing an empty sink turns forwarding off.
void SetLogSink(LogSink sink)
{
    InstallLogHandler();
    std::lock_guard<std::mutex> lock(logMutex);
    logSink = std::move(sink);
}

// Called after each failed read or write. Only a port that reports a reason counts as a link
// failure; an empty reason, or a LinkFailure that throws, leaves the counter and the stored text
// as they were.
void NodeMap::Impl::NoteFailedTransfer()
{
    std::string reason;
    try {
        reason = port->LinkFailure();
    } catch (...) {
        reason.clear();
    }
    if (reason.empty())
        return;
    ++linkFailures;
    linkFailure = std::move(reason);
}

// ---------------------------------------------------------------------------------------------
// Construction

NodeMap::Impl::Impl(std::shared_ptr<Port> p, std::shared_ptr<WindowedPort> w, const std::string& xml)
    : port(std::move(p)), windowed(std::move(w))
{
    if (!port)
        throw Error(ErrorCode::InvalidArgument, "Node map needs a port");
    InstallLogHandler();
    // The counter is never reset, so only its growth across this parse matters. That works because
    // the parser logs synchronously on the calling thread.
    const int errorsBefore = xmlErrors;
    GError* refused = nullptr;
    device = kg_port_device_new(PortRead, PortWrite, this, xml.data(), xml.size(), &refused);
    if (refused != nullptr) {
        // Copied before g_error_free, which releases the message along with the error.
        const std::string reason = Trimmed(refused->message);
        const bool tooLarge = refused->code == KG_GC_PARSE_ERROR_TOO_LARGE;
        g_error_free(refused);
        throw Error(ErrorCode::InvalidArgument,
                    tooLarge ? "Description is too large: " + reason : "Description is not well-formed XML: " + reason);
    }
    // The parser recovers from a cut or broken document; half a node map is no node map.
    if (device != nullptr && xmlErrors != errorsBefore) {
        g_clear_object(&device);
        throw Error(ErrorCode::InvalidArgument, "Description is not well-formed XML: " + Trimmed(lastXmlError.c_str()));
    }
    if (device == nullptr)
        throw Error(ErrorCode::InvalidArgument, "Description is not a GenICam document");
    gc = kg_port_device_get_gc(device);
    // The port is the truth: the simulation and real devices change registers by themselves.
    arv_gc_set_register_cache_policy(gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
    try {
        // Fills nodes, registers and polled, whose sizes the vectors below take. No node is added
        // after this, so indices stay valid for the life of the map.
        BuildNodes();
        rememberedAccess.resize(nodes.size());
        recentReads.resize(nodes.size());
        // Position in this list equals the NodeIndex, which lets the guard's answers be asked for
        // by index later.
        std::vector<ArvGcFeatureNode*> features;
        for (const NodeRecord& n : nodes)
            features.push_back(n.arv);
        guard.Build(ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc))), features,
                    windowed ? &windowed->windows : nullptr);
        // Needs the finished guard, whose refusals and stated extents decide which registers get a
        // static range.
        BuildLinks();
        // BuildLinks is the last reader of the cached child lists, so they can go now.
        guard.Children().Clear();
        MarkFeatures();
        baseline.resize(nodes.size());
        pendingFlag.resize(nodes.size());
        lastChange.resize(nodes.size());
        // Parallel to polled, not to nodes.
        pollElapsed.assign(polled.size(), 0);
        Scope scope(*this);
        // A value the device changes before the first poll must still count as a change.
        EnsureBaselines(Closure(polled));
    } catch (...) {
        // A constructor that throws never reaches its destructor, so the device has to be released
        // here.
        g_clear_object(&device);
        throw;
    }
}

NodeMap::Impl::~Impl()
{
    g_clear_object(&device);
}

// Indices follow document order, with a parent ahead of the nodes nested in it. The name index is
// filled only once all nodes exist, so links may point forwards as well as backwards.
void NodeMap::Impl::BuildNodes()
{
    ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc));
    Collect(ARV_DOM_NODE(root), std::nullopt);
    for (NodeIndex i = 0; i < nodes.size(); ++i)
        byName.emplace(nodes[i].name, i);  // first of a duplicated name wins
}

namespace {

// The fields a node's own properties give.
void ReadProperties(NodeRecord& record, const NodeChildren& children)
{
    if (ArvGcPropertyNode* p = children.Find(ARV_GC_PROPERTY_NODE_TYPE_POLLING_TIME)) {
        // A polling time that can't be read leaves the record's default in place instead of
        // failing the whole description.
        GError* error = nullptr;
        const gint64 ms = arv_gc_property_node_get_int64(p, &error);
        if (error == nullptr)
            record.pollingTime = ms;
        g_clear_error(&error);
    }
    if (ArvGcPropertyNode* p = children.Find(ARV_GC_PROPERTY_NODE_TYPE_STREAMABLE))
        record.streamable = arv_gc_property_node_get_streamable(p, ARV_GC_STREAMABLE_NO) == ARV_GC_STREAMABLE_YES;
    record.hasIncrement = children.Has(ARV_GC_PROPERTY_NODE_TYPE_INCREMENT) ||
                          children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_INCREMENT);
}

// Each node's children are walked once, for its properties and for the nodes inside it.
void CollectNodes(NodeMap::Impl& impl, const NodeChildren& parent, std::optional<NodeIndex> enumeration)
{
    static const GType featureType = ARV_TYPE_GC_FEATURE_NODE;
    static const GType registerType = ARV_TYPE_GC_REGISTER;
    auto& nodes = impl.nodes;
    for (const NodeChildren::Child& child : parent.All()) {
        if (child.property != nullptr)
            continue;
        ArvDomNode* c = child.node;
        const NodeChildren& children = impl.guard.Children().Of(c);
        // Elements that aren't feature nodes, such as groups, get no record, but the nodes inside
        // them are still collected under the same enclosing enumeration.
        if (!G_TYPE_CHECK_INSTANCE_TYPE(c, featureType)) {
            CollectNodes(impl, children, enumeration);
            continue;
        }
        auto* feature = reinterpret_cast<ArvGcFeatureNode*>(c);
        const char* name = arv_gc_feature_node_get_name(feature);
        std::optional<NodeIndex> self;
        // A feature without a name can't be looked up, so it gets no record; its children are
        // still walked.
        if (name != nullptr && *name != '\0') {
            NodeRecord record;
            record.arv = feature;
            record.tag = Text(arv_dom_node_get_node_name(c));
            record.type = TypeOfTag(record.tag);
            record.name = name;
            if (record.type == NodeType::EnumerationEntry) {
                if (!enumeration)
                    continue;  // an entry outside an enumeration is not addressable
                record.enumeration = enumeration;
                // Entry names need only be unique within their enumeration, so the enumeration's
                // name is added: entry High of Gain becomes EnumEntry_Gain_High.
                record.name = "EnumEntry_" + nodes[*enumeration].name + "_" + name;
            }
            // Both the tag and the GObject type must agree, because StaticRange later casts these
            // nodes to ArvGcRegister.
            record.isRegister = IsRegisterTag(record.tag) && G_TYPE_CHECK_INSTANCE_TYPE(c, registerType);
            ReadProperties(record, children);
            // The index the record is about to take; it must be read before the push_back below,
            // and nothing may be added to nodes in between.
            self = static_cast<NodeIndex>(nodes.size());
            if (record.pollingTime >= 0)
                impl.polled.push_back(*self);
            if (record.isRegister)
                impl.registers.push_back(*self);
            if (enumeration && record.type == NodeType::EnumerationEntry)
                nodes[*enumeration].entries.push_back(*self);
            nodes.push_back(std::move(record));
        }
        const bool isEnumeration = self && nodes[*self].type == NodeType::Enumeration;
        // Nodes below an enumeration get it as their owner; nodes below any other feature keep the
        // one passed in.
        CollectNodes(impl, children, isEnumeration ? self : enumeration);
    }
}

}  // namespace

void NodeMap::Impl::Collect(ArvDomNode* parent, std::optional<NodeIndex> enumeration)
{
    CollectNodes(*this, guard.Children().Of(parent), enumeration);
}

namespace {

// The links a node's properties state, with the dependents they give the nodes they name.
void AddLinks(NodeMap::Impl& impl, NodeIndex i, const NodeChildren& children)
{
    auto& nodes = impl.nodes;
    // This reference and the writes to nodes[t] below rely on the vector not growing while links
    // are added.
    NodeRecord& n = nodes[i];
    for (const NodeChildren::Child& c : children.All()) {
        // Relies on Aravis's enum order, in which the property types that name another node start
        // at P_UNKNONW. Plain values and nested nodes are skipped.
        if (c.property == nullptr || c.type < ARV_GC_PROPERTY_NODE_TYPE_P_UNKNONW)
            continue;
        const auto target = impl.byName.find(PropertyText(c.node));
        // Names that match no node and references to the node itself produce no link.
        if (target == impl.byName.end() || target->second == i)
            continue;
        const NodeIndex t = target->second;
        switch (c.type) {
            case ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE:
                // Category membership is not a value dependency, so it adds neither links nor
                // dependents.
                n.categoryFeatures.push_back(t);
                break;
            case ARV_GC_PROPERTY_NODE_TYPE_P_SELECTED:
                n.selected.push_back(t);
                nodes[t].selecting.push_back(i);
                // The direction is reversed here: changing the selector changes what the selected
                // node shows, so the selected node becomes the selector's dependent. In the cases
                // below, the node that holds the reference depends on the one it names.
                n.dependents.push_back(t);
                break;
            case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE:
            case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_INDEXED:
            case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_DEFAULT:
                // Document order is kept, and FollowCaching goes on through the first entry.
                n.valueChain.push_back(t);
                n.links.push_back(t);
                nodes[t].dependents.push_back(i);
                break;
            case ARV_GC_PROPERTY_NODE_TYPE_P_MINIMUM:
            case ARV_GC_PROPERTY_NODE_TYPE_P_MAXIMUM:
            case ARV_GC_PROPERTY_NODE_TYPE_P_INCREMENT:
                n.rangeLinks.push_back(t);
                n.links.push_back(t);
                nodes[t].dependents.push_back(i);
                break;
            default:
                n.links.push_back(t);
                nodes[t].dependents.push_back(i);
                break;
        }
    }
}

// Whether a register's address or length may change with what the device answers.
bool HasDynamicExtent(const NodeChildren& children)
{
    return children.HasSwissKnife() || children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_ADDRESS) ||
           children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_INDEX) || children.Has(ARV_GC_PROPERTY_NODE_TYPE_P_LENGTH);
}

// Caching follows the value chain down to the register that holds the value.
void FollowCaching(std::vector<NodeRecord>& nodes, const std::vector<std::optional<CachingMode>>& stated)
{
    for (NodeIndex i = 0; i < nodes.size(); ++i) {
        NodeIndex at = i;
        // At most 16 nodes are looked at per start, which also ends a value chain that loops. A
        // mode stated along the way wins over the register default: if A takes its value from
        // register B and neither states a mode, both get WriteThrough. A chain that ends without
        // either keeps the record's default.
        for (int depth = 0; depth < 16; ++depth) {
            if (stated[at]) {
                nodes[i].caching = *stated[at];
                break;
            }
            if (nodes[at].isRegister) {
                nodes[i].caching = CachingMode::WriteThrough;
                break;
            }
            if (nodes[at].valueChain.empty())
                break;
            at = nodes[at].valueChain.front();
        }
    }
}

// The guard has evaluated most constant extents already; a struct entry's it leaves alone.
std::optional<std::pair<uint64_t, uint64_t>> StaticRange(const NodeGuard& guard, NodeIndex node,
                                                         ArvGcFeatureNode* r)
{
    if (const auto& stated = guard.StatedExtent(node))
        return stated;
    GError* error = nullptr;
    const guint64 address = arv_gc_register_get_address(ARV_GC_REGISTER(r), &error);
    // Length is read only if the address succeeded, since GLib requires an unset error for each
    // call. The pair is address, then length; a failure of either gives no range.
    const guint64 length = error ? 0 : arv_gc_register_get_length(ARV_GC_REGISTER(r), &error);
    std::optional<std::pair<uint64_t, uint64_t>> range;
    if (error == nullptr)
        range = std::make_pair(address, length);
    g_clear_error(&error);
    return range;
}

}  // namespace

void NodeMap::Impl::BuildLinks()
{
    // What each node states itself, read in the one walk of its children: caching follows
    // value chains and would ask the nodes along them again and again.
    std::vector<std::optional<CachingMode>> statedCaching(nodes.size());
    // Indexed by node, unlike staticRange below, which is indexed by position in registers.
    std::vector<bool> dynamicExtent(nodes.size());
    for (NodeIndex i = 0; i < nodes.size(); ++i) {
        NodeRecord& n = nodes[i];
        const NodeChildren& children = guard.Children().Of(ARV_DOM_NODE(n.arv));
        AddLinks(*this, i, children);
        // Clamped so the cast stays within 0 to 2: a value of -1 becomes 0 and 5 becomes 2.
        if (ArvGcPropertyNode* p = children.Find(ARV_GC_PROPERTY_NODE_TYPE_CACHABLE))
            statedCaching[i] = static_cast<CachingMode>(
                std::clamp<int>(arv_gc_property_node_get_cachable(p, ARV_GC_CACHABLE_NO_CACHE), 0, 2));
        dynamicExtent[i] = n.isRegister && HasDynamicExtent(children);
        // An entry's enumeration counts as its dependent, so whatever affects the entry reaches
        // the enumeration as well.
        if (n.enumeration)
            n.dependents.push_back(*n.enumeration);
    }
    // Waits until every node is linked, because AddLinks also writes into other nodes' lists.
    // Duplicates arise when, for example, one node names the same target as both minimum and
    // maximum.
    for (NodeRecord& n : nodes) {
        std::sort(n.dependents.begin(), n.dependents.end());
        n.dependents.erase(std::unique(n.dependents.begin(), n.dependents.end()), n.dependents.end());
    }
    FollowCaching(nodes, statedCaching);
    staticRange.resize(registers.size());
    for (size_t k = 0; k < registers.size(); ++k) {
        // Refused registers and those with a changeable address or length keep an empty range.
        if (guard.Refusal(registers[k]).empty() && !dynamicExtent[registers[k]])
            staticRange[k] = StaticRange(guard, registers[k], nodes[registers[k]].arv);
    }
}

// Walks breadth-first through category membership from Root. Setting the flag before queueing
// makes categories that list each other end the walk. Without a Root node nothing is marked, and
// Root itself is marked only if some category lists it.
void NodeMap::Impl::MarkFeatures()
{
    const auto root = byName.find("Root");
    if (root == byName.end())
        return;
    std::deque<NodeIndex> queue{root->second};
    while (!queue.empty()) {
        const NodeIndex at = queue.front();
        queue.pop_front();
        for (NodeIndex child : nodes[at].categoryFeatures) {
            if (nodes[child].feature)
                continue;
            nodes[child].feature = true;
            queue.push_back(child);
        }
    }
}

std::unique_ptr<NodeMap> NodeMap::Create(std::shared_ptr<Port> port, std::string_view description)
{
    std::vector<DataWindow> windows;
    // Rewriting also fills windows, one for each data port it turns into an address window, so it
    // must finish before the port is wrapped.
    const std::string xml = RewriteDataPorts(WithoutBlanksBetweenElements(DescriptionXml(description)), windows);
    std::shared_ptr<WindowedPort> windowed;
    // With windows present, the wrapper replaces the plain port, so Impl's port and windowed refer
    // to the same object. A null port is passed on unwrapped, and the Impl constructor rejects it
    // with InvalidArgument.
    if (port && !windows.empty()) {
        windowed = std::make_shared<WindowedPort>(port, std::move(windows));
        port = windowed;
    }
    auto impl = std::make_unique<Impl>(std::move(port), std::move(windowed), xml);
    // Follows dependents and looks up names, both of which exist only once the constructor has
    // finished.
    impl->MarkWindowDependents();
    return std::unique_ptr<NodeMap>(new NodeMap(std::move(impl)));
}

void NodeMap::Impl::MarkWindowDependents()
{
    // Sized even when there are no windows, so it can be indexed by any node.
    windowDeps.assign(nodes.size(), {});
    if (!windowed)
        return;
    // For each window, marks its port node and everything that depends on it, directly or through
    // other nodes. If R depends on port P of window 0 and F depends on R, then P, R and F all list
    // 0.
    for (size_t w = 0; w < windowed->windows.size(); ++w) {
        const auto start = byName.find(windowed->windows[w].port);
        if (start == byName.end())
            continue;
        std::vector<NodeIndex> todo{start->second};
        while (!todo.empty()) {
            const NodeIndex at = todo.back();
            todo.pop_back();
            auto& deps = windowDeps[at];
            // Finding the window already listed doubles as the visited check, which ends
            // dependency cycles and keeps each window at most once per node.
            if (std::find(deps.begin(), deps.end(), w) != deps.end())
                continue;
            deps.push_back(w);
            for (NodeIndex next : nodes[at].dependents)
                todo.push_back(next);
        }
    }
}

}  // namespace kestrel_genapi
