// Resident memory over rounds of opening many simulated cameras, streaming them and closing
// them all: what the process holds after each round with no camera open, and its peak. Run
// bin/lumeyard_camera_close_memory_benchmark [cameras] [rounds] [seconds streaming] by hand in a
// release build; the test suite runs its smoke mode.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimCameraWorld.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "lumeyard_bench/Smoke.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace {

// Bounds each wait on its own: the removals and the thread pool may each take this long, so a
// stuck round goes on after at most about a minute of waiting.
constexpr int kLimitMs = 30000;

// The current and the highest resident size of the process, in MiB.
long statusMiB(const std::string& field)
{
    // Lines read like "VmRSS:   204800 kB": the name is compared with its colon and the kB figure
    // divided by 1024, here giving 200. The division rounds down.
    std::ifstream status("/proc/self/status");
    std::string name;
    long kib = 0;
    while (status >> name) {
        if (name == field + ":") {
            status >> kib;
            return kib / 1024;
        }
        // Drops the rest of the line, so that the next word read is a field name again.
        status.ignore(4096, '\n');
    }
    // Not a size: the field is missing or the file could not be read.
    return -1;
}

// The CPU time of the whole process so far, in seconds.
double cpuSeconds()
{
    // User and system time summed over all threads, so a difference can exceed the wall time.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Asked once more after the loop, so a condition met during the last pass still counts at the
    // time limit.
    return done();
}

// Cameras beside the default world's, alternately mono and colour.
std::vector<std::string> addCameras(int count)
{
    std::vector<std::string> serials;
    for (int i = 0; i < count; ++i) {
        char serial[32];
        // Index 7 gives QVR2405M007; main picks its cameras by the letters before the digits, so
        // both places must change together.
        std::snprintf(serial, sizeof serial, "QVR2405M%03d", i);
        SimDeviceConfig config{};
        config.serialNumber = serial;
        config.sensor = i % 2 == 0 ? SIM_SENSOR_MONO : SIM_SENSOR_BAYER_RG;
        if (simulation::testing::SimProducer::Get().Call<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimU3V0", &config,
                                                                            nullptr, uint64_t{0}) == 0) {
            serials.push_back(serial);
        }
    }
    return serials;
}

// The figures of one round. The frames are summed over all its cameras, and the CPU time covers
// opening, streaming, closing and the idle wait.
struct Round {
    int streaming = 0;
    long frames = 0;
    long streamingMiB = 0;
    long closedMiB = 0;
    double closeMs = 0;
    double cpuSeconds = 0;
};

Round runRound(liblumeyard::CameraManager& manager, const QStringList& keys, double seconds)
{
    Round round;
    const double cpuBefore = cpuSeconds();
    for (const QString& key : keys) {
        if (!manager.addCamera(key)) {
            continue;
        }
        liblumeyard::AcquisitionController* controller = manager.camera(key)->acquisitionController();
        controller->startAcquisition();
        ++round.streaming;
    }
    QElapsedTimer streaming;
    streaming.start();
    // Without a sleep, unlike the waits below: this thread polls all the while, which adds up to
    // the streaming time to the round's CPU seconds.
    while (streaming.elapsed() < static_cast<qint64>(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    round.streamingMiB = statusMiB("VmRSS");
    for (const QString& key : keys) {
        // Read before the removals, since the engine is reached through the open camera.
        if (const auto engine = manager.camera(key)->acquisitionController()->acquisitionEngine()) {
            round.frames += static_cast<long>(engine->Statistics().deliveredFrames);
        }
    }
    QElapsedTimer closing;
    closing.start();
    // Every removal is requested before the first wait, so the closing time is that of the whole
    // set.
    for (const QString& key : keys) {
        manager.requestAsyncRemoval(key);
    }
    waitFor([&] {
        return std::all_of(keys.begin(), keys.end(),
                           [&](const QString& key) { return manager.camera(key) == nullptr; });
    });
    // The deletions the manager deferred run at the next passes.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Pool work may outlast the cameras' absence from the manager; the pass after it delivers what
    // the last tasks posted to this thread.
    QThreadPool::globalInstance()->waitForDone(kLimitMs);
    QCoreApplication::processEvents();
    round.closeMs = static_cast<double>(closing.elapsed());
    // The heap goes back once no camera has been opened or closed for a moment.
    QElapsedTimer idle;
    idle.start();
    // Half a second beyond the manager's idle time, with events still processed; the closing time
    // was taken before, so it leaves this wait out.
    while (idle.elapsed() < liblumeyard::CameraManager::kHeapReleaseIdleMs + 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    round.closedMiB = statusMiB("VmRSS");
    round.cpuSeconds = cpuSeconds() - cpuBefore;
    return round;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = lumeyard_bench::TakeSmokeFlag(argc, argv);
    QCoreApplication application(argc, argv);
    // The smoke run ignores the positional arguments. Text that is no number counts as 0, and a
    // round without cameras fails the frames check below.
    const int cameras = smoke ? 1 : argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = smoke ? 2 : argc > 2 ? std::atoi(argv[2]) : 4;
    const double seconds = smoke ? 0.3 : argc > 3 ? std::atof(argv[3]) : 3.0;
    lumeyard_bench::Checks checks;
    {
        lumeyard_bench::SimCameraWorld world("QVR24050002");
        const std::vector<std::string> serials = addCameras(cameras);
        world.manager->deviceManager().update(500);
        QStringList keys;
        for (const auto& descriptor : world.manager->deviceManager().snapshot().deviceDescriptors) {
            // True only for a prefix match: QVR2405M000 passes, while the world's own QVR24050002
            // differs at the eighth character and stays closed.
            if (descriptor->SerialNumber().rfind("QVR2405M", 0) == 0) {
                keys << QString::fromStdString(descriptor->Key());
            }
        }
        checks.Expect(keys.size() == cameras, "not every simulated camera is listed");
        std::printf("%d cameras, %.1f s streaming per round; resident MiB at start %ld\n", cameras, seconds,
                    statusMiB("VmRSS"));
        std::printf("%5s %9s %9s %13s %11s %10s %9s %8s\n", "round", "streaming", "frames", "streaming MiB",
                    "closed MiB", "peak MiB", "close ms", "cpu s");
        for (int i = 1; i <= rounds; ++i) {
            const Round round = runRound(*world.manager, keys, seconds);
            // The peak is the process's since its start, so it never falls between rounds; growth
            // that stays shows in the closed column.
            std::printf("%5d %9d %9ld %13ld %11ld %10ld %9.0f %8.1f\n", i, round.streaming, round.frames,
                        round.streamingMiB, round.closedMiB, statusMiB("VmHWM"), round.closeMs, round.cpuSeconds);
            checks.Expect(round.streaming == keys.size() && round.frames > 0, "the cameras did not stream");
            // Also catches removals that ran out of time, as runRound ignores the result of that
            // wait.
            checks.Expect(world.manager->cameraCount() == 0, "a camera stayed open");
        }
    }
    return checks.ExitCode();
}
