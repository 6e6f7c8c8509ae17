// Starts the program as usual and writes pictures of its main window, without a camera and
// with the first simulated camera opened and streaming, and of camera settings pages.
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
    // As the module tree selects: through the proxy, which then announces every feature.
    window.cameraProxy()->selectCamera(key);
    window.cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), 269);
    return QTest::qWaitFor(
        [&] {
            auto* controller = window.cameraProxy()->acquisitionController();
            return controller != nullptr && controller->isAcquisitionRunning();
        },
        kStreamWaitMs);
}

// Pages of the camera settings dialog, by the row of the tool bar's action that opens them.
const struct {
    int row;
    const char* file;
} kSettingsPages[] = {{2, "settings-color.png"}, {3, "settings-display.png"}};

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
            ok = save(window, folder, QStringLiteral("main-window.png")) && ok;
            if (streamFirstCamera(window)) {
                QTest::qWait(300);
                ok = save(window, folder, QStringLiteral("main-window-streaming.png")) && ok;
                ok = saveSettingsPages(window, folder) && ok;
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
