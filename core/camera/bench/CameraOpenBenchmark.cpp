// Opening a simulated camera (every feature of its five node maps read into its cache)
// next to reading the same nodes' properties through the binding alone. Run
// bin/lumeyard_camera_open_benchmark by hand in a release build; it is not part of the
// test suite. Compare the times as ratios to the raw reads of the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"
#include "simulation/SimProducer.h"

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

class World {
public:
    World()
    {
        char pattern[] = "/tmp/lumeyard-camera-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no scratch directory");
        }
        dir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", dir_.c_str(), 1);
        kestrel::Library::Initialize();
        simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset");
        manager = std::make_shared<CameraManager>();
        manager->deviceManager().update(500);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == "QVR24050001") {
                key = QString::fromStdString(descriptor->Key());
            }
        }
    }
    ~World()
    {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        kestrel::Library::Close();
        rmdir(dir_.c_str());
    }

    std::shared_ptr<CameraManager> manager;
    QString key;

private:
    std::string dir_;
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

// The five feature trees over an opened device: the full read of every feature.
void FeatureTrees(benchmark::State& state)
{
    World& w = world();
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
        trees.clear();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
    w.manager->deviceManager().closeDevice(w.key);
}

// The whole open of the camera manager: device, controller, host features and trees.
void CameraOpen(benchmark::State& state)
{
    World& w = world();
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

BENCHMARK(RawNodePropertyReads)->Unit(benchmark::kMillisecond);
BENCHMARK(FeatureTrees)->Unit(benchmark::kMillisecond);
BENCHMARK(CameraOpen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        World instance;
        current = &instance;
        benchmark::RunSpecifiedBenchmarks();
        current = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
