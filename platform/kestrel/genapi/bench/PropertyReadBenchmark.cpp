// Reads every property of every node, as the properties cache does on every camera open,
// through the node map and directly through ArvGc over the same memory.

#include "../tests/GenicamCorpus.h"
#include "../tests/MemoryPort.h"
#include "ArvGcReadAll.h"

extern "C" {
#include "PortDevice.h"
}

#include <benchmark/benchmark.h>

#include "lumeyard_bench/BenchmarkMain.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kestrel_genapi::bench {
namespace {

// Times one full sweep of property reads over a camera description, once through the node map and
// once on ArvGc itself, so that the cost of the layer can be compared. The benchmark argument is
// an index into this table and selects the same description for both sweeps. Loading the
// description and collecting the nodes happen before the timed loop. main first checks that the
// corpus is there, then pairs the two sweeps by name and index and hands the pairs to the runner
// with the permitted ratio.
const char* const kFiles[] = {"basler_scA640-70gm.xml", "flir_BFS-U3-161S7M.xml", "euresys_coaxlink_TLDevice.xml"};

std::string Description(int index)
{
    return test::ReadFile(genicam_corpus::Folder() + "/" + kFiles[index]);
}

template <class Call>
void Tolerate(Call&& call)
{
    // Only Error is absorbed. The call stops at its first throw: when IntegerMin fails, the later
    // reads in the same lambda are skipped for that node.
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
    // Such nodes cost only the generic reads above. A write-only node goes on: its limits are
    // still read, and readable keeps its value from being fetched.
    if (access == AccessStatus::NotImplemented || access == AccessStatus::NotAvailable)
        return;
    const bool readable = IsReadable(access);
    switch (map.Type(i)) {
        case NodeType::Integer:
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
    auto map = NodeMap::Create(std::make_shared<test::MemoryPort>(), Description(static_cast<int>(state.range(0))));
    // An empty map would leave the sweep without work and per_node without a count, so the run is
    // marked as failed instead of reporting a time.
    if (map->NodeCount() == 0) {
        state.SkipWithError("the description holds no node");
        return;
    }
    for (auto _ : state) {
        // The lock is recursive, so holding it for the sweep makes the locks taken inside the
        // calls nested ones. Taking and releasing it once per sweep is part of the measured time.
        NodeMapGuard guard(*map);
        for (NodeIndex i = 0; i < map->NodeCount(); ++i)
            ReadNode(*map, i);
    }
    state.SetLabel(kFiles[state.range(0)]);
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
    // The device calls back into port through Read and Write, so port must outlive it: the unref
    // at the end runs before port leaves scope.
    KgPortDevice* device = kg_port_device_new(Read, Write, &port, xml.data(), xml.size(), nullptr);
    ArvGc* gc = kg_port_device_get_gc(device);
    const std::vector<ArvGcFeatureNode*> nodes = ArvGcFeatureNodes(gc);
    if (nodes.empty()) {
        // There is no return here, unlike in NodeMapReadAll, because the device reference has
        // still to be dropped at the end. A state already marked with an error gives the loop
        // below zero iterations.
        state.SkipWithError("ArvGc found no feature node");
    }
    for (auto _ : state) {
        ReadEveryProperty(nodes);
    }
    state.SetLabel(kFiles[state.range(0)]);
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    g_object_unref(device);
}

// The range 0 to 2 covers the indices of kFiles. A new description needs a wider range here and
// its index in the list in main.
BENCHMARK(NodeMapReadAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ArvGcReadAll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel_genapi::bench

int main(int argc, char** argv)
{
    // Without the corpus there is nothing to read: a skip for ctest, unless CI requires it.
    if (const auto absent = genicam_corpus::Absent()) {
        std::fprintf(stderr, "%s\n", absent->c_str());
        return genicam_corpus::Required() ? 1 : genicam_corpus::kSkipExitCode;
    }
    // Our layer adds at most half of ArvGc's own cost.
    std::vector<lumeyard_bench::Ratio> ratios;
    for (const char* file : {"0", "1", "2"}) {
        // The names must match what the benchmark library builds from function and argument, such
        // as NodeMapReadAll/1. With the factor 1.5, 10 ms for ArvGcReadAll/1 allows 15 ms for
        // NodeMapReadAll/1.
        ratios.push_back({std::string("NodeMapReadAll/") + file, std::string("ArvGcReadAll/") + file, 1.5});
    }
    return lumeyard_bench::RunBenchmarks(argc, argv, ratios);
}
