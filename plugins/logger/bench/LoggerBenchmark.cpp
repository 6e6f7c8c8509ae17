// Cost of showing journal entries in the log window, next to appending them to the bare model,
// and how long each log action stalls the window.
//
// Each window run appends entries to a visible, auto-scrolling log and lets the view lay out and
// scroll; the ratios say what the window adds and whether its cost grows with the rows it
// already holds. The log actions on a window of 100,000 rows (typing and clearing a filter,
// appending at the row limit, "Clear", export) are timed from the action until the view has
// painted the result, and print their longest event-loop pass against the goal.
//
// --smoke runs every case a few times on small logs and fails on a broken invariant, never on
// a time.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LogFilterModel.h"
#include "LoggerDialogs.h"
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
    // Of each log action, and how long the event loop runs on once the view has painted it.
    int actionIterations = 3;
    int trailingMs = 100;
    // The filter also with autoscroll off; the smoke run leaves that out for time.
    bool bothScrollModes = true;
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

// The longest event-loop pass of one user action, from the action until the view has painted
// its result and the work it posted meanwhile is done.
struct Stall {
    double shownAfterMs = 0;
    double longestPassMs = 0;
};
// By action, in the order they are printed.
std::vector<std::pair<std::string, std::vector<Stall>>> stalls;

void record(const std::string& action, const Stall& stall)
{
    for (auto& entry : stalls) {
        if (entry.first == action) {
            entry.second.push_back(stall);
            return;
        }
    }
    stalls.emplace_back(action, std::vector<Stall>{stall});
}

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Runs act as the first pass, then the event loop until shown() holds and a paint has followed,
// and then for a while longer, for what the last passes posted; times every pass. Between
// passes the loop sleeps, as an idle program waits for events.
Stall measure(LoggerDockWidget& dock, const std::function<void()>& act, const std::function<bool()>& shown)
{
    QWidget* viewport = dock.findChild<QTableView*>(QStringLiteral("treeView"))->viewport();
    PaintCounter counter(viewport);
    Stall stall;
    QElapsedTimer since;
    QElapsedTimer pass;
    since.start();
    pass.start();
    act();
    stall.longestPassMs = static_cast<double>(pass.nsecsElapsed()) / 1e6;
    const auto onePass = [&] {
        QThread::usleep(200);
        pass.restart();
        QApplication::processEvents();
        stall.longestPassMs = std::max(stall.longestPassMs, static_cast<double>(pass.nsecsElapsed()) / 1e6);
    };
    int paintsWhenShown = -1;
    while (since.elapsed() < 60000) {
        if (paintsWhenShown < 0 && shown()) {
            // A paint of the final state, whether or not the action left one due.
            paintsWhenShown = counter.paints;
            viewport->update();
        }
        if (paintsWhenShown >= 0 && counter.paints > paintsWhenShown) {
            break;
        }
        onePass();
    }
    stall.shownAfterMs = static_cast<double>(since.nsecsElapsed()) / 1e6;
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < sizes.trailingMs) {
        onePass();
    }
    return stall;
}

QLineEdit& filterLine(LoggerDockWidget& dock)
{
    return *dock.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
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

// Answers every question with Yes and saves where it is told.
class AnsweringDialogs : public LoggerDialogs {
public:
    explicit AnsweringDialogs(QString path) : path_(std::move(path)) {}
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return path_; }
    bool confirmOverwrite(QWidget*, const QString&) override { return true; }
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    void warning(QWidget*, const QString&, const QString& text) override { warnings.append(text); }
    QStringList warnings;

private:
    QString path_;
};

QAction* actionNamed(LoggerDockWidget& dock, const QString& text)
{
    for (QAction* action : dock.findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Types the filter text as one keystroke, with the view at the newest rows; the window shows
// the result once the proxy has handed over the rows that match.
Stall typeFilter(LoggerDockWidget& dock, const QString& text, int expectedRows)
{
    const LogFilterModel& proxy = *dock.proxyModel();
    dock.findChild<QTableView*>(QStringLiteral("treeView"))->scrollToBottom();
    QApplication::processEvents();
    return measure(
        dock, [&] { filterLine(dock).setText(text); },
        [&] { return !proxy.isFiltering() && proxy.rowCount() == expectedRows; });
}

// Keystrokes into the filter of a full window: to a tenth of the rows, back to all, to nine
// tenths, back to all; with autoscroll off, as fresh settings have it, and on. No message holds
// a capital W or I.
void BM_FilterKeystroke(benchmark::State& state)
{
    const int held = static_cast<int>(state.range(0));
    const bool autoscroll = state.range(1) != 0;
    VisibleLog log(held);
    if (!autoscroll) {
        actionNamed(log.dock, QStringLiteral("Autoscroll"))->trigger();
    }
    const auto record = [autoscroll](const char* action, const Stall& stall) {
        ::record(std::string(action) + (autoscroll ? ", autoscroll" : ""), stall);
    };
    const LogFilterModel& proxy = *log.dock.proxyModel();
    const int warnings = (held + 9) / 10;
    for (auto _ : state) {
        record("filter typed, a tenth shown", typeFilter(log.dock, QStringLiteral("W"), warnings));
        if (!holds(state, proxy.rowCount() == warnings, "the filter does not show every warning") ||
            !holds(state, inLogOrder(proxy), "the filter changed the rows' order")) {
            break;
        }
        record("filter cleared", typeFilter(log.dock, QString(), held));
        record("filter typed, nine tenths shown", typeFilter(log.dock, QStringLiteral("I"), held - warnings));
        record("filter cleared", typeFilter(log.dock, QString(), held));
        if (!holds(state, proxy.rowCount() == held, "clearing the filter does not show every row")) {
            break;
        }
    }
}

// Bursts of entries into a window at its row limit, with and without a filter, so that the
// oldest rows go while the view scrolls along.
void BM_AppendAtLimit(benchmark::State& state)
{
    const bool filtered = state.range(0) != 0;
    VisibleLog log(sizes.limit);
    if (filtered) {
        typeFilter(log.dock, QStringLiteral("*Acq*"), sizes.limit);
    }
    const LoggerTreeModel& model = *log.dock.model();
    for (auto _ : state) {
        // Enough bursts that the oldest rows go at least once.
        const int bursts = 2 + sizes.limit / 64 / kBurst;
        for (int burst = 0; burst < bursts; ++burst) {
            const qint64 appended = model.rowCount() + model.droppedRows() + kBurst;
            const Stall stall = measure(
                log.dock,
                [&] {
                    for (int i = 0; i < kBurst; ++i) {
                        log.log();
                    }
                },
                [&] { return model.rowCount() + model.droppedRows() == appended; });
            record(filtered ? "append at the row limit, filtered" : "append at the row limit", stall);
        }
        if (!holds(state, model.rowCount() <= sizes.limit && model.droppedRows() > 0,
                   "the window did not keep to its row limit")) {
            break;
        }
    }
}

int linesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return static_cast<int>(file.readAll().count('\n'));
}

// "Clear" on a full window, and an export of it.
void BM_ClearAndExport(benchmark::State& state)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.txt"));
    VisibleLog log(sizes.limit);
    auto dialogs = std::make_unique<AnsweringDialogs>(path);
    const AnsweringDialogs& answers = *dialogs;
    log.dock.setDialogs(std::move(dialogs));
    QAction* exportAction = actionNamed(log.dock, QStringLiteral("Export to file"));
    QAction* clearAction = actionNamed(log.dock, QStringLiteral("Clear"));
    const LoggerTreeModel& model = *log.dock.model();
    for (auto _ : state) {
        QFile::remove(path);
        record("export", measure(
                             log.dock, [&] { exportAction->trigger(); }, [&] { return !log.dock.isExporting(); }));
        if (!holds(state, answers.warnings.isEmpty() && linesIn(path) == 5 + sizes.limit,
                   "the export does not hold every row")) {
            break;
        }
        record("Clear", measure(
                            log.dock, [&] { clearAction->trigger(); }, [&] { return model.rowCount() == 0; }));
        state.PauseTiming();
        log.dock.model()->appendRows(heldRows(sizes.limit));
        QApplication::processEvents();
        state.ResumeTiming();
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
    const auto action = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (sizes.actionIterations > 0) {
            b->Iterations(sizes.actionIterations);
        }
    };
    benchmark::internal::Benchmark* filter = benchmark::RegisterBenchmark("BM_FilterKeystroke", BM_FilterKeystroke);
    if (sizes.bothScrollModes) {
        filter->Args({sizes.limit, 0});
    }
    action(filter->Args({sizes.limit, 1}));
    action(benchmark::RegisterBenchmark("BM_AppendAtLimit", BM_AppendAtLimit)->Arg(0)->Arg(1));
    action(benchmark::RegisterBenchmark("BM_ClearAndExport", BM_ClearAndExport));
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
        std::vector<std::string> names = {"BM_ModelAppend",
                                          "BM_WindowAppend/0",
                                          "BM_WindowAppend/" + std::to_string(sizes.held),
                                          "BM_WindowTrickle/0",
                                          "BM_WindowTrickle/" + std::to_string(sizes.held),
                                          "BM_WindowTrickle/" + std::to_string(sizes.limit),
                                          "BM_FilterKeystroke/" + std::to_string(sizes.limit) + "/1",
                                          "BM_AppendAtLimit/0",
                                          "BM_AppendAtLimit/1",
                                          "BM_ClearAndExport"};
        if (sizes.bothScrollModes) {
            names.push_back("BM_FilterKeystroke/" + std::to_string(sizes.limit) + "/0");
        }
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
        if (trickleEmpty > 0 && trickleFull > 0 && trickleLimit > 0) {
            std::printf("%d entries one pass apart: %.2f ms (empty), %.2f ms (%s rows), %.2f ms (%s rows, dropping)\n",
                        sizes.trickle, trickleEmpty * 1e3, trickleFull * 1e3, held.c_str(), trickleLimit * 1e3,
                        limit.c_str());
            std::printf("trickle (%s rows) / trickle (empty): %.2f; at the limit: %.2f; goal <= %.1f\n", held.c_str(),
                        trickleFull / trickleEmpty, trickleLimit / trickleEmpty, kTrickleGoal);
        }
        printStalls();
    }

private:
    static void printStalls()
    {
        if (stalls.empty()) {
            return;
        }
        std::printf("\nlongest event-loop pass per action, window visible, %d rows held; goal <= %.0f ms\n",
                    sizes.limit, kStallGoalMs);
        for (const auto& [action, runs] : stalls) {
            std::vector<double> shown;
            std::vector<double> longest;
            for (const Stall& s : runs) {
                shown.push_back(s.shownAfterMs);
                longest.push_back(s.longestPassMs);
            }
            const double worst = *std::max_element(longest.begin(), longest.end());
            std::printf("  %-44s %6.1f ms median, %6.1f ms worst of %2zu  %s; shown after %.0f ms (median)\n",
                        action.c_str(), median(longest), worst, runs.size(), worst <= kStallGoalMs ? "ok  " : "OVER",
                        median(shown));
        }
        std::printf("  (a changed filter waits %d ms for typing to pause)\n", LogFilterModel::kSettleMs);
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
        sizes = Sizes{2000, 5000, 10, 2, 1, 20, false};
    }
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's store finds its file where the toolkit does by default.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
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
