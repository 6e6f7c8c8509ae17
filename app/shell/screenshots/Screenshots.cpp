// Starts the program as usual and writes pictures of all its windows on the simulated cameras.
// Usage: lumeyard-screenshots FOLDER
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

#include "ScreenshotCapture.h"
#include "shell/MainWindow.h"
#include "shell/StartUp.h"

// Exits with 2 if the folder argument is missing, otherwise with the program's own code if that is
// not 0, and with 1 if the program ended well but a picture failed.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Hides the folder from the program, which would otherwise parse it as an argument of its own.
    int programArgc = 1;
    bool ok = true;
    StartUpHooks hooks = defaultStartUpHooks();
    hooks.mainWindowShown = [&](QMainWindow& shown) {
        auto& window = static_cast<MainWindow&>(shown);
        // The hook runs before the event loop does, so the capture is put off until the loop's
        // first turn.
        QTimer::singleShot(0, &window, [&] {
            const screenshots::Capture capture = screenshots::captureAll(window, folder);
            for (const screenshots::Shot& shot : capture.shots) {
                std::printf("wrote %s\n", qPrintable(shot.file));
            }
            for (const QString& failure : capture.failures) {
                std::fprintf(stderr, "%s\n", qPrintable(failure));
            }
            ok = capture.failures.isEmpty();
            window.close();
        });
    };
    const int code = runLumeyard(programArgc, argv, hooks);
    return code != 0 ? code : (ok ? 0 : 1);
}
