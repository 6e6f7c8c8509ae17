// Frames per second delivered through the simulated producer, the SDK and this binding
// with the generator unthrottled, next to a plain copy of the same bytes. Run
// bin/kestrel_core_stream_benchmark by hand in a release build; the test suite runs its
// smoke mode.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrel/core/Buffer.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/NodeMap.h"
#include "lumeyard_bench/BenchmarkMain.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace {

using namespace kestrel::core;
using simulation::testing::SimProducer;

// The colour camera at its full 2448 x 2048 (5 MP), in Mono8.
constexpr const char* kCamera = "QVR24050001";

class Streaming {
public:
    Streaming()
    {
        char pattern[] = "/tmp/kestrel-core-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no scratch directory");
        }
        gentlDir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset");
        auto& manager = DeviceManager::Instance();
        manager.Update(false, nullptr);
        for (const auto& descriptor : manager.Devices()) {
            if (descriptor->SerialNumber() == kCamera) {
                device_ = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
            }
        }
        if (!device_) {
            throw std::runtime_error("no simulated camera");
        }
        nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
        nodeMap_->LookupNode<nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry(std::string("Mono8"));
        payload_ = static_cast<uint64_t>(nodeMap_->LookupNode<nodes::IntegerNode>("PayloadSize")->Value());
        stream_ = device_->DataStreams().front()->OpenDataStream();
        for (int i = 0; i < 10; ++i) {
            stream_->QueueBuffer(stream_->AllocAndAnnounceBuffer(payload_, nullptr));
        }
        SimProducer::Get().Call<PSimCtl_SetUnthrottled>("SimCtl_SetUnthrottled", kCamera, 1);
        stream_->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);
        nodeMap_->LookupNode<nodes::CommandNode>("AcquisitionStart")->Execute();
    }
    ~Streaming()
    {
        nodeMap_->LookupNode<nodes::CommandNode>("AcquisitionStop")->Execute();
        stream_->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
        stream_.reset();
        nodeMap_.reset();
        device_.reset();
        kestrel::Library::Close();
        rmdir(gentlDir_.c_str());
    }

    // Waits for one frame and gives its buffer back, as the acquisition engine does.
    uint64_t Frame()
    {
        const auto buffer = stream_->WaitForFinishedBuffer(1000);
        const uint64_t id = buffer->FrameID();
        benchmark::DoNotOptimize(buffer->IsIncomplete());
        stream_->QueueBuffer(buffer);
        return id;
    }
    uint64_t Payload() const { return payload_; }

private:
    std::string gentlDir_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<NodeMap> nodeMap_;
    std::shared_ptr<DataStream> stream_;
    uint64_t payload_ = 0;
};

void BM_DeliveredFrames5MPMono8(benchmark::State& state)
{
    Streaming stream;
    uint64_t last = 0;
    bool first = true;
    for (auto _ : state) {
        try {
            const uint64_t id = stream.Frame();
            // Each wait yields a frame of its own, newer than the one before.
            if (!first && id <= last) {
                state.SkipWithError("a frame id did not increase");
                break;
            }
            first = false;
            last = id;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    if (stream.Payload() == 0) {
        state.SkipWithError("no payload");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.Payload()));
}
BENCHMARK(BM_DeliveredFrames5MPMono8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The stream fills ten buffers in turn, so the reference copies through as many: a single
// pair would stay in cache and measure the cache, not the memory the frames go through.
void BM_MemoryCopy5MP(benchmark::State& state)
{
    const size_t bytes = 2448u * 2048u;
    constexpr size_t kBuffers = 10;
    std::vector<std::vector<uint8_t>> from(kBuffers, std::vector<uint8_t>(bytes, 1));
    std::vector<std::vector<uint8_t>> to(kBuffers, std::vector<uint8_t>(bytes));
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(to[next].data(), from[next].data(), bytes);
        benchmark::DoNotOptimize(to[next].data());
        benchmark::ClobberMemory();
        next = (next + 1) % kBuffers;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemoryCopy5MP)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // At least half the copy's throughput: a frame takes at most twice the copy's time.
    return lumeyard_bench::RunBenchmarks(
        argc, argv, {{"BM_DeliveredFrames5MPMono8/real_time", "BM_MemoryCopy5MP/real_time", 2.0, true}});
}
