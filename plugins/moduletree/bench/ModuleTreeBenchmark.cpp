// Cost of one module tree update on the GUI thread, by the number of devices listed: the
// same snapshot again with one device gone and one new, as an automatic update brings it
// every second. The tree's work must grow with the devices, not with their square: 1,000
// devices cost about ten times what 100 do. "--smoke" runs each size once.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "ModuleTreeModel.h"
#include "lumeyard_bench/BenchmarkMain.h"

namespace {

constexpr int kInterfaces = 10;

QJsonObject entry(const QString& key, const char* type, const QString& name)
{
    return QJsonObject{{"key", key},           {"type", type},      {"displayName", name},
                       {"serialnumber", name}, {"accessStatus", 1}, {"tlType", "GEV"}};
}

// A transport layer with its interfaces and `devices` spread over them; `generation` renames
// one device, so that one row goes and one comes.
QJsonObject snapshot(int devices, int generation)
{
    const QString tl = QStringLiteral("TL[bench.cti]");
    QJsonArray ifcs;
    QJsonArray devs;
    for (int i = 0; i < kInterfaces; ++i)
        ifcs.append(entry(tl + QStringLiteral("/IF[%1]").arg(i), "interface", QString::number(i)));
    for (int d = 0; d < devices; ++d) {
        const int id = d == 0 ? -generation : d;
        devs.append(entry(tl + QStringLiteral("/IF[%1]/DEV[%2]").arg(d % kInterfaces).arg(id), "device",
                          QStringLiteral("dev%1").arg(id)));
    }
    return QJsonObject{{"tls", QJsonArray{entry(tl, "tl", "bench")}}, {"ifcs", ifcs}, {"devs", devs}};
}

void BM_TreeUpdate(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    const QJsonObject snapshots[2] = {snapshot(devices, 1), snapshot(devices, 2)};
    ModuleTreeModel model;
    model.updateFromJson(snapshots[0]);
    int next = 1;
    for (auto _ : state) {
        model.updateFromJson(snapshots[next]);
        next = 1 - next;
    }
    if (model.rowCount(model.index(0, 0)) != kInterfaces)
        state.SkipWithError("the interfaces are not listed");
}
BENCHMARK(BM_TreeUpdate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Linear: ten times the devices cost about ten times as much; the square would cost 100.
    return lumeyard_bench::RunBenchmarks(argc, argv, {{"BM_TreeUpdate/1000", "BM_TreeUpdate/100", 15.0}});
}
