// The program from the camera SDK's start to its close, with the start-up messages and the
// shown main window open to the caller.
#pragma once
#include <QString>
#include <functional>

class QMainWindow;

struct StartUpHooks {
    // title, text; the defaults show the toolkit's message boxes.
    std::function<void(const QString&, const QString&)> warning;
    std::function<void(const QString&, const QString&)> information;
    // Called once the main window is shown, before the event loop runs.
    std::function<void(QMainWindow&)> mainWindowShown;
};

StartUpHooks defaultStartUpHooks();

// The process exit code: 1 after a command-line error, 0 after a version or help request,
// 2 when start-up failed (shown in a warning), 3 when a plug-in's destructor threw (the others
// end and the settings are written first), otherwise the event loop's. While the main window
// is there, SIGTERM, SIGINT and SIGHUP close it as the user does; SIGPIPE is always ignored.
// Throws only what the SDK's initialisation throws.
int runLumeyard(int& argc, char** argv, const StartUpHooks& hooks);
