// Starts the program as usual and writes pictures of its main window: without a camera, and
// with the first simulated camera opened and streaming. Usage: lumeyard-screenshots FOLDER
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QTreeView>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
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
    // Through the proxy, as the module tree does: it relays the selected camera's signals.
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
            ok = save(window, folder, QStringLiteral("main-window.png")) && ok;
            if (streamFirstCamera(window)) {
                QTest::qWait(300);
                ok = save(window, folder, QStringLiteral("main-window-streaming.png")) && ok;
                ok = savePropertyDock(window, folder) && ok;
            } else {
                std::fprintf(stderr, "no simulated camera streamed\n");
                ok = false;
            }
            window.close();
        });
    };
    const int code = runLumeyard(programArgc, argv, hooks);
    return code != 0 ? code : (ok ? 0 : 1);
}
