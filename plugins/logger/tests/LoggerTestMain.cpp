// The log window's tests run offscreen, with a settings file and a documents folder of their own.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Full stacks let the leak checker match the toolkit's own leaks, which every test program
// suppresses, through the log window's deeper call chains.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// The toolkit's own locks, which order a queued signal's arguments between threads, are not
// built for the race checker, so it cannot see them.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt5Core.so\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication::setOrganizationName(QStringLiteral("Quovera"));
    QApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's store finds its file where the toolkit does by default.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
