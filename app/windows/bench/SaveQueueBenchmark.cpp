// Memory of the image saver while the user clicks "Save image" faster than the disk takes the
// files: a 2448 x 2048 colour frame (15 MB as BMP) saved every 20 ms onto a disk that takes one
// file per 50 ms, each click on a new frame as a streaming camera gives it. Printed per number of
// clicks: the peak resident memory over the start's, what stays once the queue has drained, and
// the images written and refused. Run bin/lumeyard_windows_save_queue_benchmark by hand in a
// release build, one number of clicks a process (--benchmark_filter=clicks:50/), since memory the
// allocator keeps from one run counts in the next; the test suite runs its smoke mode.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lumeyard_bench/BenchmarkMain.h"
#include "windows/SaveImageUseCase.h"
#include "windows/WindowDialogs.h"

namespace {

constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
constexpr int kClickMs = 20;
constexpr unsigned long kFileMs = 150;
const std::vector<int> kClicks = {25, 50, 100};

// The process's resident memory in MB, now ("VmRSS") or at its peak ("VmHWM").
double residentMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(std::string(field).size() + 1)) / 1024.0;
        }
    }
    return 0.0;
}

// From here on VmHWM counts from the memory resident now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_SaveClicks(benchmark::State& state)
{
    const int clicks = static_cast<int>(state.range(0));
    QImage frame(kWidth, kHeight, QImage::Format_RGB888);
    frame.fill(QColor(40, 120, 200));
    QTemporaryDir folder;
    int named = 0;
    WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&,
                                                    QString*) {
        return folder.filePath(QStringLiteral("shot_%1.bmp").arg(named++));
    };
    std::atomic<int> written{0};
    for (auto _ : state) {
        const double start = residentMb("VmRSS:");
        resetPeak();
        {
            SaveImageUseCase saver(0, nullptr);
            const SaveImageUseCase::FileWriter real = saver.fileWriter();
            // The slow disk; the file goes again once written, so that the disk does not fill up.
            saver.setFileWriter([real, &written](const QString& name, const QByteArray& content, bool replace) {
                QThread::msleep(kFileMs);
                const SaveImageUseCase::Written result = real(name, content, replace);
                written += result.reason.isEmpty() ? 1 : 0;
                QFile::remove(name);
                return result;
            });
            for (int click = 0; click < clicks; ++click) {
                QElapsedTimer sinceClick;
                sinceClick.start();
                saver.saveImage(frame.copy());
                while (sinceClick.elapsed() < kClickMs) {
                    QCoreApplication::processEvents();
                    QThread::msleep(1);
                }
            }
            saver.waitForBatch();
            state.counters["after_MB"] = residentMb("VmRSS:") - start;
        }
        state.counters["peak_MB"] = residentMb("VmHWM:") - start;
        state.counters["start_MB"] = start;
    }
    state.counters["written"] = written.load();
    state.counters["refused"] = clicks - written.load();
}

std::string runName(int clicks)
{
    return "BM_SaveClicks/clicks:" + std::to_string(clicks) + "/iterations:1/real_time";
}

void PrintMore(const lumeyard_bench::RatioReporter& reporter, bool, lumeyard_bench::Checks& checks)
{
    std::printf("\nmemory against clicks (a click every %d ms, a file every %lu ms, %d x %d RGB frames):\n", kClickMs,
                kFileMs, kWidth, kHeight);
    for (const int clicks : kClicks) {
        const std::string name = runName(clicks);
        const double peak = reporter.CounterOf(name, "peak_MB");
        if (peak <= 0) {
            continue;
        }
        std::printf(
            "  %3d clicks: peak %.0f MB over the start's %.0f MB, %.0f MB of it left once written; "
            "%.0f images written, %.0f refused\n",
            clicks, peak, reporter.CounterOf(name, "start_MB"), reporter.CounterOf(name, "after_MB"),
            reporter.CounterOf(name, "written"), reporter.CounterOf(name, "refused"));
        checks.Expect(reporter.CounterOf(name, "written") > 0, "no image written");
    }
}

}  // namespace

BENCHMARK(BM_SaveClicks)
    ->ArgName("clicks")
    ->Arg(4)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The smoke run saves a few images only.
    return lumeyard_bench::RunBenchmarks(argc, argv, {}, "/clicks:4/", PrintMore);
}
