// Cost of showing journal entries in the log window, next to appending them to the bare model,
// and how long the window stalls while a filter text is worked out.
//
// Each window run appends entries to a visible, auto-scrolling log and lets the view lay out and
// scroll; the ratios say what the window adds and whether its cost grows with the rows it
// already holds. The filter run types one character into a window of 100,000 rows, then clears
// the text, and records the longest single event-loop pass until the window shows the result.
//
// --smoke runs every case a few times on small logs and fails on a broken invariant, never on
// a time.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LogFilterModel.h"
#include "LoggerDockWidget.h"
#include "LoggerPlugin.h"
#include "LoggerTreeModel.h"

namespace {

constexpr int kBurst = 1000;
constexpr double kTrickleGoal = 1.2;
constexpr double kStallGoalMs = 50.0;

const QString kMessage = QStringLiteral("[QVR24050001] Acquisition started with 10 buffers of 4915200 bytes");

struct Sizes {
    int held = 50000;
    int limit = LoggerTreeModel::kDefaultMaximumRows;
    int trickle = 100;   // entries one pass apart
    int iterations = 0;  // 0: as many as the library wants
};
Sizes sizes;
int failures = 0;

// Counts a broken invariant and ends the run with it.
bool holds(benchmark::State& state, bool condition, const char* what)
{
    if (!condition) {
        ++failures;
        state.SkipWithError(what);
    }
    return condition;
}

void switchEverythingOn(LoggerDockWidget& dock)
{
    for (QAction* action : dock.findChildren<QAction*>()) {
        if (action->isCheckable() && !action->isChecked()) {
            action->trigger();
        }
    }
}

// Every tenth row a warning, the others information; no message holds a capital W.
QVector<LogRow> heldRows(int count)
{
    QVector<LogRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.append(LogRow{LoggerTreeModel::currentTime(),
                           i % 10 == 0 ? QStringLiteral("Warning") : QStringLiteral("Info"),
                           kMessage + QStringLiteral(" #%1").arg(i)});
    }
    return rows;
}

// A visible, auto-scrolling log window that already holds some rows.
struct VisibleLog {
    explicit VisibleLog(int heldRows) : held(heldRows)
    {
        dock.model()->setMaximumRows(sizes.limit);
        dock.resize(600, 400);
        dock.show();
        switchEverythingOn(dock);
        if (held > 0) {
            dock.model()->appendRows(::heldRows(held));
        }
        QApplication::processEvents();
    }

    void log() { plugin.onLogJournalMessage(QString(), kMessage, crumbix::log::Level::Info); }

    // Until the rows are painted: when the rows change the view's layout (a first scroll bar),
    // the repaint that follows is posted from within the first pass.
    void show()
    {
        dock.showPendingEntries();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // The rows held before and those just added, or, at the limit, no more than it.
    bool holdsAllOf(int added) const
    {
        const int rows = dock.proxyModel()->rowCount();
        return held + added <= sizes.limit ? rows == held + added : rows >= added && rows <= sizes.limit;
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
        holds(state, model->rowCount() == kBurst, "the model lost appended rows");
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
        if (!holds(state, log.holdsAllOf(kBurst), "the window does not show the burst")) {
            break;
        }
        log.trim(state);
    }
}

// Entries one event-loop pass apart, as a slow stream of journal lines arrives; those of one
// show interval reach the view together. A window at its row limit drops as many as it adds.
//
// A function of its own, so that a profiler can collect exactly the measured part
// (valgrind --tool=callgrind --toggle-collect='*trickle*').
[[gnu::noinline]] void trickle(VisibleLog& log)
{
    for (int i = 0; i < sizes.trickle; ++i) {
        log.log();
        QApplication::processEvents();
    }
    log.show();
}

void BM_WindowTrickle(benchmark::State& state)
{
    VisibleLog log(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        trickle(log);
        const int shown = log.dock.proxyModel()->rowCount();
        if (!holds(state, log.holdsAllOf(sizes.trickle), "the window does not show the entries") ||
            !holds(state, log.dock.model()->index(shown - 1, 2).data().toString() == kMessage,
                   "the newest row is not the last entry")) {
            break;
        }
        log.trim(state);
    }
}

struct Typing {
    double shownAfterMs = 0;
    double longestPassMs = 0;
};
std::vector<Typing> keystrokes;
std::vector<Typing> clears;

// Types the text as one keystroke and runs the event loop until the window shows its rows,
// timing every pass. Between passes the loop sleeps, as an idle program waits for events.
Typing type(LoggerDockWidget& dock, const QString& text)
{
    Typing typing;
    QElapsedTimer sinceKey;
    QElapsedTimer pass;
    sinceKey.start();
    pass.start();
    dock.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(text);
    typing.longestPassMs = static_cast<double>(pass.nsecsElapsed()) / 1e6;
    while (dock.proxyModel()->isFiltering() && sinceKey.elapsed() < 60000) {
        QThread::usleep(200);
        pass.restart();
        QApplication::processEvents();
        typing.longestPassMs = std::max(typing.longestPassMs, static_cast<double>(pass.nsecsElapsed()) / 1e6);
    }
    typing.shownAfterMs = static_cast<double>(sinceKey.nsecsElapsed()) / 1e6;
    return typing;
}

bool inLogOrder(const LogFilterModel& proxy)
{
    int previous = -1;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const int source = proxy.mapToSource(proxy.index(row, 0)).row();
        if (source <= previous) {
            return false;
        }
        previous = source;
    }
    return true;
}

// One keystroke into the filter of a full window, then clearing it again.
void BM_FilterKeystroke(benchmark::State& state)
{
    const int held = static_cast<int>(state.range(0));
    VisibleLog log(held);
    const LogFilterModel& proxy = *log.dock.proxyModel();
    for (auto _ : state) {
        keystrokes.push_back(type(log.dock, QStringLiteral("W")));
        if (!holds(state, proxy.rowCount() == (held + 9) / 10, "the filter does not show every warning") ||
            !holds(state, inLogOrder(proxy), "the filter changed the rows' order")) {
            break;
        }
        clears.push_back(type(log.dock, QString()));
        if (!holds(state, proxy.rowCount() == held, "clearing the filter does not show every row")) {
            break;
        }
    }
}

void registerBenchmarks()
{
    const auto limit = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond);
        if (sizes.iterations > 0) {
            b->Iterations(sizes.iterations);
        }
        return b;
    };
    limit(benchmark::RegisterBenchmark("BM_ModelAppend", BM_ModelAppend));
    limit(benchmark::RegisterBenchmark("BM_WindowAppend", BM_WindowAppend)->Arg(0)->Arg(sizes.held));
    limit(
        benchmark::RegisterBenchmark("BM_WindowTrickle", BM_WindowTrickle)->Arg(0)->Arg(sizes.held)->Arg(sizes.limit));
    limit(benchmark::RegisterBenchmark("BM_FilterKeystroke", BM_FilterKeystroke)->Arg(sizes.limit))->UseRealTime();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps each run's time per iteration (the median where runs are repeated) for the ratios
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Without the iteration count and time type the smoke mode adds to a name.
            const std::string& args = run.run_name.args;
            const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                times_[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            }
        }
    }

    double time(const std::string& name) const
    {
        const auto m = medians_.find(name);
        if (m != medians_.end()) {
            return m->second;
        }
        const auto t = times_.find(name);
        return t == times_.end() ? 0.0 : median(t->second);
    }

    // Every registered case ran without an error.
    bool complete() const
    {
        const std::vector<std::string> names = {"BM_ModelAppend",
                                                "BM_WindowAppend/0",
                                                "BM_WindowAppend/" + std::to_string(sizes.held),
                                                "BM_WindowTrickle/0",
                                                "BM_WindowTrickle/" + std::to_string(sizes.held),
                                                "BM_WindowTrickle/" + std::to_string(sizes.limit),
                                                "BM_FilterKeystroke/" + std::to_string(sizes.limit)};
        for (const std::string& name : names) {
            if (time(name) <= 0) {
                std::fprintf(stderr, "%s did not run\n", name.c_str());
                return false;
            }
        }
        return true;
    }

    void printRatios() const
    {
        const std::string held = std::to_string(sizes.held);
        const std::string limit = std::to_string(sizes.limit);
        const double model = time("BM_ModelAppend");
        const double empty = time("BM_WindowAppend/0");
        const double full = time("BM_WindowAppend/" + held);
        const double trickleEmpty = time("BM_WindowTrickle/0");
        const double trickleFull = time("BM_WindowTrickle/" + held);
        const double trickleLimit = time("BM_WindowTrickle/" + limit);
        if (model > 0 && empty > 0 && full > 0) {
            std::printf("\n1,000 entries shown: %.1f ms into an empty window, %.1f ms into one holding %s rows\n",
                        empty * 1e3, full * 1e3, held.c_str());
            std::printf("window (empty) / bare model append:        %.2f\n", empty / model);
            std::printf("window (%s rows) / bare model append:  %.2f\n", held.c_str(), full / model);
            std::printf("window (%s rows) / window (empty):     %.2f\n", held.c_str(), full / empty);
        }
        printTyping("keystroke", keystrokes);
        printTyping("clear", clears);
        if (trickleEmpty > 0 && trickleFull > 0 && trickleLimit > 0) {
            std::printf("%d entries one pass apart: %.2f ms (empty), %.2f ms (%s rows), %.2f ms (%s rows, dropping)\n",
                        sizes.trickle, trickleEmpty * 1e3, trickleFull * 1e3, held.c_str(), trickleLimit * 1e3,
                        limit.c_str());
            std::printf("trickle (%s rows) / trickle (empty): %.2f; at the limit: %.2f; goal <= %.1f\n", held.c_str(),
                        trickleFull / trickleEmpty, trickleLimit / trickleEmpty, kTrickleGoal);
        }
    }

private:
    static void printTyping(const char* what, const std::vector<Typing>& runs)
    {
        if (runs.empty()) {
            return;
        }
        std::vector<double> shown;
        std::vector<double> longest;
        for (const Typing& t : runs) {
            shown.push_back(t.shownAfterMs);
            longest.push_back(t.longestPassMs);
        }
        std::printf(
            "filter %s on %d rows: shown after %.0f ms (median, %d ms of it waiting for typing to pause); "
            "longest event-loop pass %.1f ms median, %.1f ms worst of %zu; goal <= %.0f ms\n",
            what, sizes.limit, median(shown), LogFilterModel::kSettleMs, median(longest),
            *std::max_element(longest.begin(), longest.end()), runs.size(), kStallGoalMs);
    }

    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

// Takes --smoke out of the arguments; true when it was there.
bool takeSmokeFlag(int& argc, char** argv)
{
    bool smoke = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return smoke;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Full stacks let the leak checker match the toolkit's own leaks through the window's deeper
// call chains, as in the log window's tests.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool smoke = takeSmokeFlag(argc, argv);
    if (smoke) {
        sizes = Sizes{2000, 5000, 10, 2};
    }
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    if (smoke && (failures > 0 || !reporter.complete())) {
        return 1;
    }
    return failures > 0 ? 1 : 0;
}
