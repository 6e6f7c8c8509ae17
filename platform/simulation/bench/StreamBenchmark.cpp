// Frames per second the simulated producer delivers through GenTL with its generator
// unthrottled, next to a plain copy of the same bytes. Run bin/sim_stream_benchmark by
// hand in a release build; the test suite runs its smoke mode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../tests/Features.h"
#include "../tests/Producer.h"
#include "lumeyard_bench/BenchmarkMain.h"

namespace {

using namespace lysim_test;

// The colour camera at its full 2448 x 2048 (5 MP) in Mono8.
class Streaming {
public:
    Streaming() : p_(Producer::Instance())
    {
        p_.SimCtl_Reset();
        p_.GCInitLib();
        p_.TLOpen(&tl_);
        p_.TLUpdateInterfaceList(tl_, nullptr, 100);
        p_.TLOpenInterface(tl_, kGev, &iface_);
        p_.IFUpdateDeviceList(iface_, nullptr, 100);
        p_.IFOpenDevice(iface_, kColour, DEVICE_ACCESS_CONTROL, &dev_);
        PORT_HANDLE remote = nullptr;
        p_.DevGetPort(dev_, &remote);
        features_ = std::make_unique<Features>(remote);
        features_->Set("PixelFormat", "Mono8");
        p_.DevOpenDataStream(dev_, "Stream0", &ds_);
        p_.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event_);
        size_t size = sizeof payload_;
        INFO_DATATYPE type = 0;
        p_.DSGetInfo(ds_, STREAM_INFO_PAYLOAD_SIZE, &type, &payload_, &size);
        for (int i = 0; i < 10; ++i) {
            BUFFER_HANDLE b = nullptr;
            p_.DSAllocAndAnnounceBuffer(ds_, payload_, nullptr, &b);
            p_.DSQueueBuffer(ds_, b);
        }
        p_.SimCtl_SetUnthrottled(kColour, 1);
        p_.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        features_->Execute("AcquisitionStart");
    }
    ~Streaming()
    {
        features_->Execute("AcquisitionStop");
        p_.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT);
        p_.GCCloseLib();
    }

    bool Frame()
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        if (p_.EventGetData(event_, &data, &size, 1000) != GC_ERR_SUCCESS)
            return false;
        return p_.DSQueueBuffer(ds_, data.BufferHandle) == GC_ERR_SUCCESS;
    }
    size_t Payload() const { return payload_; }
    uint64_t Delivered() const
    {
        uint64_t delivered = 0;
        size_t size = sizeof delivered;
        INFO_DATATYPE type = 0;
        p_.DSGetInfo(ds_, STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size);
        return delivered;
    }

private:
    Producer& p_;
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE iface_ = nullptr;
    DEV_HANDLE dev_ = nullptr;
    DS_HANDLE ds_ = nullptr;
    EVENT_HANDLE event_ = nullptr;
    std::unique_ptr<Features> features_;
    size_t payload_ = 0;
};

void BM_DeliveredFrames5MPMono8(benchmark::State& state)
{
    Streaming stream;
    const uint64_t before = stream.Delivered();
    for (auto _ : state) {
        if (!stream.Frame()) {
            state.SkipWithError("no frame");
            break;
        }
    }
    // Every frame taken was one the stream counts as delivered.
    if (stream.Payload() == 0 || stream.Delivered() - before < static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("frames taken that the stream did not deliver");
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
