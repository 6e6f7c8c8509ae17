// The whole pipeline of one camera for a fixed time at 30, 120 and 500 frames per second
// with the display at 30: where every frame went, whether memory or the frames in flight
// grow, and how old a frame is when its display image is ready.
// Run bin/lumeyard_soak_bench [seconds per rate] by hand in a release build; "--smoke" soaks
// briefly and fails unless every frame is accounted for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCamera.h"
#include "crumbix/log/Journal.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DriversNodeMaps.h"
#include "lumeyard_bench/Smoke.h"

namespace {

using namespace acquisition_bench;
using kestrel::core::nodes::BooleanNode;
using kestrel::core::nodes::FloatNode;
using kestrel::core::nodes::IntegerNode;

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct Run {
    double fps = 0;
    double acquiredFps = 0;
    std::uint64_t acquired = 0, delivered = 0, underruns = 0, incomplete = 0;
    std::uint64_t released = 0, shown = 0, failed = 0, discarded = 0;
    int maxInFlight = 0;
    long rssStartKiB = 0, rssEndKiB = 0;
    double p50Ms = 0, p99Ms = 0;
};

Run Soak(liblumeyard::AcquisitionController& controller, const std::shared_ptr<kestrel::core::NodeMap>& nodeMap,
         double fps, double seconds)
{
    Run run;
    run.fps = fps;
    // The period follows the exposure; the scene's light makes up for it, so that pixel
    // (0, 0) keeps showing the frame id.
    const double exposure = 1e6 / fps;
    NodeOf<BooleanNode>(nodeMap, "AcquisitionFrameRateEnable")->SetValue(false);
    NodeOf<FloatNode>(nodeMap, "ExposureTime")->SetValue(exposure);
    simulation::testing::SimProducer::Get().Call<PSimCtl_SetScene>("SimCtl_SetScene", "QVR24050002", 10000.0 / exposure,
                                                                   1.0, 1.0, 1.0);
    const auto engine = controller.acquisitionEngine();
    // An image of the run before may still be on its way to the display; counted here, it would
    // be shown without having been released in this run.
    {
        QObject leftovers;
        QElapsedTimer quiet;
        quiet.start();
        QObject::connect(&controller, &liblumeyard::AcquisitionController::imageReady, &leftovers,
                         [&quiet](const QImage&) { quiet.restart(); });
        QElapsedTimer bound;
        bound.start();
        while (quiet.elapsed() < 100 && bound.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    std::vector<double> latencies;
    QObject context;
    QObject::connect(&controller, &liblumeyard::AcquisitionController::dataChanged, &context,
                     [&](const QJsonObject& json) { run.released += json.contains("statistics") ? 1 : 0; });
    QObject::connect(&controller, &liblumeyard::AcquisitionController::imageReady, &context, [&](const QImage& image) {
        if (image.isNull()) {
            return;
        }
        ++run.shown;
        // Pixel (0, 0) of the test pattern is the frame id modulo 256; the engine has counted
        // every frame up to the newest, so the difference is the frame's age in periods.
        const auto newest = engine->Statistics().acquiredFrames;
        const auto age = (newest - image.constScanLine(0)[0] + 256 * 4) % 256;
        latencies.push_back(static_cast<double>(age) * 1000.0 / fps);
    });
    crumbix::log::Journal::Instance().TakeAll();
    controller.onDataChanged({{"clearStatistics", ""}});
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    run.rssStartKiB = ResidentKiB();
    const auto failedBefore = controller.failedFrames();
    const auto discardedBefore = controller.discardedFrames();
    controller.startAcquisition();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < static_cast<qint64>(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto statistics = engine->Statistics();
    controller.stopAcquisition();
    // Let the frames in flight finish: until each delivered frame is released, failed or
    // discarded, for two seconds at most. A fixed number of event passes takes no time when the
    // processing thread is behind, as on a loaded machine.
    const auto settled = [&] {
        return engine->Statistics().deliveredFrames == run.released + (controller.failedFrames() - failedBefore) +
                                                           (controller.discardedFrames() - discardedBefore);
    };
    QElapsedTimer drain;
    drain.start();
    while (!settled() && drain.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    const auto final = engine->Statistics();
    run.acquired = final.acquiredFrames;
    run.delivered = final.deliveredFrames;
    run.underruns = final.underrunFrames;
    run.incomplete = final.incompleteFrames;
    run.acquiredFps = statistics.acquiredFps;
    run.failed = controller.failedFrames() - failedBefore;
    run.discarded = controller.discardedFrames() - discardedBefore;
    run.rssEndKiB = ResidentKiB();
    run.p50Ms = Percentile(latencies, 0.50);
    run.p99Ms = Percentile(latencies, 0.99);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = lumeyard_bench::TakeSmokeFlag(argc, argv);
    QCoreApplication application(argc, argv);
    const double seconds = smoke ? 0.3 : argc > 1 ? std::atof(argv[1]) : 5.0;
    lumeyard_bench::Checks checks;
    StartSdk();
    {
        auto device =
            std::make_shared<liblumeyard::Device>(Descriptor("QVR24050002"), KESTREL_DEVICE_ACCESS_TYPE_CONTROL, "",
                                                  std::make_shared<liblumeyard::DriversNodeMaps>());
        auto nodeMap = device->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
        NodeOf<IntegerNode>(nodeMap, "Width")->SetValue(1280);
        NodeOf<IntegerNode>(nodeMap, "Height")->SetValue(1024);
        std::unique_ptr<liblumeyard::AcquisitionController> controller(liblumeyard::createAcquisitionController(
            device, std::make_shared<AutoFeaturesManager>(nullptr), std::make_shared<kestrel::ipl::GammaCorrector>()));
        controller->setInputPixelFormat("Mono8");
        controller->setOutputPixelFormat("Mono8");
        controller->setDisplayFrameRate(30);
        const double tick = 1000.0 / 30;
        // The first start announces the buffers and starts the pools: not part of the figures.
        Soak(*controller, nodeMap, 30.0, smoke ? seconds : 1.0);
        std::printf("%5s %8s %9s %9s %8s %6s %9s %7s %6s %5s %7s %8s %8s %8s %8s  %s\n", "fps", "acq.fps", "acquired",
                    "delivered", "underrun", "incmpl", "released", "shown", "failed", "disc.", "busy", "rss KiB",
                    "growth", "p50 ms", "p99 ms", "accounted");
        for (const double fps : {30.0, 120.0, 500.0}) {
            const Run run = Soak(*controller, nodeMap, fps, seconds);
            // Every delivered frame was released or failed; every released one shown or dropped
            // because the display was busy.
            const bool accounted =
                run.delivered == run.released + run.failed + run.discarded && run.shown <= run.released;
            std::printf("%5.0f %8.1f %9llu %9llu %8llu %6llu %9llu %7llu %6llu %5llu %7llu %8ld %8ld %8.1f %8.1f  %s\n",
                        run.fps, run.acquiredFps, static_cast<unsigned long long>(run.acquired),
                        static_cast<unsigned long long>(run.delivered), static_cast<unsigned long long>(run.underruns),
                        static_cast<unsigned long long>(run.incomplete), static_cast<unsigned long long>(run.released),
                        static_cast<unsigned long long>(run.shown), static_cast<unsigned long long>(run.failed),
                        static_cast<unsigned long long>(run.discarded),
                        static_cast<unsigned long long>(run.released - run.shown), run.rssEndKiB,
                        run.rssEndKiB - run.rssStartKiB, run.p50Ms, run.p99Ms, accounted ? "yes" : "NO");
            const std::string rate = std::to_string(static_cast<int>(fps)) + " fps: ";
            checks.Expect(run.delivered > 0 && run.shown > 0, rate + "no frame delivered and shown");
            checks.Expect(accounted, rate + "frames unaccounted for");
        }
        std::printf(
            "p99 goal: under two display ticks plus one conversion (%.1f ms + conversion); latency is "
            "measured in whole camera periods\n",
            2 * tick);
        controller.reset();
    }
    kestrel::core::DeviceManager::Instance().Reset(true);
    kestrel::Library::Close();
    return checks.ExitCode();
}
