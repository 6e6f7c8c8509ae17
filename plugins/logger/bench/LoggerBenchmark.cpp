// Cost of showing journal entries in the log window, next to appending them to the bare model.
// Each window run appends a burst of 1,000 entries to a visible, auto-scrolling log and lets the
// view lay out and scroll; the ratios say what the window adds and whether its cost grows with
// the rows it already holds.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <map>
#include <string>

#include "LoggerDockWidget.h"
#include "LoggerPlugin.h"
#include "LoggerTreeModel.h"

namespace {

constexpr int kBurst = 1000;

const QString kMessage = QStringLiteral("[QVR24050001] Acquisition started with 10 buffers of 4915200 bytes");

void switchEverythingOn(LoggerDockWidget& dock)
{
    for (QAction* action : dock.findChildren<QAction*>()) {
        if (action->isCheckable() && !action->isChecked()) {
            action->trigger();
        }
    }
}

// A visible, auto-scrolling log window that already holds some rows.
struct VisibleLog {
    explicit VisibleLog(int heldRows) : held(heldRows)
    {
        dock.resize(600, 400);
        dock.show();
        switchEverythingOn(dock);
        for (int i = 0; i < held; ++i) {
            dock.model()->appendRow(QStringLiteral("Info"), kMessage);
        }
        QApplication::processEvents();
    }

    void log() { plugin.onLogJournalMessage(QString(), kMessage, crumbix::log::Level::Info); }

    void show()
    {
        dock.showPendingEntries();
        QApplication::processEvents();
    }

    // Back to the rows held at the start, outside the measured time.
    void trim(benchmark::State& state)
    {
        state.PauseTiming();
        dock.model()->removeRows(held, dock.model()->rowCount() - held);
        QApplication::processEvents();
        state.ResumeTiming();
    }

    const int held;
    LoggerPlugin plugin;
    LoggerDockWidget& dock = *plugin.dockWidget();
};

void BM_ModelAppend(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<LoggerTreeModel>();
        state.ResumeTiming();
        for (int i = 0; i < kBurst; ++i) {
            model->appendRow(QStringLiteral("Info"), kMessage);
        }
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

// A burst of entries, as one batch of the journal dispatcher brings them.
void BM_WindowAppend(benchmark::State& state)
{
    VisibleLog log(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            log.log();
        }
        log.show();
        log.trim(state);
    }
}

// Entries one event-loop pass apart, as a slow stream of journal lines arrives; those of one
// show interval reach the view together.
void BM_WindowTrickle(benchmark::State& state)
{
    VisibleLog log(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            log.log();
            QApplication::processEvents();
        }
        log.show();
        log.trim(state);
    }
}

BENCHMARK(BM_ModelAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowAppend)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowTrickle)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    void printRatios() const
    {
        const auto find = [this](const char* name) {
            const auto it = times_.find(name);
            return it == times_.end() ? 0.0 : it->second;
        };
        const double model = find("BM_ModelAppend");
        const double empty = find("BM_WindowAppend/0");
        const double full = find("BM_WindowAppend/50000");
        const double trickleEmpty = find("BM_WindowTrickle/0");
        const double trickleFull = find("BM_WindowTrickle/50000");
        if (model <= 0 || empty <= 0 || full <= 0) {
            return;
        }
        std::printf("\n1,000 entries shown: %.1f ms into an empty window, %.1f ms into one holding 50,000 rows\n",
                    empty * 1e3, full * 1e3);
        std::printf("window (empty) / bare model append:        %.2f\n", empty / model);
        std::printf("window (50,000 rows) / bare model append:  %.2f\n", full / model);
        std::printf("window (50,000 rows) / window (empty):     %.2f\n", full / empty);
        if (trickleEmpty > 0 && trickleFull > 0) {
            std::printf("100 entries one pass apart: %.1f ms (empty), %.1f ms (50,000 rows), ratio %.2f\n",
                        trickleEmpty * 1e3, trickleFull * 1e3, trickleFull / trickleEmpty);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    return 0;
}
