#include "shell/StartUp.h"

#include <QMessageBox>
#include <QSplashScreen>
#include <QThreadPool>
#include <framework/CommandLineParserInterface.h>
#include <framework/PluginManager.h>
#include <framework/Settings.h>
#include <kestrel/core/Library.h>
#include <memory>

#include "shell/Application.h"
#include "shell/MainWindow.h"
#include "ProcessSignals.h"

namespace {

// Pool tasks (camera teardown stages, file transfers) use the SDK; it closes only after them.
constexpr int kPoolDrainMs = 10000;
constexpr int kStartUpFailed = 2;

class CloseLibraryGuard {
public:
    ~CloseLibraryGuard()
    {
        if (armed_) {
            kestrel::Library::Close();
        }
    }
    void closeNow()
    {
        kestrel::Library::Close();
        armed_ = false;
    }

private:
    bool armed_ = true;
};

// -1 when the program goes on to its main window.
int actOnCommandLine(CommandLineParserInterface* parser, QString& errorText, const StartUpHooks& hooks)
{
    const QString title = QApplication::applicationDisplayName();
    switch (parser->parse(errorText)) {
        case ParseResult::Error:
            hooks.warning(title, QStringLiteral("<html><head/><body><h2>") + errorText.toHtmlEscaped() +
                                     QStringLiteral("</h2><pre>") + parser->helpText().toHtmlEscaped() +
                                     QStringLiteral("</pre></body></html>"));
            return 1;
        case ParseResult::VersionRequested:
            hooks.information(title, title + QLatin1Char(' ') + QApplication::applicationVersion());
            return 0;
        case ParseResult::HelpRequested:
            hooks.warning(title, QStringLiteral("<html><head/><body><pre>") + parser->helpText().toHtmlEscaped() +
                                     QStringLiteral("</pre></body></html>"));
            return 0;
        default:
            return -1;
    }
}

// Without a parser, or with one that fails, the command line is not looked at.
int checkCommandLine(const liblumeyard::PluginManager& manager, QString& errorText, const StartUpHooks& hooks)
{
    int exitCode = -1;
    manager.withInterface<CommandLineParserInterface>(
        QStringLiteral("quovera.Lumeyard.CommandLineParserPlugin"), "parse",
        [&](CommandLineParserInterface* parser) { exitCode = actOnCommandLine(parser, errorText, hooks); });
    return exitCode;
}

int runMainWindow(const std::shared_ptr<liblumeyard::PluginManager>& plugins, QSplashScreen& splash,
                  const StartUpHooks& hooks)
{
    MainWindow window(plugins);
    const CloseSignals closeSignals(window);
    window.show();
    splash.finish(&window);
    if (hooks.mainWindowShown) {
        hooks.mainWindowShown(window);
    }
    return QApplication::exec();
}

// Start-up did not reach its end; the text is whatever the failing part said.
void reportStartUpFailure(const StartUpHooks& hooks, const QString& text)
{
    hooks.warning(QApplication::applicationDisplayName(),
                  QStringLiteral("<html><head/><body><p>The program could not start.</p><p>") + text.toHtmlEscaped() +
                      QStringLiteral("</p></body></html>"));
}

}  // namespace

StartUpHooks defaultStartUpHooks()
{
    StartUpHooks hooks;
    hooks.warning = [](const QString& title, const QString& text) { QMessageBox::warning(nullptr, title, text); };
    hooks.information = [](const QString& title, const QString& text) {
        QMessageBox::information(nullptr, title, text);
    };
    return hooks;
}

int runLumeyard(int& argc, char** argv, const StartUpHooks& hooks)
{
    // Before the SDK and the toolkit start their threads.
    ignoreBrokenPipes();
    kestrel::Library::Initialize();
    CloseLibraryGuard closeLibraryGuard;
    QCoreApplication::setOrganizationName(QStringLiteral("Quovera"));
    QCoreApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.4.10"));
    int exitCode = 0;
    {
        Application application(argc, argv);
        QPixmap splashPicture(QStringLiteral(":/img/splashScreen.png"));
        QSplashScreen splash(splashPicture);
        splash.show();
        QApplication::processEvents(QEventLoop::AllEvents);
        // Caught here, while the application can still show it: what leaves start-up (a
        // plug-in failing while the main window is built) ends the program, not the process.
        try {
            QString errorText;
            auto plugins = std::make_shared<liblumeyard::PluginManager>();
            exitCode = checkCommandLine(*plugins, errorText, hooks);
            if (exitCode < 0) {
                exitCode = runMainWindow(plugins, splash, hooks);
            }
        } catch (const std::exception& e) {
            reportStartUpFailure(hooks, QString::fromLocal8Bit(e.what()));
            exitCode = kStartUpFailed;
        } catch (...) {
            reportStartUpFailure(hooks, QStringLiteral("Unknown error."));
            exitCode = kStartUpFailed;
        }
        QThreadPool::globalInstance()->waitForDone(kPoolDrainMs);
        // Every window and plug-in has written its settings by now; the user quit and learns here
        // that they were not kept.
        if (!Settings::instance().sync()) {
            hooks.warning(QApplication::applicationDisplayName(),
                          QStringLiteral("<html><head/><body><p>The settings could not be saved.</p><p>") +
                              Settings::instance().lastError().toHtmlEscaped() +
                              QStringLiteral("</p></body></html>"));
        }
    }
    closeLibraryGuard.closeNow();
    return exitCode;
}
