// Starts the program as usual and writes pictures of its main window: without a camera, and
// with the first simulated camera opened and streaming; then of camera settings pages.
// Usage: lumeyard-screenshots FOLDER
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>
#include <kestrel/core/Interface.h>
#include <liblumeyard/DeviceManager.h>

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
    // Through the proxy, as the device tree selects: it announces the camera to everything bound to it.
    window.cameraProxy()->selectCamera(key);
    window.cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
    return QTest::qWaitFor(
        [&] {
            auto* controller = window.cameraProxy()->acquisitionController();
            return controller != nullptr && controller->isAcquisitionRunning();
        },
        kStreamWaitMs);
}

// Opens the camera settings dialog through the tool-bar action of a page, as the user does.
bool saveSettingsPage(MainWindow& window, const QString& folder, int action, const QString& name)
{
    auto* toolBar = window.findChild<QToolBar*>(QStringLiteral("toolBarCameraSettings"));
    if (toolBar == nullptr || action >= toolBar->actions().size()) {
        std::fprintf(stderr, "no camera settings tool bar\n");
        return false;
    }
    toolBar->actions().at(action)->trigger();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("CameraSettingsDialog"));
    if (dialog == nullptr) {
        std::fprintf(stderr, "no camera settings dialog\n");
        return false;
    }
    QTest::qWait(300);
    return save(*dialog, folder, name);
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
                ok = saveSettingsPage(window, folder, 0, QStringLiteral("camera-settings-speed-brightness.png")) && ok;
                ok = saveSettingsPage(window, folder, 1, QStringLiteral("camera-settings-size.png")) && ok;
                ok = saveSettingsPage(window, folder, 4, QStringLiteral("camera-settings-trigger.png")) && ok;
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
