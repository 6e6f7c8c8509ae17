// Cost of the property tree over a simulated camera with about 5,000 features: building the
// model, and one search keystroke with the tree expanded, each next to a plain walk that reads
// the same roles straight from the features. Prints median times of several runs and ratios;
// "--smoke" runs each once and checks that the tree holds the features and the filter finds some.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PropertyItemRole.h"
#include "PropertyTreeModel.h"
#include "SearchFilterProxyModel.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/Features.h"
#include "lumeyard_bench/Smoke.h"
#include "simulation/SimProducer.h"

namespace {

// Used twice, to give the device its many-features variant and to find it again in the device
// list, so both must name the same device.
const char* const kSerial = "QVR24050002";
// Samples taken per measurement. The smoke flag sets it to 1 before the first measurement; it must
// stay at least 1.
int runs = 7;

// Times each run on its own and takes the middle of the sorted times, so that one disturbed run
// does not shift the result. With 7 runs that is index 3, with three times on either side; with 1
// run it is index 0.
double medianMs(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Counts the feature itself and everything below it, so a leaf gives 1. The feature must not be
// null, which is why main checks each root first.
int countFeatures(liblumeyard::Feature* feature)
{
    int count = 1;
    for (int i = 0; i < feature->childCount(); ++i) {
        count += countFeatures(feature->child(i));
    }
    return count;
}

// What building the model reads of every feature.
void walkNames(liblumeyard::Feature* feature, int& sink)
{
    // Adding up the lengths gives the texts a use, so the reads being timed cannot be dropped as
    // dead work.
    sink += feature->data(static_cast<int>(liblumeyard::FeatureRole::DisplayNameRole)).toString().size();
    for (int i = 0; i < feature->childCount(); ++i) {
        walkNames(feature->child(i), sink);
    }
}

// What one filter pass reads of every row: type, implemented, visibility and both names.
void walkFilterRoles(liblumeyard::Feature* feature, const QString& pattern, int& sink)
{
    using liblumeyard::FeatureRole;
    const int type = feature->data(static_cast<int>(FeatureRole::TypeRole)).toInt();
    const bool implemented = feature->data(static_cast<int>(FeatureRole::IsImplementedRole)).toBool();
    const bool visible = feature->data(static_cast<int>(FeatureRole::VisibleBeginnerRole)).toBool();
    const int visibility = feature->data(static_cast<int>(FeatureRole::VisibilityRole)).toInt();
    // The second name is read only when the first does not match, so a matching feature costs one
    // text read and any other costs two.
    const bool match = feature->data(static_cast<int>(FeatureRole::DisplayNameRole)).toString().contains(pattern) ||
                       feature->data(static_cast<int>(FeatureRole::NameRole)).toString().contains(pattern);
    sink += type + implemented + visible + visibility + match;
    for (int i = 0; i < feature->childCount(); ++i) {
        walkFilterRoles(feature->child(i), pattern, sink);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = lumeyard_bench::TakeSmokeFlag(argc, argv);
    if (smoke) {
        runs = 1;
    }
    lumeyard_bench::Checks checks;
    // The platform is read when the application object is built, so it is set before that. One
    // already set in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    // User settings go to a temporary directory, so the run does not depend on the settings of
    // whoever starts it and leaves them unchanged.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's store finds its file where the toolkit does by default.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    const QTemporaryDir gentl;
    // An empty directory replaces the producer search path before the library starts, which keeps
    // producers installed along that path out of the measurement.
    setenv("GENICAM_GENTL64_PATH", qPrintable(gentl.path()), 1);
    kestrel::Library::Initialize();
    const auto& sim = simulation::testing::SimProducer::Get();
    sim.Call<PSimCtl_Reset>("SimCtl_Reset");
    sim.Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kSerial, SIM_VARIANT_MANY_FEATURES);
    {
        // This scope ends before the library is closed, so the manager, the model and the view are
        // destroyed while the library is still open.
        auto manager = std::make_shared<liblumeyard::CameraManager>();
        manager->deviceManager().update(500);
        QString key;
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == kSerial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        // An empty key means that no listed device had the serial number; a camera that cannot be
        // added ends the run the same way.
        if (key.isEmpty() || !manager->addCamera(key)) {
            std::fprintf(stderr, "cannot open the simulated camera %s\n", kSerial);
            return 1;
        }
        liblumeyard::Camera* camera = manager->camera(key);
        const std::vector<liblumeyard::Features*> trees = camera->features();
        int features = 0;
        for (liblumeyard::Features* tree : trees) {
            if (tree->root() != nullptr) {
                features += countFeatures(tree->root());
            }
        }

        PropertyTreeModel model;
        SearchFilterProxyModel filter;
        filter.setSourceModel(&model);
        filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QTreeView view;
        view.setModel(&filter);
        view.resize(400, 800);
        // Showing the view and handling its events here keeps the first layout out of the timed
        // runs.
        view.show();
        QApplication::processEvents();

        int sink = 0;
        const double build = medianMs([&] { model.setNodeMaps(trees); });
        const double buildWalk = medianMs([&] {
            for (liblumeyard::Features* tree : trees) {
                if (tree->root() != nullptr) {
                    walkNames(tree->root(), sink);
                }
            }
        });
        model.setNodeMaps(trees);
        bool odd = false;
        const double keystroke = medianMs([&] {
            // Two patterns in turn, so that every run filters anew.
            odd = !odd;
            // The longer pattern contains the shorter one, so the runs alternate between narrowing
            // and widening the result. The flag is flipped before use: the first run takes the
            // shorter pattern, and with 7 runs so does the last.
            filter.setFilterFixedString(odd ? QStringLiteral("Extension004") : QStringLiteral("Extension0042"));
            view.expandAll();
            // Handling the events inside the timed run counts the layout and painting that the new
            // filter leaves pending, not just the filtering.
            QApplication::processEvents();
        });
        checks.Expect(features >= 5000, "the camera has " + std::to_string(features) + " features, not about 5,000");
        checks.Expect(model.rowCount() > 0, "the model holds no row");
        // Stands before the broad keystrokes because it looks at the rows left by the last narrow
        // pattern; a one-letter pattern would match nearly anything.
        checks.Expect(filter.rowCount() > 0, "the filter finds no row");
        // A first keystroke: nearly every row matches and the whole tree opens.
        const double broadKeystroke = medianMs([&] {
            odd = !odd;
            filter.setFilterFixedString(odd ? QStringLiteral("e") : QStringLiteral("n"));
            view.expandAll();
            QApplication::processEvents();
        });
        // The baseline for both keystroke figures: it reads the filter's roles without a model,
        // proxy or view in between.
        const double filterWalk = medianMs([&] {
            for (liblumeyard::Features* tree : trees) {
                if (tree->root() != nullptr) {
                    walkFilterRoles(tree->root(), QStringLiteral("Extension004"), sink);
                }
            }
        });
        std::printf("features                         %d\n", features);
        std::printf("model build                      %8.1f ms\n", build);
        // The ratio is the tree's cost over the plain walk's: 30 ms against 10 ms prints 3.0.
        std::printf("plain walk (names)               %8.1f ms   ratio %.1f\n", buildWalk, build / buildWalk);
        std::printf("keystroke (filter + expandAll)   %8.1f ms\n", keystroke);
        std::printf("plain walk (filter roles)        %8.1f ms   ratio %.1f\n", filterWalk, keystroke / filterWalk);
        std::printf("broad keystroke (one letter)     %8.1f ms   ratio %.1f\n", broadKeystroke,
                    broadKeystroke / filterWalk);
        // Printing a bit of the sum makes the walks' result observable; the number itself means
        // nothing.
        std::printf("(checksum %d)\n", sink & 1);
        // The goals are only reported. The exit code comes from the checks above, so a slow
        // machine does not fail the run.
        std::printf("goals: keystroke under 100 ms (%s), model under 300 ms (%s)%s\n",
                    keystroke < 100 ? "met" : "NOT met", build < 300 ? "met" : "NOT met",
                    smoke ? "; smoke run: not a measurement" : "");
        // The model lets go of its rows before the cameras whose features they show are removed.
        model.clear();
        manager->removeAllCameras();
    }
    kestrel::Library::Close();
    return checks.ExitCode();
}
