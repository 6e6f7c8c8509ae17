// The return of a simulated camera with 4,900 extension features after a loss of its link:
// the longest pass of the GUI thread's event loop from the return until every feature has
// been read again, for the first return of an open camera and for later ones, and while the
// link drops again and again; next to the longest pass of the same camera without a loss
// and to the camera's open, the GUI thread's one long walk over the same features; and the
// longest pass of the camera's close, fresh from its open and after a return. Run
// bin/lumeyard_camera_return_benchmark by hand in a release build; the test suite runs its
// smoke mode. The journal lines a dropping link writes are counted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crumbix/log/Journal.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/Features.h"
#include "SimCameraWorld.h"
#include "lumeyard_bench/BenchmarkMain.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace {

using liblumeyard::Camera;
using liblumeyard::CameraManager;
using liblumeyard::Feature;
using liblumeyard::FeatureRole;
using liblumeyard::Features;

const char* const kSerial = "QVR24050002";
// A refresh has ended once no port of the camera has been read for this long.
constexpr qint64 kSettledMs = 100;
constexpr int kLimitMs = 20000;

bool smokeRun = false;

// Groups of 100 extension features; the smoke run's camera is smaller, to keep it short.
uint32_t groups()
{
    return smokeRun ? 6 : 49;
}

const simulation::testing::SimProducer& sim()
{
    return simulation::testing::SimProducer::Get();
}

// The camera given its extension features before it is first opened.
class World : public lumeyard_bench::SimCameraWorld {
public:
    World() : SimCameraWorld(kSerial)
    {
        shaped = sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kSerial,
                                                       static_cast<uint32_t>(SIM_VARIANT_MANY_FEATURES)) == 0 &&
                 sim().Call<PSimCtl_SetExtensionGroups>("SimCtl_SetExtensionGroups", kSerial, groups()) == 0;
    }

    bool shaped = false;
};

// Made and destroyed inside main, while the toolkit's application and thread pool exist.
World* current = nullptr;

// One pass of the event loop after a rest of 200 us, as an idle program waits for events;
// its length in ms.
double onePass()
{
    QThread::usleep(200);
    QElapsedTimer pass;
    pass.start();
    QCoreApplication::processEvents();
    return static_cast<double>(pass.nsecsElapsed()) / 1e6;
}

// Passes until `done` holds or the limit is up; the longest of them.
double longestPassUntil(const std::function<bool()>& done, qint64 limitMs = kLimitMs)
{
    double longest = 0;
    QElapsedTimer since;
    since.start();
    while (!done() && since.elapsed() < limitMs) {
        longest = std::max(longest, onePass());
    }
    return longest;
}

uint64_t portReads()
{
    return sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort");
}

size_t refreshFailures()
{
    const auto lines = crumbix::log::Journal::Instance().TakeAll();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.message.rfind("Couldn't update value", 0) == 0;
    }));
}

// The camera open with reconnection on and its node maps not polled, so that only a return
// reads its ports; what it has heard of its link.
class LinkedCamera {
public:
    LinkedCamera()
    {
        World& w = *current;
        if (!w.shaped || !w.manager->addCamera(w.key)) {
            return;
        }
        camera = w.manager->camera(w.key);
        QObject::connect(camera, &Camera::connectionStatusChanged, camera, [this](bool connected) {
            connected_ = connected;
            ++heard_;
        });
        for (Features* tree : camera->features()) {
            tree->setPollingDisabled(true);
        }
        Feature* enable = nullptr;
        for (Features* tree : camera->features()) {
            enable = tree->name() == QLatin1String("System") ? tree->feature("customReconnectEnable") : enable;
        }
        if (enable == nullptr) {
            return;
        }
        // The submitter's first, empty task reports back before the value goes in.
        longestPassUntil([] { return false; }, 50);
        enable->submitValue(true);
        longestPassUntil([&] { return enable->data(liblumeyard::toInt(FeatureRole::ValueRole)).toBool(); }, 5000);
        ready = enable->data(liblumeyard::toInt(FeatureRole::ValueRole)).toBool();
    }
    ~LinkedCamera()
    {
        if (current->manager->camera(current->key) != nullptr) {
            current->manager->removeCamera(current->key);
        }
        QThreadPool::globalInstance()->waitForDone();
    }

    // Closes the camera as its window's close does; the longest pass from the request until
    // the camera has gone, or a negative figure when it did not go in time.
    double close()
    {
        QPointer<Camera> closing(camera);
        QElapsedTimer request;
        request.start();
        current->manager->requestAsyncRemoval(current->key);
        const double first = static_cast<double>(request.nsecsElapsed()) / 1e6;
        const double longest = std::max(first, longestPassUntil([&] { return closing.isNull(); }));
        camera = nullptr;
        return closing.isNull() ? longest : -1;
    }

    // Drops or restores the link and runs the event loop until the camera has heard it;
    // the longest pass from the change on.
    double link(bool connected, bool& heard)
    {
        const int before = heard_;
        const int done = connected ? sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kSerial)
                                   : sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kSerial);
        const double longest = longestPassUntil([&] { return heard_ > before && connected_ == connected; }, 5000);
        heard = done == 0 && heard_ > before && connected_ == connected;
        return longest;
    }

    // The longest pass from the camera's return until its ports are no longer read, and how
    // long that took.
    bool refresh(double& longestMs, double& tookMs)
    {
        bool lost = false;
        bool back = false;
        link(false, lost);
        QElapsedTimer since;
        since.start();
        uint64_t reads = portReads();
        qint64 lastRead = 0;
        longestMs = link(true, back);
        longestMs = std::max(longestMs, longestPassUntil([&] {
                                 const uint64_t now = portReads();
                                 if (now != reads) {
                                     reads = now;
                                     lastRead = since.elapsed();
                                 }
                                 return since.elapsed() - lastRead > kSettledMs;
                             }));
        tookMs = static_cast<double>(lastRead);
        return lost && back && since.elapsed() < kLimitMs;
    }

    Camera* camera = nullptr;
    bool ready = false;

private:
    bool connected_ = true;
    int heard_ = 0;
};

// The benchmark's time is the mean of its iterations' longest passes; the worst of them
// is kept beside it.
void record(benchmark::State& state, double longestMs)
{
    state.SetIterationTime(longestMs / 1e3);
    state.counters["worst_ms"] = std::max(static_cast<double>(state.counters["worst_ms"]), longestMs);
}

// The reference: the same camera, open and connected, over as long as a return's refresh.
void QuietPasses(benchmark::State& state)
{
    LinkedCamera linked;
    if (!linked.ready) {
        state.SkipWithError("cannot open the camera with reconnection on");
        return;
    }
    for (auto _ : state) {
        record(state, longestPassUntil([] { return false; }, 500));
    }
}

// The camera's open: the GUI thread reads every feature in one go.
void CameraOpen(benchmark::State& state)
{
    World& w = *current;
    for (auto _ : state) {
        QElapsedTimer open;
        open.start();
        const bool opened = w.shaped && w.manager->addCamera(w.key);
        record(state, static_cast<double>(open.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        w.manager->removeCamera(w.key);
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("cannot open the camera");
            return;
        }
    }
}

void reportRefresh(benchmark::State& state, const std::vector<double>& took)
{
    state.counters["refresh_ms"] = took.empty() ? 0.0 : *std::max_element(took.begin(), took.end());
}

// A camera's first return: nothing of its features' refreshes was made before.
void FirstReturn(benchmark::State& state)
{
    std::vector<double> took;
    for (auto _ : state) {
        state.PauseTiming();
        auto linked = std::make_unique<LinkedCamera>();
        state.ResumeTiming();
        double longest = 0;
        double ms = 0;
        if (!linked->ready || !linked->refresh(longest, ms)) {
            state.SkipWithError("the camera did not come back in time");
            return;
        }
        record(state, longest);
        took.push_back(ms);
        state.PauseTiming();
        linked.reset();
        state.ResumeTiming();
    }
    reportRefresh(state, took);
}

void LaterReturn(benchmark::State& state)
{
    LinkedCamera linked;
    double longest = 0;
    double ms = 0;
    if (!linked.ready || !linked.refresh(longest, ms)) {
        state.SkipWithError("the camera did not come back in time");
        return;
    }
    std::vector<double> took;
    for (auto _ : state) {
        if (!linked.refresh(longest, ms)) {
            state.SkipWithError("the camera did not come back in time");
            return;
        }
        record(state, longest);
        took.push_back(ms);
    }
    reportRefresh(state, took);
}

// The camera's close, fresh from its open or after a return: every feature goes.
void close(benchmark::State& state, bool afterReturn)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto linked = std::make_unique<LinkedCamera>();
        double longest = 0;
        double ms = 0;
        const bool ready = linked->ready && (!afterReturn || linked->refresh(longest, ms));
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("cannot open the camera with reconnection on");
            return;
        }
        const double closing = linked->close();
        if (closing < 0) {
            state.SkipWithError("the camera did not go in time");
            return;
        }
        record(state, closing);
        state.PauseTiming();
        linked.reset();
        state.ResumeTiming();
    }
}

void CameraClose(benchmark::State& state)
{
    close(state, false);
}

void CloseAfterReturn(benchmark::State& state)
{
    close(state, true);
}

// 30 drops of 50 ms, 50 ms apart: each return's refresh is cut short by the next loss.
void DroppingLink(benchmark::State& state)
{
    const int drops = smokeRun ? 3 : 30;
    LinkedCamera linked;
    if (!linked.ready) {
        state.SkipWithError("cannot open the camera with reconnection on");
        return;
    }
    refreshFailures();
    size_t lines = 0;
    for (auto _ : state) {
        double longest = 0;
        bool heard = true;
        for (int drop = 0; drop < drops && heard; ++drop) {
            for (const bool connected : {false, true}) {
                bool done = false;
                longest = std::max(longest, linked.link(connected, done));
                longest = std::max(longest, longestPassUntil([] { return false; }, 50));
                heard = heard && done;
            }
        }
        double last = 0;
        double ms = 0;
        if (!heard || !linked.refresh(last, ms)) {
            state.SkipWithError("the camera did not hear every loss and return");
            return;
        }
        record(state, std::max(longest, last));
        lines = std::max(lines, refreshFailures());
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["drops"] = drops;
}

struct Case {
    const char* name;
    void (*run)(benchmark::State&);
    int iterations;
};
const Case kCases[] = {{"QuietPasses", QuietPasses, 5},
                       {"CameraOpen", CameraOpen, 5},
                       {"FirstReturn", FirstReturn, 10},
                       {"LaterReturn", LaterReturn, 10},
                       {"DroppingLink", DroppingLink, 2},
                       {"CameraClose", CameraClose, 5},
                       {"CloseAfterReturn", CloseAfterReturn, 3}};

// A case's name as the reporter has it; each runs once in the smoke run.
std::string runName(const char* name)
{
    for (const Case& c : kCases) {
        if (std::strcmp(c.name, name) == 0) {
            return std::string(name) + "/iterations:" + std::to_string(smokeRun ? 1 : c.iterations) + "/manual_time";
        }
    }
    return name;
}

void Register()
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(c.name, c.run)
            ->UseManualTime()
            ->Iterations(smokeRun ? 1 : c.iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

// The refresh times, the quiet camera's passes and the dropping link's journal lines; in
// the smoke run the invariants only: every refresh ended and a dropping link wrote at most
// a line a drop.
void PrintMore(const lumeyard_bench::RatioReporter& reporter, bool smoke, lumeyard_bench::Checks& checks)
{
    std::printf("\nreturn of the camera with %u extension features%s:\n", groups() * 100,
                smoke ? ", smoke run: not a measurement" : "");
    const double quiet = reporter.MedianSeconds(runName("QuietPasses"), true);
    for (const char* name : {"FirstReturn", "LaterReturn", "DroppingLink", "CameraClose", "CloseAfterReturn"}) {
        const double longest = reporter.MedianSeconds(runName(name), true);
        if (longest == 0) {
            continue;
        }
        const double worst = reporter.CounterOf(runName(name), "worst_ms");
        std::printf(
            "  %s: longest pass %.2f ms on average, %.2f ms at worst (%.1f times the quiet camera's %.3f ms), "
            "goal under 100 ms: %s",
            name, longest * 1e3, worst, quiet > 0 ? longest / quiet : 0.0, quiet * 1e3,
            worst < 100 ? "met" : "NOT met");
        const double refresh = reporter.CounterOf(runName(name), "refresh_ms");
        if (refresh > 0) {
            std::printf("; every feature read again within %.0f ms", refresh);
        }
        std::printf("\n");
    }
    const double drops = reporter.CounterOf(runName("DroppingLink"), "drops");
    if (drops > 0) {
        const double lines = reporter.CounterOf(runName("DroppingLink"), "lines");
        std::printf("  %.0f drops wrote %.0f \"Couldn't update value\" lines, goal at most one a drop: %s\n", drops,
                    lines, lines <= drops ? "met" : "NOT met");
        checks.Expect(lines <= drops, "a dropping link wrote a line per feature");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        smokeRun = smokeRun || std::strcmp(argv[i], "--smoke") == 0;
    }
    QCoreApplication app(argc, argv);
    World instance;
    current = &instance;
    Register();
    std::vector<lumeyard_bench::Ratio> ratios;
    for (const char* subject : {"FirstReturn", "LaterReturn", "DroppingLink"}) {
        ratios.push_back({runName(subject), runName("CameraOpen"), 0.1, true});
    }
    const int result = lumeyard_bench::RunBenchmarks(argc, argv, ratios, nullptr, PrintMore);
    current = nullptr;
    return result;
}
