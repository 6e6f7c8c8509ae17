// Opening a simulated camera (every feature of its five node maps read into its cache)
// next to reading the same nodes' properties through the binding alone, from the camera's
// own 300 features up to 5,000 and more with the producer's many-features variant. Run
// bin/lumeyard_camera_open_benchmark by hand in a release build; the test suite runs its
// smoke mode. The times compare as ratios to the raw reads of the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/Interface.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"
#include "SimCameraWorld.h"
#include "lumeyard_bench/BenchmarkMain.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace {

using namespace kestrel::core::nodes;
using liblumeyard::CameraManager;
using liblumeyard::Feature;
using liblumeyard::Features;

// Every property the full read takes of one node, without the toolkit's types.
size_t readRaw(const std::shared_ptr<Node>& node)
{
    size_t bytes =
        node->Name().size() + node->DisplayName().size() + node->Description().size() + node->ToolTip().size();
    bytes += static_cast<size_t>(node->Visibility()) + static_cast<size_t>(node->CachingMode()) +
             static_cast<size_t>(node->PollingTime());
    const auto status = static_cast<int>(node->AccessStatus());
    if (status < 2) {
        return bytes;
    }
    const bool readable = status == 3 || status == 4;
    switch (node->Type()) {
        case NodeType::Integer: {
            const auto n = std::dynamic_pointer_cast<IntegerNode>(node);
            bytes += n->Minimum() + n->Maximum() + n->IncrementType() + n->Unit().size() +
                     static_cast<size_t>(n->Representation()) + (n->IncrementType() == 1 ? n->Increment() : 0);
            bytes += readable ? n->Value(0) : 0;
            break;
        }
        case NodeType::Float: {
            const auto n = std::dynamic_pointer_cast<FloatNode>(node);
            bytes += static_cast<size_t>(n->Minimum() + n->Maximum()) + n->IncrementType() + n->Unit().size() +
                     static_cast<size_t>(n->Representation()) + static_cast<size_t>(n->DisplayNotation()) +
                     n->DisplayPrecision();
            bytes += readable ? static_cast<size_t>(n->Value(0)) : 0;
            break;
        }
        case NodeType::String: {
            const auto n = std::dynamic_pointer_cast<StringNode>(node);
            bytes += n->MaximumLength() + (readable ? n->Value(0).size() : 0);
            break;
        }
        case NodeType::Register: {
            const auto n = std::dynamic_pointer_cast<RegisterNode>(node);
            bytes += n->Address() + n->Length();
            bytes += readable ? n->Read(std::min<size_t>(n->Length(), 4), 0).size() : 0;
            break;
        }
        case NodeType::Enumeration: {
            const auto n = std::dynamic_pointer_cast<EnumerationNode>(node);
            for (const auto& entry : n->Entries()) {
                if (entry) {
                    bytes += entry->SymbolicValue().size() + entry->DisplayName().size() + entry->ToolTip().size() +
                             entry->Description().size() + static_cast<size_t>(entry->AccessStatus());
                }
            }
            const auto current = n->CurrentEntry(0);
            bytes += current ? current->SymbolicValue().size() + current->DisplayName().size() : 0;
            break;
        }
        case NodeType::EnumerationEntry:
            bytes += std::dynamic_pointer_cast<EnumerationEntryNode>(node)->Value();
            break;
        default:
            break;
    }
    const auto selecting = node->SelectingNodes();
    if (!selecting.empty()) {
        bytes += selecting.front()->Name().size();
    }
    return bytes;
}

const char* const kSerial = "QVR24050001";
// Groups of 100 extension features the camera is opened with, 0 for none.
const std::vector<int> kGroups = {0, 12, 24, 36, 49};

// Gives the closed camera `groups` groups of extension features.
void Shape(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const auto& sim = simulation::testing::SimProducer::Get();
    const bool shaped =
        sim.Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kSerial,
                                            groups == 0 ? 0u : static_cast<uint32_t>(SIM_VARIANT_MANY_FEATURES)) == 0 &&
        sim.Call<PSimCtl_SetExtensionGroups>("SimCtl_SetExtensionGroups", kSerial, static_cast<uint32_t>(groups)) == 0;
    if (!shaped) {
        state.SkipWithError("the simulated camera cannot be given its features");
    }
}

class World : public lumeyard_bench::SimCameraWorld {
public:
    World() : SimCameraWorld(kSerial) {}
};

// Made and destroyed inside main, while the toolkit's application and thread pool exist.
World* current = nullptr;

World& world()
{
    return *current;
}

// The reference: the same nodes that an open camera's trees hold, read raw.
void RawNodePropertyReads(benchmark::State& state)
{
    World& w = world();
    Shape(state);
    if (!w.manager->addCamera(w.key)) {
        state.SkipWithError("cannot open the camera");
        return;
    }
    std::vector<std::shared_ptr<Node>> nodes;
    for (Features* tree : w.manager->camera(w.key)->features()) {
        for (Feature* feature : tree->index()) {
            nodes.push_back(feature->node());
        }
    }
    if (nodes.empty()) {
        state.SkipWithError("the open camera holds no feature");
    }
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& node : nodes) {
            bytes += readRaw(node);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
    nodes.clear();
    w.manager->removeCamera(w.key);
    QThreadPool::globalInstance()->waitForDone();
}

// The device with its five node maps, descriptions parsed: what the trees stand on.
void DeviceOpen(benchmark::State& state)
{
    World& w = world();
    Shape(state);
    auto& devices = w.manager->deviceManager();
    if (!devices.openDevice(w.key, 3, std::string())) {
        state.SkipWithError("cannot open the device");
        return;
    }
    devices.closeDevice(w.key);
    for (auto _ : state) {
        if (!devices.openDevice(w.key, 3, std::string())) {
            state.SkipWithError("cannot open the device");
            return;
        }
        state.PauseTiming();
        devices.closeDevice(w.key);
        state.ResumeTiming();
    }
}

// The five feature trees over an opened device: the full read of every feature.
void FeatureTrees(benchmark::State& state)
{
    World& w = world();
    Shape(state);
    if (!w.manager->deviceManager().openDevice(w.key, 3, std::string())) {
        state.SkipWithError("cannot open the device");
        return;
    }
    const auto maps = w.manager->deviceManager().device(w.key)->nodeMaps();
    for (auto _ : state) {
        std::vector<std::unique_ptr<Features>> trees;
        const std::vector<std::shared_ptr<liblumeyard::NodeMap>> modules = {
            maps->systemNodeMap(), maps->interfaceNodeMap(), maps->deviceNodeMap(), maps->remoteDeviceNodeMap(),
            maps->dataStreamNodeMaps().front()};
        for (const auto& map : modules) {
            trees.push_back(std::make_unique<Features>("[bench]", "Module", map, nullptr, nullptr));
        }
        state.PauseTiming();
        const bool empty = trees[3]->index().empty();
        trees.clear();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
        if (empty) {
            state.SkipWithError("the remote device's tree holds no feature");
            break;
        }
    }
    w.manager->deviceManager().closeDevice(w.key);
}

// The whole open of the camera manager: device, controller, host features and trees.
void CameraOpen(benchmark::State& state)
{
    World& w = world();
    Shape(state);
    // The simulated camera writes its description when it is first read after a change of
    // shape; a real camera holds it already. One open outside the timing leaves that out.
    if (!w.manager->addCamera(w.key)) {
        state.SkipWithError("cannot open the camera");
        return;
    }
    w.manager->removeCamera(w.key);
    QThreadPool::globalInstance()->waitForDone();
    for (auto _ : state) {
        if (!w.manager->addCamera(w.key)) {
            state.SkipWithError("cannot open the camera");
            return;
        }
        state.PauseTiming();
        w.manager->removeCamera(w.key);
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("groups")->Unit(benchmark::kMillisecond);
    for (const int groups : kGroups) {
        b->Arg(groups);
    }
}

BENCHMARK(RawNodePropertyReads)->Apply(Sizes);
BENCHMARK(DeviceOpen)->Apply(Sizes);
BENCHMARK(FeatureTrees)->Apply(Sizes);
BENCHMARK(CameraOpen)->Apply(Sizes);

std::string Sized(const char* name, int groups)
{
    return std::string(name) + "/groups:" + std::to_string(groups);
}

// How the open grows with the features: the cost of each further feature over the
// smallest camera, which stays flat when the growth is linear, and the largest open's CPU.
void PrintGrowth(const lumeyard_bench::RatioReporter& reporter, bool smoke, lumeyard_bench::Checks& checks)
{
    std::printf("\ncamera open by features%s:\n", smoke ? ", smoke run: not a measurement" : "");
    const double baseFeatures = reporter.CounterOf(Sized("RawNodePropertyReads", 0), "nodes");
    const double baseTime = reporter.MedianSeconds(Sized("CameraOpen", 0));
    // A run filtered to other sizes has no smallest camera to compare with.
    if (baseTime > 0) {
        checks.Expect(baseFeatures > 0, "the camera without extensions has no feature");
    }
    std::vector<double> perFeature;
    for (const int groups : kGroups) {
        const double features = reporter.CounterOf(Sized("RawNodePropertyReads", groups), "nodes");
        const double open = reporter.MedianSeconds(Sized("CameraOpen", groups));
        if (features == 0 || open == 0) {
            continue;
        }
        checks.Expect(groups == 0 || features >= baseFeatures + 100 * groups,
                      Sized("the camera", groups) + " lacks its extension features");
        std::printf("  %5.0f features: open %8.2f ms CPU", features, open * 1e3);
        if (groups > 0 && features > baseFeatures) {
            perFeature.push_back((open - baseTime) / (features - baseFeatures));
            std::printf(", %.1f us per further feature", perFeature.back() * 1e6);
        }
        std::printf("\n");
    }
    if (perFeature.size() >= 2) {
        const double growth = perFeature.back() / perFeature.front();
        std::printf("  cost per further feature, largest over smallest step %.2f, goal at most 1.5 (linear): %s\n",
                    growth, growth <= 1.5 ? "met" : "NOT met");
    }
    const double largest = reporter.MedianSeconds(Sized("CameraOpen", kGroups.back()));
    const double device = reporter.MedianSeconds(Sized("DeviceOpen", kGroups.back()));
    const double trees = reporter.MedianSeconds(Sized("FeatureTrees", kGroups.back()));
    const double raw = reporter.MedianSeconds(Sized("RawNodePropertyReads", kGroups.back()));
    if (largest > 0 && device > 0 && trees > 0) {
        std::printf(
            "  the largest camera, each part on its own: device with its node maps %.1f ms, feature trees "
            "over the open device %.1f ms (their raw reads %.1f ms)\n",
            device * 1e3, trees * 1e3, raw * 1e3);
    }
    if (largest > 0) {
        std::printf("  the largest open %.1f ms CPU, goal under 300 ms: %s\n", largest * 1e3,
                    largest < 0.3 ? "met" : "NOT met");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    World instance;
    current = &instance;
    std::vector<lumeyard_bench::Ratio> ratios;
    for (const int groups : kGroups) {
        ratios.push_back({Sized("CameraOpen", groups), Sized("RawNodePropertyReads", groups), 5.0});
    }
    // The smoke run opens the smaller cameras only.
    const int result = lumeyard_bench::RunBenchmarks(argc, argv, ratios, "/groups:(0|12)$", PrintGrowth);
    current = nullptr;
    return result;
}
