#include "Description.h"
#include "NodeMapImpl.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>

namespace kestrel_genapi {
namespace {

std::mutex logMutex;
LogSink logSink;
// The XML parser's complaints on this thread, which make a description unusable.
thread_local int xmlErrors = 0;
thread_local std::string lastXmlError;

void RouteLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (domain != nullptr && std::strcmp(domain, "XML") == 0 &&
        (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        ++xmlErrors;
        lastXmlError = message ? message : "";
    }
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
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        // Aravis's own checks log without a domain, its XML parser as "XML", its type checks
        // as GLib-GObject.
        for (const char* domain : {"Aravis", static_cast<const char*>(nullptr), "XML", "GLib-GObject"})
            g_log_set_handler(domain, levels, RouteLog, nullptr);
    });
}

ErrorCode CodeOf(const GError* error)
{
    if (error->domain == ARV_GC_ERROR) {
        switch (error->code) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
                return ErrorCode::OutOfRange;
            case ARV_GC_ERROR_READ_ONLY:
                return ErrorCode::AccessDenied;
            case ARV_GC_ERROR_NO_EVENT_IMPLEMENTATION:
                return ErrorCode::NotImplemented;
            default:
                return ErrorCode::Io;
        }
    }
    return ErrorCode::Io;
}

void ThrowIfFailed(GError* error)
{
    if (error == nullptr)
        return;
    const ErrorCode code = CodeOf(error);
    const std::string text = error->message ? error->message : "ArvGc call failed";
    g_error_free(error);
    throw Error(code, text);
}

// Runs one ArvGc call that reports through a GError and turns a failure into our exception.
template <class Call>
auto Checked(Call&& call)
{
    GError* error = nullptr;
    if constexpr (std::is_void_v<decltype(call(&error))>) {
        call(&error);
        ThrowIfFailed(error);
    } else {
        auto result = call(&error);
        ThrowIfFailed(error);
        return result;
    }
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string Trimmed(const char* text)
{
    std::string_view view = text ? text : "";
    const auto first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = view.find_last_not_of(" \t\r\n");
    return std::string(view.substr(first, last - first + 1));
}

std::string PropertyText(ArvDomNode* property)
{
    std::string text;
    for (ArvDomNode* c = arv_dom_node_get_first_child(property); c; c = arv_dom_node_get_next_sibling(c)) {
        if (ARV_IS_DOM_CHARACTER_DATA(c))
            text += Text(arv_dom_character_data_get_data(ARV_DOM_CHARACTER_DATA(c)));
    }
    return Trimmed(text.c_str());
}

ArvGcPropertyNode* FindProperty(ArvGcFeatureNode* node, ArvGcPropertyNodeType type)
{
    for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(node)); c; c = arv_dom_node_get_next_sibling(c)) {
        if (ARV_IS_GC_PROPERTY_NODE(c) && arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c)) == type)
            return ARV_GC_PROPERTY_NODE(c);
    }
    return nullptr;
}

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

std::string DoubleText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

const char* TypeName(NodeType type)
{
    switch (type) {
        case NodeType::Integer:
            return "Integer";
        case NodeType::Boolean:
            return "Boolean";
        case NodeType::Command:
            return "Command";
        case NodeType::Float:
            return "Float";
        case NodeType::String:
            return "String";
        case NodeType::Register:
            return "Register";
        case NodeType::Category:
            return "Category";
        case NodeType::Enumeration:
            return "Enumeration";
        case NodeType::EnumerationEntry:
            return "EnumEntry";
        case NodeType::Other:
            break;
    }
    return "plain";
}

// An exception must not unwind through Aravis's C frames: it becomes a failed transfer.
gboolean PortRead(void* context, guint64 address, void* data, guint32 size)
{
    try {
        return static_cast<Port*>(context)->Read(address, data, size) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

gboolean PortWrite(void* context, guint64 address, const void* data, guint32 size)
{
    try {
        return static_cast<Port*>(context)->Write(address, data, size) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

}  // namespace

void SetLogSink(LogSink sink)
{
    InstallLogHandler();
    std::lock_guard<std::mutex> lock(logMutex);
    logSink = std::move(sink);
}

// ---------------------------------------------------------------------------------------------
// Construction

NodeMap::Impl::Impl(std::shared_ptr<Port> p, const std::string& xml) : port(std::move(p))
{
    if (!port)
        throw Error(ErrorCode::InvalidArgument, "Node map needs a port");
    InstallLogHandler();
    const int errorsBefore = xmlErrors;
    device = kg_port_device_new(PortRead, PortWrite, port.get(), xml.data(), xml.size());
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
        BuildNodes();
        BuildLinks();
        MarkFeatures();
        baseline.resize(nodes.size());
        pendingFlag.resize(nodes.size());
        lastChange.resize(nodes.size());
        pollElapsed.assign(polled.size(), 0);
        Scope scope(*this);
        // A value the device changes before the first poll must still count as a change.
        EnsureBaselines(Closure(polled));
    } catch (...) {
        g_clear_object(&device);
        throw;
    }
}

NodeMap::Impl::~Impl()
{
    g_clear_object(&device);
}

void NodeMap::Impl::BuildNodes()
{
    ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc));
    Collect(ARV_DOM_NODE(root), std::nullopt);
    for (NodeIndex i = 0; i < nodes.size(); ++i)
        byName.emplace(nodes[i].name, i);  // first of a duplicated name wins
}

void NodeMap::Impl::Collect(ArvDomNode* parent, std::optional<NodeIndex> enumeration)
{
    for (ArvDomNode* c = arv_dom_node_get_first_child(parent); c; c = arv_dom_node_get_next_sibling(c)) {
        if (ARV_IS_GC_PROPERTY_NODE(c) || !ARV_IS_DOM_ELEMENT(c))
            continue;
        if (!ARV_IS_GC_FEATURE_NODE(c)) {
            Collect(c, enumeration);
            continue;
        }
        ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(c);
        const char* name = arv_gc_feature_node_get_name(feature);
        std::optional<NodeIndex> self;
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
                record.name = "EnumEntry_" + nodes[*enumeration].name + "_" + name;
            }
            record.isRegister = IsRegisterTag(record.tag) && ARV_IS_GC_REGISTER(c);
            if (ArvGcPropertyNode* p = FindProperty(feature, ARV_GC_PROPERTY_NODE_TYPE_POLLING_TIME)) {
                GError* error = nullptr;
                const gint64 ms = arv_gc_property_node_get_int64(p, &error);
                if (error == nullptr)
                    record.pollingTime = ms;
                g_clear_error(&error);
            }
            if (ArvGcPropertyNode* p = FindProperty(feature, ARV_GC_PROPERTY_NODE_TYPE_STREAMABLE))
                record.streamable =
                    arv_gc_property_node_get_streamable(p, ARV_GC_STREAMABLE_NO) == ARV_GC_STREAMABLE_YES;
            record.hasIncrement = FindProperty(feature, ARV_GC_PROPERTY_NODE_TYPE_INCREMENT) != nullptr ||
                                  FindProperty(feature, ARV_GC_PROPERTY_NODE_TYPE_P_INCREMENT) != nullptr;
            self = static_cast<NodeIndex>(nodes.size());
            if (record.pollingTime >= 0)
                polled.push_back(*self);
            if (record.isRegister)
                registers.push_back(*self);
            if (enumeration && record.type == NodeType::EnumerationEntry)
                nodes[*enumeration].entries.push_back(*self);
            nodes.push_back(std::move(record));
        }
        const bool isEnumeration = self && nodes[*self].type == NodeType::Enumeration;
        Collect(c, isEnumeration ? self : enumeration);
    }
}

void NodeMap::Impl::BuildLinks()
{
    for (NodeIndex i = 0; i < nodes.size(); ++i) {
        NodeRecord& n = nodes[i];
        for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(n.arv)); c;
             c = arv_dom_node_get_next_sibling(c)) {
            if (!ARV_IS_GC_PROPERTY_NODE(c))
                continue;
            const ArvGcPropertyNodeType type = arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c));
            if (type < ARV_GC_PROPERTY_NODE_TYPE_P_UNKNONW)
                continue;
            const auto target = byName.find(PropertyText(c));
            if (target == byName.end() || target->second == i)
                continue;
            const NodeIndex t = target->second;
            switch (type) {
                case ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE:
                    n.categoryFeatures.push_back(t);
                    break;
                case ARV_GC_PROPERTY_NODE_TYPE_P_SELECTED:
                    n.selected.push_back(t);
                    nodes[t].selecting.push_back(i);
                    n.dependents.push_back(t);
                    break;
                case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE:
                case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_INDEXED:
                case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_DEFAULT:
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
        if (n.enumeration)
            n.dependents.push_back(*n.enumeration);
    }
    for (NodeRecord& n : nodes) {
        std::sort(n.dependents.begin(), n.dependents.end());
        n.dependents.erase(std::unique(n.dependents.begin(), n.dependents.end()), n.dependents.end());
    }
    // Caching follows the value chain down to the register that holds the value.
    for (NodeRecord& n : nodes) {
        const NodeRecord* at = &n;
        for (int depth = 0; depth < 16 && at; ++depth) {
            if (ArvGcPropertyNode* p = FindProperty(at->arv, ARV_GC_PROPERTY_NODE_TYPE_CACHABLE)) {
                n.caching = static_cast<CachingMode>(
                    std::clamp<int>(arv_gc_property_node_get_cachable(p, ARV_GC_CACHABLE_NO_CACHE), 0, 2));
                break;
            }
            if (at->isRegister) {
                n.caching = CachingMode::WriteThrough;
                break;
            }
            at = at->valueChain.empty() ? nullptr : &nodes[at->valueChain.front()];
        }
    }
    staticRange.resize(registers.size());
    for (size_t k = 0; k < registers.size(); ++k) {
        ArvGcFeatureNode* r = nodes[registers[k]].arv;
        if (FindProperty(r, ARV_GC_PROPERTY_NODE_TYPE_P_ADDRESS) ||
            FindProperty(r, ARV_GC_PROPERTY_NODE_TYPE_P_INDEX) || FindProperty(r, ARV_GC_PROPERTY_NODE_TYPE_P_LENGTH))
            continue;
        GError* error = nullptr;
        const guint64 address = arv_gc_register_get_address(ARV_GC_REGISTER(r), &error);
        const guint64 length = error ? 0 : arv_gc_register_get_length(ARV_GC_REGISTER(r), &error);
        if (error == nullptr)
            staticRange[k] = std::make_pair(address, length);
        g_clear_error(&error);
    }
}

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

// ---------------------------------------------------------------------------------------------
// Lock and change delivery

void NodeMap::Impl::LockMap()
{
    mutex.lock();
    owner.store(std::this_thread::get_id());
    ++depth;
}

void NodeMap::Impl::UnlockMap()
{
    if (owner.load() != std::this_thread::get_id())
        throw Error(ErrorCode::InvalidArgument, "Node map is not locked by this thread");
    std::vector<Change> changed;
    ChangeListener deliver;
    if (--depth == 0) {
        changed.reserve(pending.size());
        for (NodeIndex i : pending) {
            pendingFlag[i] = false;
            changed.push_back(Change{i, lastChange[i]});
        }
        pending.clear();
        if (!changed.empty())
            deliver = listener;
        owner.store(std::thread::id());
    }
    mutex.unlock();
    if (deliver) {
        try {
            deliver(changed);
        } catch (...) {
            // A listener's failure must not undo a write that has happened.
        }
    }
}

std::vector<NodeIndex> NodeMap::Impl::WriteClosure(NodeIndex node)
{
    std::vector<NodeIndex> seeds{node};
    std::vector<bool> seen(nodes.size());
    seen[node] = true;
    for (size_t k = 0; k < seeds.size(); ++k) {
        for (NodeIndex next : nodes[seeds[k]].valueChain) {
            if (!seen[next]) {
                seen[next] = true;
                seeds.push_back(next);
            }
        }
    }
    // Registers sharing memory with the written one (bit fields of one word) change too.
    const size_t chain = seeds.size();
    for (size_t k = 0; k < chain; ++k) {
        if (!nodes[seeds[k]].isRegister)
            continue;
        GError* error = nullptr;
        ArvGcRegister* reg = ARV_GC_REGISTER(nodes[seeds[k]].arv);
        const guint64 address = arv_gc_register_get_address(reg, &error);
        const guint64 length = error ? 0 : arv_gc_register_get_length(reg, &error);
        const bool known = error == nullptr;
        g_clear_error(&error);
        if (!known)
            continue;
        for (NodeIndex r : RegistersOverlapping(address, length)) {
            if (!seen[r]) {
                seen[r] = true;
                seeds.push_back(r);
            }
        }
    }
    return Closure(std::move(seeds));
}

std::vector<NodeIndex> NodeMap::Impl::Closure(std::vector<NodeIndex> seeds) const
{
    std::vector<bool> seen(nodes.size());
    std::vector<NodeIndex> out;
    for (NodeIndex s : seeds) {
        if (!seen[s]) {
            seen[s] = true;
            out.push_back(s);
        }
    }
    for (size_t k = 0; k < out.size(); ++k) {
        for (NodeIndex d : nodes[out[k]].dependents) {
            if (!seen[d]) {
                seen[d] = true;
                out.push_back(d);
            }
        }
    }
    return out;
}

std::vector<NodeIndex> NodeMap::Impl::RegistersOverlapping(uint64_t address, uint64_t size)
{
    std::vector<NodeIndex> out;
    if (size == 0)
        return out;
    for (size_t k = 0; k < registers.size(); ++k) {
        uint64_t start = 0;
        uint64_t length = 0;
        if (staticRange[k]) {
            std::tie(start, length) = *staticRange[k];
        } else {
            GError* error = nullptr;
            ArvGcRegister* reg = ARV_GC_REGISTER(nodes[registers[k]].arv);
            start = arv_gc_register_get_address(reg, &error);
            length = error ? 0 : arv_gc_register_get_length(reg, &error);
            if (error != nullptr)
                length = 0;
            g_clear_error(&error);
        }
        if (length != 0 && start < address + size && address < start + length)
            out.push_back(registers[k]);
    }
    return out;
}

std::string NodeMap::Impl::Fingerprint(NodeIndex node)
{
    const NodeRecord& n = nodes[node];
    const AccessStatus access = Access(node);
    std::string fp(1, static_cast<char>('0' + static_cast<int>(access)));
    auto part = [&fp](auto&& read) {
        fp += '|';
        try {
            fp += read();
        } catch (const std::exception&) {
            fp += '!';
        }
    };
    const bool readable = IsReadable(access);
    switch (n.type) {
        case NodeType::Integer:
            if (readable)
                part([&] { return std::to_string(GetInteger(node)); });
            part([&] {
                ArvGcInteger* i = ARV_GC_INTEGER(n.arv);
                return std::to_string(Checked([&](GError** e) { return arv_gc_integer_get_min(i, e); })) + "," +
                       std::to_string(Checked([&](GError** e) { return arv_gc_integer_get_max(i, e); })) + "," +
                       std::to_string(Checked([&](GError** e) { return arv_gc_integer_get_inc(i, e); }));
            });
            break;
        case NodeType::Float:
            if (readable)
                part([&] { return DoubleText(GetFloat(node)); });
            part([&] {
                ArvGcFloat* x = ARV_GC_FLOAT(n.arv);
                return DoubleText(Checked([&](GError** e) { return arv_gc_float_get_min(x, e); })) + "," +
                       DoubleText(Checked([&](GError** e) { return arv_gc_float_get_max(x, e); })) + "," +
                       DoubleText(Checked([&](GError** e) { return arv_gc_float_get_inc(x, e); }));
            });
            break;
        case NodeType::Boolean:
        case NodeType::String:
            if (readable)
                part([&] { return ValueText(node); });
            break;
        case NodeType::Enumeration:
            if (readable)
                part([&] {
                    return Checked([&](GError** e) {
                        return std::to_string(arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(n.arv), e));
                    });
                });
            for (NodeIndex e : n.entries)
                fp += static_cast<char>('0' + static_cast<int>(Access(e)));
            break;
        case NodeType::Register:
            part([&] {
                ArvGcRegister* r = ARV_GC_REGISTER(n.arv);
                const guint64 address = Checked([&](GError** e) { return arv_gc_register_get_address(r, e); });
                const guint64 length = Checked([&](GError** e) { return arv_gc_register_get_length(r, e); });
                std::string text = std::to_string(address) + "," + std::to_string(length);
                // Large blocks (file buffers) are too costly to compare on every change.
                if (readable && length > 0 && length <= 256) {
                    std::string bytes(length, '\0');
                    Checked([&](GError** e) { return arv_gc_register_get(r, bytes.data(), length, e); });
                    text += "," + bytes;
                }
                return text;
            });
            break;
        default:
            break;
    }
    return fp;
}

void NodeMap::Impl::EnsureBaselines(const std::vector<NodeIndex>& list)
{
    for (NodeIndex i : list) {
        if (!baseline[i])
            baseline[i] = Fingerprint(i);
    }
}

void NodeMap::Impl::Compare(const std::vector<NodeIndex>& list)
{
    for (NodeIndex i : list) {
        std::string now = Fingerprint(i);
        if (baseline[i] && *baseline[i] == now)
            continue;
        const bool known = baseline[i].has_value();
        baseline[i] = std::move(now);
        if (!known)
            continue;
        lastChange[i] = ++changeSerial;
        if (!pendingFlag[i]) {
            pendingFlag[i] = true;
            pending.push_back(i);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Node access helpers

const NodeRecord& NodeMap::Impl::At(NodeIndex node) const
{
    if (node >= nodes.size())
        throw Error(ErrorCode::InvalidArgument, "No node with index " + std::to_string(node));
    return nodes[node];
}

const NodeRecord& NodeMap::Impl::Typed(NodeIndex node, NodeType type) const
{
    const NodeRecord& n = At(node);
    if (n.type != type)
        throw Error(ErrorCode::WrongType,
                    "Node '" + n.name + "' is of type " + TypeName(n.type) + ", not " + TypeName(type));
    return n;
}

AccessStatus NodeMap::Impl::Access(NodeIndex node)
{
    const NodeRecord& n = At(node);
    if (windowed && node < windowDeps.size()) {
        for (size_t w : windowDeps[node]) {
            if (!windowed->windows[w].data)
                return AccessStatus::NotAvailable;
        }
    }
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
    const gboolean locked = arv_gc_feature_node_is_locked(n.arv, &error);
    // A lock that cannot be evaluated keeps the node from being written.
    const bool lockedOrUnknown = error != nullptr || locked;
    g_clear_error(&error);
    switch (arv_gc_feature_node_get_actual_access_mode(n.arv)) {
        case ARV_GC_ACCESS_MODE_RO:
            return AccessStatus::ReadOnly;
        case ARV_GC_ACCESS_MODE_WO:
            return lockedOrUnknown ? AccessStatus::NotAvailable : AccessStatus::WriteOnly;
        default:
            return lockedOrUnknown ? AccessStatus::ReadOnly : AccessStatus::ReadWrite;
    }
}

void NodeMap::Impl::RequireReadable(NodeIndex node)
{
    if (!IsReadable(Access(node)))
        throw Error(ErrorCode::AccessDenied, "Node '" + nodes[node].name + "' is not readable");
}

void NodeMap::Impl::RequireWritable(NodeIndex node)
{
    if (!IsWritable(Access(node)))
        throw Error(ErrorCode::AccessDenied, "Node '" + nodes[node].name + "' is not writable");
}

int64_t NodeMap::Impl::GetInteger(NodeIndex node)
{
    const NodeRecord& n = Typed(node, NodeType::Integer);
    RequireReadable(node);
    return Checked([&](GError** e) { return arv_gc_integer_get_value(ARV_GC_INTEGER(n.arv), e); });
}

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
    if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
        throw Error(ErrorCode::OutOfRange, "Value " + std::to_string(value) + " of '" + n.name +
                                               "' is not a multiple of its increment " + std::to_string(inc));
    Mutate(node, [&] { Checked([&](GError** e) { arv_gc_integer_set_value(i, value, e); }); });
}

double NodeMap::Impl::GetFloat(NodeIndex node)
{
    const NodeRecord& n = Typed(node, NodeType::Float);
    RequireReadable(node);
    return Checked([&](GError** e) { return arv_gc_float_get_value(ARV_GC_FLOAT(n.arv), e); });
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
    if (!(value >= min && value <= max))
        throw Error(ErrorCode::OutOfRange, "Value " + DoubleText(value) + " of '" + n.name + "' is outside [" +
                                               DoubleText(min) + ", " + DoubleText(max) + "]");
    Mutate(node, [&] { Checked([&](GError** e) { arv_gc_float_set_value(x, value, e); }); });
}

std::optional<NodeIndex> NodeMap::Impl::CurrentEntry(NodeIndex enumeration)
{
    const NodeRecord& n = Typed(enumeration, NodeType::Enumeration);
    RequireReadable(enumeration);
    int64_t value = 0;
    {
        value = Checked([&](GError** e) { return arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(n.arv), e); });
    }
    for (NodeIndex e : n.entries) {
        GError* error = nullptr;
        const gint64 v = arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(nodes[e].arv), &error);
        const bool ok = error == nullptr;
        g_clear_error(&error);
        if (ok && v == value)
            return e;
    }
    return std::nullopt;
}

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
            return Checked([&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n.arv), e) ? "1" : "0"; });
        }
        case NodeType::String: {
            RequireReadable(node);
            return Checked([&](GError** e) { return Text(arv_gc_string_get_value(ARV_GC_STRING(n.arv), e)); });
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
            const auto r = std::from_chars(first, last, value);
            if (r.ec != std::errc() || r.ptr != last)
                throw bad();
            SetInteger(node, value);
            return;
        }
        case NodeType::Float: {
            double value = 0;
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
        case NodeType::String:
            RequireWritable(node);
            Mutate(node, [&] {
                Checked([&](GError** e) { arv_gc_string_set_value(ARV_GC_STRING(n.arv), text.c_str(), e); });
            });
            return;
        case NodeType::Enumeration:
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

std::unique_ptr<NodeMap> NodeMap::Create(std::shared_ptr<Port> port, std::string_view description)
{
    std::vector<DataWindow> windows;
    const std::string xml = RewriteDataPorts(DescriptionXml(description), windows);
    std::shared_ptr<WindowedPort> windowed;
    if (port && !windows.empty()) {
        windowed = std::make_shared<WindowedPort>(port, std::move(windows));
        port = windowed;
    }
    auto impl = std::make_unique<Impl>(std::move(port), xml);
    impl->windowed = std::move(windowed);
    impl->MarkWindowDependents();
    return std::unique_ptr<NodeMap>(new NodeMap(std::move(impl)));
}

void NodeMap::Impl::MarkWindowDependents()
{
    windowDeps.assign(nodes.size(), {});
    if (!windowed)
        return;
    for (size_t w = 0; w < windowed->windows.size(); ++w) {
        const auto start = byName.find(windowed->windows[w].port);
        if (start == byName.end())
            continue;
        std::vector<NodeIndex> todo{start->second};
        while (!todo.empty()) {
            const NodeIndex at = todo.back();
            todo.pop_back();
            auto& deps = windowDeps[at];
            if (std::find(deps.begin(), deps.end(), w) != deps.end())
                continue;
            deps.push_back(w);
            for (NodeIndex next : nodes[at].dependents)
                todo.push_back(next);
        }
    }
}

std::vector<uint64_t> NodeMap::ChunkIds() const
{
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
    if (!impl_->windowed)
        return;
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
    if (!impl_->windowed)
        return;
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
    return impl_->At(node).name;
}

std::string NodeMap::DisplayName(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    const char* display = arv_gc_feature_node_get_display_name(n.arv);
    return display && *display ? std::string(display) : Text(arv_gc_feature_node_get_name(n.arv));
}

std::string NodeMap::Description(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    return Text(arv_gc_feature_node_get_description(impl_->At(node).arv));
}

std::string NodeMap::ToolTip(NodeIndex node) const
{
    Impl::Scope scope(*impl_);
    return Text(arv_gc_feature_node_get_tooltip(impl_->At(node).arv));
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

std::vector<NodeIndex> NodeMap::SelectingNodes(NodeIndex node) const
{
    return impl_->At(node).selecting;
}

std::vector<NodeIndex> NodeMap::SelectedNodes(NodeIndex node) const
{
    return impl_->At(node).selected;
}

int64_t NodeMap::IntegerMin(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_integer_get_min(ARV_GC_INTEGER(impl_->Typed(node, NodeType::Integer).arv), e);
    });
}

int64_t NodeMap::IntegerMax(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_integer_get_max(ARV_GC_INTEGER(impl_->Typed(node, NodeType::Integer).arv), e);
    });
}

int64_t NodeMap::IntegerInc(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_integer_get_inc(ARV_GC_INTEGER(impl_->Typed(node, NodeType::Integer).arv), e);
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
    impl_->SetInteger(node, value);
}

double NodeMap::FloatMin(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked(
        [&](GError** e) { return arv_gc_float_get_min(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv), e); });
}

double NodeMap::FloatMax(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked(
        [&](GError** e) { return arv_gc_float_get_max(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv), e); });
}

double NodeMap::FloatInc(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Float);
    // ArvGc answers the smallest positive double for a float without increment.
    if (!n.hasIncrement)
        return 0.0;
    return Checked([&](GError** e) { return arv_gc_float_get_inc(ARV_GC_FLOAT(n.arv), e); });
}

DisplayNotation NodeMap::GetDisplayNotation(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const int notation = arv_gc_float_get_display_notation(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv));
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
    impl_->SetFloat(node, value);
}

IncrementType NodeMap::GetIncrementType(NodeIndex node) const
{
    const NodeRecord& n = impl_->At(node);
    if (n.type != NodeType::Integer && n.type != NodeType::Float)
        throw Error(ErrorCode::WrongType, "Node '" + n.name + "' has no increment");
    return n.hasIncrement ? IncrementType::Fixed : IncrementType::None;
}

std::string NodeMap::Unit(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    if (n.type == NodeType::Integer)
        return Text(arv_gc_integer_get_unit(ARV_GC_INTEGER(n.arv)));
    return Text(arv_gc_float_get_unit(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv)));
}

Representation NodeMap::GetRepresentation(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->At(node);
    const int r = n.type == NodeType::Integer
                      ? arv_gc_integer_get_representation(ARV_GC_INTEGER(n.arv))
                      : arv_gc_float_get_representation(ARV_GC_FLOAT(impl_->Typed(node, NodeType::Float).arv));
    return r < 0 || r > 6 ? Representation::PureNumber : static_cast<Representation>(r);
}

bool NodeMap::GetBoolean(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    impl_->Typed(node, NodeType::Boolean);
    return impl_->ValueText(node) == "1";
}

void NodeMap::SetBoolean(NodeIndex node, bool value)
{
    Impl::Scope scope(*impl_);
    impl_->Typed(node, NodeType::Boolean);
    impl_->SetFromText(node, value ? "1" : "0");
}

int64_t NodeMap::StringMaxLength(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_string_get_max_length(ARV_GC_STRING(impl_->Typed(node, NodeType::String).arv), e);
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
    const NodeRecord& n = impl_->Typed(node, NodeType::String);
    int64_t max = 0;
    {
        max = Checked([&](GError** e) { return arv_gc_string_get_max_length(ARV_GC_STRING(n.arv), e); });
    }
    // ArvGc would cut a long text silently.
    if (value.size() > static_cast<uint64_t>(std::max<int64_t>(max, 0)))
        throw Error(ErrorCode::OutOfRange, "Text of " + std::to_string(value.size()) + " bytes exceeds the " +
                                               std::to_string(max) + " of '" + n.name + "'");
    if (value.find('\0') != std::string::npos)
        throw Error(ErrorCode::InvalidArgument, "Text for '" + n.name + "' holds a NUL");
    impl_->SetFromText(node, value);
}

void NodeMap::Execute(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Command);
    impl_->RequireWritable(node);
    impl_->Mutate(node, [&] { Checked([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(n.arv), e); }); });
}

bool NodeMap::IsDone(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Command);
    // ArvGc has no done test: the command is still running while its register holds the command value.
    if (n.valueChain.empty())
        return true;
    const NodeRecord& target = impl_->nodes[n.valueChain.front()];
    if (target.type != NodeType::Integer || !IsReadable(impl_->Access(n.valueChain.front())))
        return true;
    int64_t commandValue = 1;
    if (ArvGcPropertyNode* p = FindProperty(n.arv, ARV_GC_PROPERTY_NODE_TYPE_COMMAND_VALUE)) {
        commandValue = Checked([&](GError** e) { return arv_gc_property_node_get_int64(p, e); });
    } else if (ArvGcPropertyNode* pp = FindProperty(n.arv, ARV_GC_PROPERTY_NODE_TYPE_P_COMMAND_VALUE)) {
        commandValue = Checked([&](GError** e) { return arv_gc_property_node_get_int64(pp, e); });
    }
    return Checked([&](GError** e) { return arv_gc_integer_get_value(ARV_GC_INTEGER(target.arv), e) != commandValue; });
}

uint64_t NodeMap::RegisterAddress(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_register_get_address(ARV_GC_REGISTER(impl_->Typed(node, NodeType::Register).arv), e);
    });
}

uint64_t NodeMap::RegisterLength(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_register_get_length(ARV_GC_REGISTER(impl_->Typed(node, NodeType::Register).arv), e);
    });
}

namespace {

// A description may state any length; a block beyond this is refused rather than allocated.
constexpr uint64_t kMaxRegisterLength = 64u * 1024u * 1024u;

uint64_t CheckedLength(const NodeRecord& n, const void* data, size_t size, const char* what)
{
    const uint64_t length = Checked([&](GError** e) { return arv_gc_register_get_length(ARV_GC_REGISTER(n.arv), e); });
    if (size > length || length > kMaxRegisterLength || (size > 0 && data == nullptr))
        throw Error(ErrorCode::InvalidArgument, std::string(what) + " of " + std::to_string(size) + " bytes with the " +
                                                    std::to_string(length) + "-byte register '" + n.name + "'");
    return length;
}

}  // namespace

void NodeMap::ReadRegister(NodeIndex node, void* data, size_t size)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(node, NodeType::Register);
    impl_->RequireReadable(node);
    const uint64_t length = CheckedLength(n, data, size, "Read");
    if (length == 0)
        return;
    std::string bytes(length, '\0');
    Checked([&](GError** e) { arv_gc_register_get(ARV_GC_REGISTER(n.arv), bytes.data(), length, e); });
    if (size > 0)
        std::memcpy(data, bytes.data(), size);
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
    if (size < length && IsReadable(impl_->Access(node)))
        Checked([&](GError** e) { arv_gc_register_get(ARV_GC_REGISTER(n.arv), bytes.data(), length, e); });
    if (size > 0)
        std::memcpy(bytes.data(), data, size);
    impl_->Mutate(node, [&] {
        Checked([&](GError** e) { arv_gc_register_set(ARV_GC_REGISTER(n.arv), bytes.data(), length, e); });
    });
}

std::vector<NodeIndex> NodeMap::CategoryFeatures(NodeIndex node) const
{
    return impl_->Typed(node, NodeType::Category).categoryFeatures;
}

std::vector<NodeIndex> NodeMap::Entries(NodeIndex enumeration) const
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
    impl_->SelectEntry(enumeration, entry);
}

void NodeMap::SetEntryByValue(NodeIndex enumeration, int64_t value)
{
    Impl::Scope scope(*impl_);
    const NodeRecord& n = impl_->Typed(enumeration, NodeType::Enumeration);
    for (NodeIndex e : n.entries) {
        if (EntryValue(e) == value) {
            impl_->SelectEntry(enumeration, e);
            return;
        }
    }
    throw Error(ErrorCode::OutOfRange, "'" + n.name + "' has no entry of value " + std::to_string(value));
}

void NodeMap::SetEntryBySymbolic(NodeIndex enumeration, std::string_view symbolic)
{
    Impl::Scope scope(*impl_);
    impl_->Typed(enumeration, NodeType::Enumeration);
    impl_->SetFromText(enumeration, std::string(symbolic));
}

int64_t NodeMap::EntryValue(NodeIndex entry)
{
    Impl::Scope scope(*impl_);
    return Checked([&](GError** e) {
        return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(impl_->Typed(entry, NodeType::EnumerationEntry).arv), e);
    });
}

std::string NodeMap::EntrySymbolic(NodeIndex entry) const
{
    // ArvGc drops the Symbolic element, so the entry's Name is its symbolic value.
    return Text(arv_gc_feature_node_get_name(impl_->Typed(entry, NodeType::EnumerationEntry).arv));
}

void NodeMap::Poll(int64_t elapsedMs)
{
    Impl::Scope scope(*impl_);
    std::vector<NodeIndex> due;
    for (size_t k = 0; k < impl_->polled.size(); ++k) {
        impl_->pollElapsed[k] += std::max<int64_t>(elapsedMs, 0);
        if (impl_->pollElapsed[k] >= impl_->nodes[impl_->polled[k]].pollingTime) {
            impl_->pollElapsed[k] = 0;
            due.push_back(impl_->polled[k]);
        }
    }
    if (due.empty())
        return;
    const auto affected = impl_->Closure(std::move(due));
    impl_->Compare(affected);
}

void NodeMap::InvalidateNode(NodeIndex node)
{
    Impl::Scope scope(*impl_);
    impl_->At(node);
    impl_->Compare(impl_->Closure({node}));
}

void NodeMap::InvalidateMemory(uint64_t address, uint64_t size)
{
    Impl::Scope scope(*impl_);
    impl_->Compare(impl_->Closure(impl_->RegistersOverlapping(address, size)));
}

}  // namespace kestrel_genapi
