// Reads every property of every node, as the properties cache does on every camera open,
// through the node map and directly through ArvGc over the same memory.

#include "../tests/MemoryPort.h"

extern "C" {
#include "PortDevice.h"
}

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestrel_genapi::bench {
namespace {

// Measures how long it takes to read the properties of a whole camera description, through the
// node map in one benchmark and with plain ArvGc calls in the other. Both take an index into this
// table as their argument and prepare everything before the timed loop. The ArvGc side first walks
// the document tree to collect its named feature nodes, then asks each for its texts, its
// availability and the values that fit its kind. The two sides handle failures differently: the
// node map throws Error, while ArvGc fills a GError that has to be cleared between calls.
const char* const kFiles[] = {"basler_scA640-70gm.xml", "flir_BFS-U3-161S7M.xml", "euresys_coaxlink_TLDevice.xml"};

std::string Description(int index)
{
    return test::ReadFile(std::string(GENICAM_CORPUS) + "/" + kFiles[index]);
}

template <class Call>
void Tolerate(Call&& call)
{
    try {
        call();
    } catch (const Error&) {
    }
}

void ReadNode(NodeMap& map, NodeIndex i)
{
    benchmark::DoNotOptimize(map.Name(i));
    benchmark::DoNotOptimize(map.DisplayName(i));
    benchmark::DoNotOptimize(map.Description(i));
    benchmark::DoNotOptimize(map.ToolTip(i));
    benchmark::DoNotOptimize(map.GetVisibility(i));
    const AccessStatus access = map.Access(i);
    benchmark::DoNotOptimize(map.Caching(i));
    benchmark::DoNotOptimize(map.PollingTime(i));
    benchmark::DoNotOptimize(map.SelectingNodes(i));
    // The generic reads above are made for every node; what follows needs a node that is present.
    // WriteOnly passes this test and is held back only from the value reads by readable.
    if (access == AccessStatus::NotImplemented || access == AccessStatus::NotAvailable)
        return;
    const bool readable = IsReadable(access);
    switch (map.Type(i)) {
        case NodeType::Integer:
            // One Tolerate covers the whole group, so an Error from IntegerMax also drops the
            // increment, unit, representation and value of this node.
            Tolerate([&] {
                benchmark::DoNotOptimize(map.IntegerMin(i));
                benchmark::DoNotOptimize(map.IntegerMax(i));
                benchmark::DoNotOptimize(map.IntegerInc(i));
                benchmark::DoNotOptimize(map.Unit(i));
                benchmark::DoNotOptimize(map.GetRepresentation(i));
                if (readable)
                    benchmark::DoNotOptimize(map.GetInteger(i));
            });
            break;
        case NodeType::Float:
            Tolerate([&] {
                benchmark::DoNotOptimize(map.FloatMin(i));
                benchmark::DoNotOptimize(map.FloatMax(i));
                benchmark::DoNotOptimize(map.FloatInc(i));
                benchmark::DoNotOptimize(map.Unit(i));
                benchmark::DoNotOptimize(map.GetDisplayNotation(i));
                benchmark::DoNotOptimize(map.DisplayPrecision(i));
                if (readable)
                    benchmark::DoNotOptimize(map.GetFloat(i));
            });
            break;
        case NodeType::Enumeration:
            Tolerate([&] {
                // Entries are nodes themselves, so the sweep in NodeMapReadAll reaches them by
                // their own index as well as here. An enumeration with 20 entries adds 60 calls in
                // this loop.
                for (NodeIndex e : map.Entries(i)) {
                    benchmark::DoNotOptimize(map.EntrySymbolic(e));
                    benchmark::DoNotOptimize(map.DisplayName(e));
                    benchmark::DoNotOptimize(map.Access(e));
                }
                if (readable)
                    benchmark::DoNotOptimize(map.CurrentEntry(i));
            });
            break;
        case NodeType::Boolean:
            if (readable)
                Tolerate([&] { benchmark::DoNotOptimize(map.GetBoolean(i)); });
            break;
        case NodeType::String:
            Tolerate([&] {
                benchmark::DoNotOptimize(map.StringMaxLength(i));
                if (readable)
                    benchmark::DoNotOptimize(map.GetString(i));
            });
            break;
        default:
            break;
    }
}

void NodeMapReadAll(benchmark::State& state)
{
    // Creating the map parses the description, which stays outside the timed loop.
    auto map = NodeMap::Create(std::make_shared<test::MemoryPort>(), Description(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        NodeMapGuard guard(*map);
        for (NodeIndex i = 0; i < map->NodeCount(); ++i)
            ReadNode(*map, i);
    }
    state.SetLabel(kFiles[state.range(0)]);
    // The rate flag multiplies the node count by the iterations and divides by the time; the
    // invert flag turns that into seconds per node. A sweep of 1000 nodes in 5 ms is 200000 nodes
    // per second, reported as 5 microseconds.
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(map->NodeCount()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

gboolean Read(void* port, guint64 address, void* data, guint32 size)
{
    return static_cast<Port*>(port)->Read(address, data, size);
}

gboolean Write(void* port, guint64 address, const void* data, guint32 size)
{
    return static_cast<Port*>(port)->Write(address, data, size);
}

// The same reads straight on ArvGc, over the same kind of device and memory.
void ArvGcReadAll(benchmark::State& state)
{
    const std::string xml = Description(static_cast<int>(state.range(0)));
    test::MemoryPort port;
    KgPortDevice* device = kg_port_device_new(Read, Write, &port, xml.data(), xml.size());
    ArvGc* gc = kg_port_device_get_gc(device);
    std::vector<ArvGcFeatureNode*> nodes;
    // An explicit stack replaces recursion. The root element only seeds it and is not itself
    // tested as a feature.
    std::vector<ArvDomNode*> stack{ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))};
    while (!stack.empty()) {
        ArvDomNode* at = stack.back();
        stack.pop_back();
        // Children are taken last to first, so the first child ends on top of the stack and is
        // descended into first. Nodes are recorded when their parent is expanded: for children A
        // and B, where A holds A1 and A2, the order is B, A, A2, A1, not document order.
        for (ArvDomNode* c = arv_dom_node_get_last_child(at); c; c = arv_dom_node_get_previous_sibling(c)) {
            // Skipping before the push leaves out the whole subtree of a property node, along with
            // text and comments.
            if (ARV_IS_GC_PROPERTY_NODE(c) || !ARV_IS_DOM_ELEMENT(c))
                continue;
            // A feature without a name is not recorded, but it is still pushed below so that named
            // features inside it are found.
            if (ARV_IS_GC_FEATURE_NODE(c) && arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(c)))
                nodes.push_back(ARV_GC_FEATURE_NODE(c));
            stack.push_back(c);
        }
    }
    for (auto _ : state) {
        for (ArvGcFeatureNode* f : nodes) {
            // GLib expects a null error pointer on entry to a call, hence the g_clear_error after
            // each call that may have set it.
            GError* error = nullptr;
            benchmark::DoNotOptimize(arv_gc_feature_node_get_name(f));
            benchmark::DoNotOptimize(arv_gc_feature_node_get_display_name(f));
            benchmark::DoNotOptimize(arv_gc_feature_node_get_description(f));
            benchmark::DoNotOptimize(arv_gc_feature_node_get_tooltip(f));
            benchmark::DoNotOptimize(arv_gc_feature_node_get_visibility(f));
            // The short circuit keeps the second call from running with an error already set, and
            // a failed query counts as not available.
            const bool available = arv_gc_feature_node_is_implemented(f, &error) && !error &&
                                   arv_gc_feature_node_is_available(f, &error) && !error;
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_feature_node_is_locked(f, &error));
            g_clear_error(&error);
            const ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(f);
            // The lock state and access mode are read before this exit, so unavailable nodes pay
            // for them too. The error was cleared above, so nothing leaks here.
            if (!available)
                continue;
            const bool readable = mode != ARV_GC_ACCESS_MODE_WO;
            // ArvGc enumerations also implement the integer interface, so this test has to come
            // before ARV_IS_GC_INTEGER; otherwise their entries would not be read.
            if (ARV_IS_GC_ENUMERATION(f)) {
                for (const GSList* e = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(f)); e; e = e->next) {
                    ArvGcFeatureNode* entry = ARV_GC_FEATURE_NODE(e->data);
                    benchmark::DoNotOptimize(arv_gc_feature_node_get_display_name(entry));
                    benchmark::DoNotOptimize(arv_gc_feature_node_is_available(entry, &error));
                    g_clear_error(&error);
                }
                if (readable)
                    benchmark::DoNotOptimize(arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(f), &error));
            } else if (ARV_IS_GC_INTEGER(f)) {
                ArvGcInteger* i = ARV_GC_INTEGER(f);
                benchmark::DoNotOptimize(arv_gc_integer_get_min(i, &error));
                // Clearing after each getter lets the next one run even when this one failed,
                // unlike the node map's group, which ends at the first Error.
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_integer_get_max(i, &error));
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_integer_get_inc(i, &error));
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_integer_get_unit(i));
                benchmark::DoNotOptimize(arv_gc_integer_get_representation(i));
                if (readable)
                    benchmark::DoNotOptimize(arv_gc_integer_get_value(i, &error));
            } else if (ARV_IS_GC_FLOAT(f)) {
                ArvGcFloat* x = ARV_GC_FLOAT(f);
                benchmark::DoNotOptimize(arv_gc_float_get_min(x, &error));
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_float_get_max(x, &error));
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_float_get_inc(x, &error));
                g_clear_error(&error);
                benchmark::DoNotOptimize(arv_gc_float_get_unit(x));
                benchmark::DoNotOptimize(arv_gc_float_get_display_notation(x));
                benchmark::DoNotOptimize(arv_gc_float_get_display_precision(x));
                if (readable)
                    benchmark::DoNotOptimize(arv_gc_float_get_value(x, &error));
            } else if (ARV_IS_GC_BOOLEAN(f) && readable) {
                benchmark::DoNotOptimize(arv_gc_boolean_get_value(ARV_GC_BOOLEAN(f), &error));
            } else if (ARV_IS_GC_STRING(f)) {
                benchmark::DoNotOptimize(arv_gc_string_get_max_length(ARV_GC_STRING(f), &error));
                g_clear_error(&error);
                if (readable)
                    benchmark::DoNotOptimize(arv_gc_string_get_value(ARV_GC_STRING(f), &error));
            }
            // Frees an error left by the last value read, before the pointer goes out of scope
            // with this pass.
            g_clear_error(&error);
        }
    }
    state.SetLabel(kFiles[state.range(0)]);
    // The divisor is the number of nodes the walk collected, not the node map's NodeCount.
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The pointers in nodes belong to the device's document, so the reference is held until the
    // timed loop is over.
    g_object_unref(device);
}

BENCHMARK(NodeMapReadAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ArvGcReadAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel_genapi::bench

BENCHMARK_MAIN();
