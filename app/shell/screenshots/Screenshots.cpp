// Starts the program as usual and writes pictures of its main window, without a camera and
// with the first simulated camera opened and streaming, and of its docks, dialogs and camera
// settings pages. Usage: lumeyard-screenshots FOLDER
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QJsonObject>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QToolBar>
#include <cstdio>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>
#include <kestrel/core/Interface.h>
#include <liblumeyard/DeviceManager.h>
#include <windows/CameraSubWindow.h>
#include <windows/CameraWindowArea.h>

#include "shell/MainWindow.h"
#include "shell/StartUp.h"

namespace {

constexpr int kStreamWaitMs = 5000;

bool save(QWidget& window, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The network configuration dialog of the first GigE camera, opened through the module tree's
// use case by its name.
bool saveNetworkDialog(MainWindow& window, const QString& folder)
{
    window.cameraManager()->deviceManager().update(500);
    QString key;
    for (const auto& descriptor : window.cameraManager()->deviceManager().snapshot().deviceDescriptors)
        if (key.isEmpty() && descriptor->ParentInterface()->TLType() == "GEV")
            key = QString::fromStdString(descriptor->Key());
    auto* useCase = window.findChild<QObject*>(QStringLiteral("OpenNetworkConfigDialogUseCase"));
    if (key.isEmpty() || useCase == nullptr ||
        !QMetaObject::invokeMethod(useCase, "openNetworkConfigDialog", Q_ARG(QString, key))) {
        std::fprintf(stderr, "no network configuration dialog\n");
        return false;
    }
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("NetworkConfigDialog"));
    if (dialog == nullptr || !QTest::qWaitFor([&] { return dialog->isVisible(); }, kStreamWaitMs))
        return false;
    QTest::qWait(100);
    const bool saved = save(*dialog, folder, QStringLiteral("network-config-dialog.png"));
    dialog->hide();
    return saved;
}

bool streamFirstCamera(MainWindow& window)
{
    window.cameraManager()->deviceManager().update(500);
    const auto descriptors = window.cameraManager()->deviceManager().snapshot().deviceDescriptors;
    if (descriptors.empty()) {
        return false;
    }
    const QString key = QString::fromStdString(descriptors.front()->Key());
    if (!window.cameraManager()->addCamera(key)) {
        return false;
    }
    // As the module tree selects: through the proxy, which then announces every feature.
    window.cameraProxy()->selectCamera(key);
    window.cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
    // The picture shows the camera's sub-window with its image and counters running.
    return QTest::qWaitFor(
        [&] {
            CameraSubWindow* sub = window.cameraWindowArea()->findCameraSubWindow(key);
            return sub != nullptr && !sub->isImageEmpty();
        },
        kStreamWaitMs);
}

// The log, histogram and line-profile docks over the streaming camera, each also on its own.
bool saveDocks(MainWindow& window, const QString& folder)
{
    const QStringList names{QStringLiteral("LoggerDockWidget"), QStringLiteral("HistogramDockWidget"),
                            QStringLiteral("LineViewDockWidget")};
    QList<QDockWidget*> docks;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        if (names.contains(dock->objectName())) {
            dock->show();
            docks << dock;
        }
    }
    // Where the line-profile markers would stand after a click into the image.
    window.cameraProxy()->sendData({{QStringLiteral("mousePos"), QJsonObject{{"x", 320}, {"y", 240}}}});
    // The first histograms and profiles follow a few frames later.
    QTest::qWait(2000);
    bool ok = save(window, folder, QStringLiteral("main-window-docks.png"));
    for (QDockWidget* dock : docks) {
        const QString name = dock->windowTitle().toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        ok = save(*dock, folder, QStringLiteral("dock-%1.png").arg(name)) && ok;
    }
    return ok;
}

QModelIndex findRow(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == text) {
            return index;
        }
        const QModelIndex below = findRow(model, text, index);
        if (below.isValid()) {
            return below;
        }
    }
    return {};
}

// The property dock searching for a feature, with that feature's description shown.
bool savePropertyDock(QMainWindow& window, const QString& folder)
{
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("PropertyDockWidget"));
    auto* search = dock != nullptr ? dock->findChild<QLineEdit*>(QStringLiteral("lineEdit")) : nullptr;
    auto* tree = dock != nullptr ? dock->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (search == nullptr || tree == nullptr) {
        std::fprintf(stderr, "no property dock\n");
        return false;
    }
    dock->show();
    window.resizeDocks({dock}, {460}, Qt::Horizontal);
    search->setText(QStringLiteral("Exposure"));
    const QModelIndex exposure = findRow(*tree->model(), QStringLiteral("Exposure Time"));
    if (exposure.isValid()) {
        tree->setCurrentIndex(exposure);
    }
    QTest::qWait(100);
    return save(*dock, folder, QStringLiteral("property-dock.png"));
}

// The module tree dock once it lists the simulated cameras; taken last, as it undocks the dock.
bool saveModuleTree(QMainWindow& window, const QString& folder)
{
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("ModuleDockWidget"));
    auto* tree = dock != nullptr ? dock->findChild<QTreeView*>(QStringLiteral("moduleTreeView")) : nullptr;
    if (tree == nullptr || !QTest::qWaitFor([&] { return tree->model()->rowCount() > 0; }, kStreamWaitMs)) {
        std::fprintf(stderr, "no module tree\n");
        return false;
    }
    // Floating, so that the picture shows whole rows rather than the main window's narrow column.
    dock->setFloating(true);
    dock->resize(620, 260);
    QTest::qWait(300);
    return save(*dock, folder, QStringLiteral("module-tree.png"));
}

// Pages of the camera settings dialog, by the row of the tool bar's action that opens them.
const struct {
    int row;
    const char* file;
} kSettingsPages[] = {{0, "settings-speed-brightness.png"},
                      {1, "settings-size.png"},
                      {2, "settings-color.png"},
                      {3, "settings-display.png"},
                      {4, "settings-trigger.png"}};

bool saveSettingsPages(MainWindow& window, const QString& folder)
{
    auto* toolBar = window.findChild<QToolBar*>(QStringLiteral("toolBarCameraSettings"));
    auto* dialog = toolBar != nullptr ? toolBar->findChild<QDialog*>(QStringLiteral("CameraSettingsDialog")) : nullptr;
    if (dialog == nullptr) {
        std::fprintf(stderr, "no camera settings dialog\n");
        return false;
    }
    bool ok = true;
    for (const auto& page : kSettingsPages) {
        if (page.row >= toolBar->actions().size()) {
            return false;
        }
        toolBar->actions().at(page.row)->trigger();
        QTest::qWait(300);
        ok = save(*dialog, folder, QString::fromLatin1(page.file)) && ok;
    }
    dialog->close();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int programArgc = 1;
    bool ok = true;
    StartUpHooks hooks = defaultStartUpHooks();
    hooks.mainWindowShown = [&](QMainWindow& shown) {
        auto& window = static_cast<MainWindow&>(shown);
        QTimer::singleShot(0, &window, [&] {
            ok = saveNetworkDialog(window, folder) && ok;
            ok = save(window, folder, QStringLiteral("main-window.png")) && ok;
            if (streamFirstCamera(window)) {
                QTest::qWait(300);
                ok = save(window, folder, QStringLiteral("main-window-streaming.png")) && ok;
                ok = savePropertyDock(window, folder) && ok;
                ok = saveDocks(window, folder) && ok;
                ok = saveSettingsPages(window, folder) && ok;
            } else {
                std::fprintf(stderr, "no simulated camera streamed\n");
                ok = false;
            }
            ok = saveModuleTree(window, folder) && ok;
            window.close();
        });
    };
    const int code = runLumeyard(programArgc, argv, hooks);
    return code != 0 ? code : (ok ? 0 : 1);
}
