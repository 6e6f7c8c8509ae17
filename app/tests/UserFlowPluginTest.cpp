// The program started with faulty plug-in files beside it, as a user installs them: each is
// skipped and named, and the program comes up with the others.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "ProgramFixture.h"

namespace endtoend {
namespace {

// The plug-in folder of this program, which lives in a folder of its own.
QString pluginFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
           QStringLiteral("/plugins");
}

class PluginStart : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        QDir(pluginFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(pluginFolder()));
    }
    void TearDown() override
    {
        QDir(pluginFolder()).removeRecursively();
        ProgramFixture::TearDown();
    }

    static QString install(const char* module, const char* name)
    {
        const QString path = pluginFolder() + QLatin1Char('/') + QString::fromLatin1(name);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(module), path)) << module;
        return path;
    }
};

TEST_F(PluginStart, FaultyPluginFilesAreSkippedAndNamedAndTheProgramStarts)
{
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        // Its root object calls a function no loaded library defines.
        {install(UNDEFINED_FUNCTION_MODULE, "libundefined.so"), "undefined symbol"},
        // Built against another layout of the dock interface.
        {install(OTHER_INTERFACE_VERSION_MODULE, "libotherversion.so"), "interface version 2"},
        // Throws as the window asks for its docks, and as it is handed the camera.
        {install(THROWING_DOCK_MODULE, "libthrowingdock.so"), "getDockWidgets"},
        {pluginFolder() + QStringLiteral("/libthrowingdock.so"), "setCamera"},
    };
    QStringList docks;
    testing::internal::CaptureStdout();
    const int exitCode = runProgram([&](MainWindow& window) {
        for (const QDockWidget* dock : window.findChildren<QDockWidget*>()) {
            docks << dock->objectName();
        }
    });

    const QString out = QString::fromLocal8Bit(testing::internal::GetCapturedStdout().c_str());

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    for (const char* dock : {"LoggerDockWidget", "ModuleDockWidget", "PropertyDockWidget"}) {
        EXPECT_TRUE(docks.contains(QLatin1String(dock))) << dock;
    }
    EXPECT_FALSE(docks.contains(QStringLiteral("OtherLayoutDockWidget")));
    const auto named = [](const QStringList& lines, const QString& path, const char* reason) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains(path) && line.contains(QLatin1String(reason));
        });
    };
    const QStringList outLines = out.split(QLatin1Char('\n'));
    for (const auto& c : cases) {
        EXPECT_TRUE(named(outLines, c.path, c.reason)) << c.reason << "\n" << out.toStdString();
    }
}

}  // namespace
}  // namespace endtoend
