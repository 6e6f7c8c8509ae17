// A worker logging as fast as it can with the log window visible and every level on, while the
// GUI thread is held for a moment (a slow camera open, a busy machine): the longest pass of the
// event loop after the moment, how long a line logged after the flood takes to show, and how
// far memory grows meanwhile.
// Run bin/logger_flood_bench [flood seconds] by hand in a release build; "--smoke" floods
// briefly and fails unless the line logged after the flood shows.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <time.h>
#include <string>
#include <thread>
#include <vector>

#include "LoggerDockWidget.h"
#include "LoggerPlugin.h"
#include "LoggerTreeModel.h"
#include "crumbix/log/Journal.h"
#include "lumeyard_bench/Smoke.h"

namespace {

using Clock = std::chrono::steady_clock;

const QString kAfter = QStringLiteral("after the flood");

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The GUI thread's own processor time: on a busy machine a pass's wall-clock time also holds
// the time other programs had the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB, 0 when it cannot be read.
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        long value = 0;
        if (name == field + ":" && status >> value) {
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Hands freed memory back and restarts the peak, so that each run's growth is its own.
long resetPeakKiB()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS");
}

struct Run {
    int heldMs = 0;
    double longestPassMs = 0;  // after the moment the GUI thread was held
    double longestPassCpuMs = 0;
    double shownAfterMs = -1;  // from logging the line after the flood until it is in the window
    double growthMiB = 0;      // peak resident memory over the start of the run
    qint64 lines = 0;          // the worker's
    qint64 taken = 0;          // rows appended to the window, including those its limit pushed out
};

bool lastRowIs(const LoggerTreeModel& model, const QString& text)
{
    const int rows = model.rowCount();
    return rows > 0 && model.index(rows - 1, 2).data().toString() == text;
}

Run flood(LoggerPlugin& plugin, int floodMs, int heldMs)
{
    LoggerTreeModel& model = *plugin.dockWidget()->model();
    model.removeRows(0, model.rowCount());
    QApplication::processEvents();
    Run run;
    run.heldMs = heldMs;
    const long startKiB = resetPeakKiB();
    const qint64 takenBefore = model.droppedRows();

    std::atomic<qint64> lines{0};
    std::atomic<bool> afterLogged{false};
    Clock::time_point afterAt;
    std::thread worker([&] {
        auto& journal = crumbix::log::Journal::Instance();
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(floodMs);
        qint64 n = 0;
        while (Clock::now() < end) {
            journal.Log("[QVR24050001] Acquisition started with 10 buffers of 4915200 bytes #" + std::to_string(n++),
                        "", "", "", crumbix::log::Level::Info, 0);
        }
        lines = n;
        afterAt = Clock::now();
        journal.Log(kAfter.toStdString(), "", "", "", crumbix::log::Level::Error, 0);
        afterLogged = true;
    });

    if (heldMs > 0) {
        QThread::msleep(static_cast<unsigned long>(heldMs));
    }
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
    while (!(afterLogged && lastRowIs(model, kAfter)) && Clock::now() < limit) {
        const Clock::time_point pass = Clock::now();
        const double cpu = threadCpuMs();
        QApplication::processEvents();
        run.longestPassMs = std::max(run.longestPassMs, millisecondsSince(pass));
        run.longestPassCpuMs = std::max(run.longestPassCpuMs, threadCpuMs() - cpu);
    }
    const Clock::time_point shownAt = Clock::now();
    const bool shown = lastRowIs(model, kAfter);
    worker.join();
    if (shown) {
        run.shownAfterMs = std::chrono::duration<double, std::milli>(shownAt - afterAt).count();
    }
    run.growthMiB = static_cast<double>(statusKiB("VmHWM") - startKiB) / 1024.0;
    run.lines = lines;
    run.taken = model.rowCount() + model.droppedRows() - takenBefore;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool smoke = lumeyard_bench::TakeSmokeFlag(argc, argv);
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's store finds its file where the toolkit does by default.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    const double seconds = smoke ? 0.2 : argc > 1 ? std::atof(argv[1]) : 3.0;
    const int floodMs = static_cast<int>(seconds * 1000);
    const std::vector<int> holds = smoke ? std::vector<int>{0, 100} : std::vector<int>{0, 1000, 3000};

    LoggerPlugin plugin;
    LoggerDockWidget& dock = *plugin.dockWidget();
    dock.resize(600, 400);
    dock.show();
    for (QAction* action : dock.findChildren<QAction*>()) {
        if (action->isCheckable() && !action->isChecked()) {
            action->trigger();
        }
    }
    QApplication::processEvents();

    lumeyard_bench::Checks checks;
    std::printf(
        "%d ms flood from a worker, window visible, every level on; goal: no pass over 50 ms, flat memory\n"
        "longest: the longest event-loop pass after the GUI thread was held, wall clock and the GUI thread's "
        "processor time; shown after: from logging a line after the flood until the window shows it; growth: "
        "peak resident memory over the start, the rows the window keeps included; taken: rows appended\n",
        floodMs);
    std::printf("%8s %10s %10s %14s %12s %12s %12s\n", "held ms", "longest ms", "(cpu ms)", "shown after ms",
                "growth MiB", "lines", "taken");
    for (const int held : holds) {
        const Run run = flood(plugin, floodMs, held);
        std::printf("%8d %10.1f %10.1f %14.1f %12.1f %12lld %12lld\n", run.heldMs, run.longestPassMs,
                    run.longestPassCpuMs, run.shownAfterMs, run.growthMiB, static_cast<long long>(run.lines),
                    static_cast<long long>(run.taken));
        checks.Expect(run.shownAfterMs >= 0,
                      "held " + std::to_string(held) + " ms: the line after the flood never showed");
        checks.Expect(run.lines > 0 && run.taken > 0,
                      "held " + std::to_string(held) + " ms: nothing was logged or shown");
    }
    return checks.ExitCode();
}
