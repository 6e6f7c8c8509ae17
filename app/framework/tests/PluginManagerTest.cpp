#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "BuiltInPlugins.h"
#include "crumbix/log/Journal.h"
#include "framework/DialogInterface.h"
#include "framework/DockWidgetInterface.h"
#include "framework/JsonInterface.h"
#include "framework/PluginManager.h"
#include "framework/ToolBarInterface.h"

using liblumeyard::PluginManager;

namespace {

const QString kLoggerKey = QStringLiteral("quovera.Lumeyard.LoggerPlugin");
const QString kDuplicateKey = QStringLiteral("quovera.Lumeyard.DuplicateKeyPlugin");

// An installation with the executable in "Release" and the plug-in files beside it.
class PluginDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Release")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("plugins")));
        crumbix::log::Journal::Instance().TakeAll();
    }

    QString applicationDir() const { return root_.filePath(QStringLiteral("Release")); }
    QString pluginPath(const QString& name) const { return root_.filePath(QStringLiteral("plugins/") + name); }

    void install(const char* module, const QString& name) const
    {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(module), pluginPath(name))) << module;
    }

    void writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(pluginPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QString className(const PluginManager& manager, const QString& key)
    {
        const auto plugin = manager.plugins().value(key);
        if (!plugin || !plugin->instance) {
            return {};
        }
        return QString::fromLatin1(plugin->instance->metaObject()->className());
    }

    static QString classOf(DockWidgetInterface* dock)
    {
        const auto* object = dynamic_cast<QObject*>(dock);
        return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
    }

    static std::list<crumbix::log::JournalEntry> journal() { return crumbix::log::Journal::Instance().TakeAll(); }

private:
    QTemporaryDir root_;
};

TEST(PluginDirectoryRule, DebugOrReleaseInAnyCaseMeansThePluginsBesideIt)
{
    const struct {
        const char* applicationDir;
        const char* expected;
    } cases[] = {
        {"/opt/ly/bin", "/opt/ly/bin/plugins"},
        {"/opt/ly/Release", "/opt/ly/plugins"},
        {"/opt/ly/release", "/opt/ly/plugins"},
        {"/opt/ly/DEBUG", "/opt/ly/plugins"},
        {"/opt/ly/Debug/", "/opt/ly/plugins"},
        {"/opt/ly/releases", "/opt/ly/releases/plugins"},
        {"/opt/ly/nodebug", "/opt/ly/nodebug/plugins"},
        {"/opt/release/bin", "/opt/release/bin/plugins"},
        {"/release", "/plugins"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginManager::pluginDirectory(QString::fromUtf8(c.applicationDir)), QString::fromUtf8(c.expected))
            << c.applicationDir;
    }
}

TEST_F(PluginDirectory, WithoutFilesOnlyTheBuiltInPluginsAreThere)
{
    const PluginManager manager(applicationDir());
    EXPECT_EQ(manager.plugins().keys(), QStringList({QStringLiteral("quovera.Lumeyard.AboutDialogPlugin"), kLoggerKey,
                                                     QStringLiteral("quovera.Lumeyard.ModuleTreePlugin")}));
    EXPECT_EQ(className(manager, kLoggerKey), QStringLiteral("BuiltInLoggerPlugin"));
    EXPECT_TRUE(journal().empty());
}

TEST_F(PluginDirectory, InterfacesComeInKeyOrderOncePerInterface)
{
    const PluginManager manager(applicationDir());
    const QList<DockWidgetInterface*> docks = manager.getInterfaces<DockWidgetInterface>();
    ASSERT_EQ(docks.size(), 2);
    EXPECT_EQ(classOf(docks[0]), QStringLiteral("BuiltInLoggerPlugin"));
    EXPECT_EQ(classOf(docks[1]), QStringLiteral("BuiltInModuleTreePlugin"));

    const QList<ToolBarInterface*> toolBars = manager.getInterfaces<ToolBarInterface>();
    ASSERT_EQ(toolBars.size(), 1);
    EXPECT_EQ(toolBars[0]->getToolBarArea(), Qt::TopToolBarArea);
    EXPECT_EQ(manager.getInterfaces<DialogInterface>().size(), 1);
}

TEST_F(PluginDirectory, AFileTakesThePlaceOfTheBuiltInWithItsKey)
{
    install(FILE_LOGGER_MODULE, QStringLiteral("libfilelogger.so"));
    {
        const PluginManager manager(applicationDir());
        EXPECT_EQ(className(manager, kLoggerKey), QStringLiteral("FileLoggerPlugin"));
        EXPECT_EQ(builtInLoggerPluginsAlive(), 0) << "the replaced built-in object is deleted during loading";
        const QList<DockWidgetInterface*> docks = manager.getInterfaces<DockWidgetInterface>();
        ASSERT_EQ(docks.size(), 2);
        EXPECT_EQ(classOf(docks[0]), QStringLiteral("FileLoggerPlugin"));
    }
    // Unloading the file and loading again gives the built-in plug-in back.
    QFile::remove(pluginPath(QStringLiteral("libfilelogger.so")));
    const PluginManager manager(applicationDir());
    EXPECT_EQ(className(manager, kLoggerKey), QStringLiteral("BuiltInLoggerPlugin"));
    EXPECT_EQ(builtInLoggerPluginsAlive(), 1);
}

TEST_F(PluginDirectory, OfTwoFilesWithOneKeyTheLaterNameIgnoringCaseWins)
{
    // Sorted by case, "libDupBeta" would come before "libdupAlpha".
    install(DUPLICATE_ALPHA_MODULE, QStringLiteral("libdupAlpha.so"));
    install(DUPLICATE_BETA_MODULE, QStringLiteral("libDupBeta.so"));
    const PluginManager manager(applicationDir());
    const auto plugin = manager.plugins().value(kDuplicateKey);
    ASSERT_TRUE(plugin && plugin->instance);
    EXPECT_EQ(plugin->instance->objectName(), QStringLiteral("beta"));
}

TEST_F(PluginDirectory, FilesThatAreNoLibrariesAreSkippedAndReported)
{
    install(FILE_LOGGER_MODULE, QStringLiteral("libfilelogger.so"));
    writeFile(QStringLiteral("notes.txt"), "plain text\n");
    writeFile(QStringLiteral("libbroken.so"), "not an object file\n");
    ASSERT_TRUE(QDir(pluginPath(QString())).mkdir(QStringLiteral("libdirectory.so")));

    testing::internal::CaptureStdout();
    const PluginManager manager(applicationDir());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(className(manager, kLoggerKey), QStringLiteral("FileLoggerPlugin"));
    EXPECT_EQ(manager.plugins().size(), 3);

    // One line for the text file (never loaded), one for the library that does not load.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_NE(out.find("Skipped \"" + pluginPath(QStringLiteral("notes.txt")).toStdString()), std::string::npos)
        << "never handed to a loader: " << out;
    EXPECT_NE(out.find("libbroken.so"), std::string::npos) << out;

    // The journal has the same two lines: a warning for the skipped file, an error for the failed load.
    std::map<std::string, crumbix::log::Level> levels;
    for (const crumbix::log::JournalEntry& entry : journal()) {
        for (const char* name : {"notes.txt", "libbroken.so"}) {
            if (entry.message.find(name) != std::string::npos) {
                levels[name] = entry.level;
            }
        }
    }
    EXPECT_EQ(levels, (std::map<std::string, crumbix::log::Level>{{"notes.txt", crumbix::log::Level::Warning},
                                                                  {"libbroken.so", crumbix::log::Level::Error}}));
}

// A root object that throws while it is made is a plug-in that did not load: reported with
// its file and the reason, while the files beside it load.
TEST_F(PluginDirectory, AFileWhoseRootObjectThrowsIsSkippedAndReported)
{
    const struct {
        const char* module;
        const char* name;
        const char* reason;
    } cases[] = {
        {THROWING_STD_MODULE, "libthrowingstd.so", "no licence for this sensor"},
        {THROWING_OTHER_MODULE, "libthrowingother.so", "unknown exception"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        install(c.module, name);
        install(FILE_LOGGER_MODULE, QStringLiteral("libzlogger.so"));

        testing::internal::CaptureStdout();
        std::unique_ptr<PluginManager> manager;
        EXPECT_NO_THROW(manager = std::make_unique<PluginManager>(applicationDir())) << c.module;
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(manager, nullptr);

        EXPECT_FALSE(manager->plugins().contains(QStringLiteral("quovera.Lumeyard.ThrowingPlugin"))) << c.module;
        EXPECT_EQ(className(*manager, kLoggerKey), QStringLiteral("FileLoggerPlugin")) << c.module;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        const std::string path = pluginPath(name).toStdString();
        EXPECT_NE(out.find(path), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;

        const auto lines = journal();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const crumbix::log::JournalEntry& entry) {
                                    return entry.level == crumbix::log::Level::Error &&
                                           entry.message.find(path) != std::string::npos &&
                                           entry.message.find(c.reason) != std::string::npos;
                                }))
            << c.module;
        manager.reset();
        ASSERT_TRUE(QFile::remove(pluginPath(name)));
        ASSERT_TRUE(QFile::remove(pluginPath(QStringLiteral("libzlogger.so"))));
    }
}

TEST_F(PluginDirectory, AJsonPluginFromAFileExchangesMessagesWithTheHost)
{
    install(PERFORMANCE_MONITOR_MODULE, QStringLiteral("libperformancemonitor.so"));
    const PluginManager manager(applicationDir());
    const auto plugin = manager.plugins().value(QStringLiteral("quovera.Lumeyard.PerformanceMonitorPlugin"));
    ASSERT_TRUE(plugin && plugin->instance);
    auto* json = qobject_cast<JsonInterface*>(plugin->instance);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(manager.getInterfaces<JsonInterface>(), QList<JsonInterface*>({json}));

    QJsonObject answer;
    QObject::connect(json, &JsonInterface::dataChanged, [&answer](const QJsonObject& message) { answer = message; });
    QMetaObject::invokeMethod(json, "onDataChanged", Q_ARG(QJsonObject, QJsonObject({{"clearStatistics", true}})));
    EXPECT_EQ(answer, QJsonObject({{"clearStatistics", true}, {"seen", true}}));
}

}  // namespace
