#include <sys/fsuid.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

    // The lines of standard output while the manager loads.
    std::unique_ptr<PluginManager> load(std::string& out) const
    {
        testing::internal::CaptureStdout();
        auto manager = std::make_unique<PluginManager>(applicationDir());
        out = testing::internal::GetCapturedStdout();
        return manager;
    }

    static bool has(const std::string& out, const std::vector<std::string>& parts)
    {
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = std::min(out.find('\n', start), out.size());
            const std::string line = out.substr(start, end - start);
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const std::string& part) { return line.find(part) != std::string::npos; })) {
                return true;
            }
            start = end + 1;
        }
        return false;
    }

    // Whether the file's code was ever mapped into this process.
    static bool mapped(const QString& path)
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(path.toLocal8Bit());
    }

    QString root() const { return root_.path(); }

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

// Only the file kept is loaded, so it runs on its own code; the one passed over is named.
TEST_F(PluginDirectory, OfTwoFilesWithOneKeyTheLaterNameIgnoringCaseWins)
{
    // Sorted by case, "libDupBeta" would come before "libdupAlpha".
    install(DUPLICATE_ALPHA_MODULE, QStringLiteral("libdupAlpha.so"));
    install(DUPLICATE_BETA_MODULE, QStringLiteral("libDupBeta.so"));
    std::string out;
    const auto manager = load(out);
    const auto plugin = manager->plugins().value(kDuplicateKey);
    ASSERT_TRUE(plugin && plugin->instance);
    EXPECT_EQ(plugin->instance->objectName(), QStringLiteral("beta"));
    EXPECT_FALSE(mapped(pluginPath(QStringLiteral("libdupAlpha.so"))));
    const std::string alpha = pluginPath(QStringLiteral("libdupAlpha.so")).toStdString();
    const std::string beta = pluginPath(QStringLiteral("libDupBeta.so")).toStdString();
    EXPECT_TRUE(has(out, {alpha, "replaced by", beta})) << out;
    EXPECT_FALSE(has(out, {alpha, "being loaded"})) << out;
    // The kept plug-in answers none of the program's interfaces, and says so.
    EXPECT_TRUE(has(out, {beta, "answers none"})) << out;
}

// Each file is named before its code runs: a file that ends the process leaves its name as
// the last line.
TEST_F(PluginDirectory, AFileThatEndsTheProcessIsTheLastOneNamed)
{
    install(FILE_LOGGER_MODULE, QStringLiteral("libalogger.so"));
    install(CRASHING_MODULE, QStringLiteral("libcrashing.so"));
    QProcess probe;
    probe.start(QStringLiteral(PLUGIN_LOAD_PROBE), {applicationDir()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_FALSE(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0);
    const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(),
              QStringLiteral("Plug-in file \"%1\" is being loaded").arg(pluginPath(QStringLiteral("libcrashing.so"))))
        << lines.join('\n').toStdString();
}

// A plug-in whose destructor throws is named as the plug-ins end; the one after it still ends,
// and what it wrote to the settings then is in the file.
TEST_F(PluginDirectory, APluginWhoseDestructorThrowsIsNamedAndTheOthersStillEndAndWriteTheirSettings)
{
    install(THROWING_END_MODULE, QStringLiteral("libthrowingend.so"));
    install(WRITES_AT_END_MODULE, QStringLiteral("libwritesatend.so"));
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(PLUGIN_LOAD_PROBE), {applicationDir()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), PluginManager::kTeardownFailed);
    EXPECT_TRUE(has(out.toStdString(), {pluginPath(QStringLiteral("libthrowingend.so")).toStdString(),
                                        "the calibration could not be stored"}))
        << out.toStdString();
    QByteArray written;
    QDirIterator files(config.path(), {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        written += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    EXPECT_TRUE(written.contains("[WritesAtEnd]") && written.contains("ended=true")) << written.toStdString();
}

// A file that would end the process as one of its functions is called, or whose calls would
// land in other functions than the program's, is skipped before anything of it runs; the
// files beside it load.
TEST_F(PluginDirectory, FilesThatCannotRunHereAreSkippedAndNamed)
{
    const struct {
        const char* module;
        const char* name;
        const char* reason;
        bool loaded;
    } cases[] = {
        {UNDEFINED_FUNCTION_MODULE, "libundefined.so", "lumeyard_test_function_of_a_newer_library", true},
        {OTHER_INTERFACE_VERSION_MODULE, "libotherversion.so",
         "built for plug-in interface version 2; this program's is 1", false},
        {OTHER_INTERFACE_UNVERSIONED_MODULE, "libunversioned.so", "names no plug-in interface version", false},
    };
    for (const auto& c : cases) {
        install(c.module, QString::fromLatin1(c.name));
    }
    install(FILE_LOGGER_MODULE, QStringLiteral("libzlogger.so"));
    std::string out;
    const auto manager = load(out);
    EXPECT_EQ(className(*manager, kLoggerKey), QStringLiteral("FileLoggerPlugin"));
    EXPECT_EQ(manager->plugins().size(), 3) << out;
    for (const auto& c : cases) {
        const std::string path = pluginPath(QString::fromLatin1(c.name)).toStdString();
        EXPECT_TRUE(has(out, {path, c.reason})) << out;
        // Refused by its metadata, a file is never opened as a library.
        EXPECT_EQ(has(out, {path, "being loaded"}), c.loaded) << out;
        EXPECT_EQ(mapped(QString::fromStdString(path)), false) << path;
    }
}

// As another user and group than the files' owner: root reads every file, but not with another
// file system identity (which also drops its file capabilities, for this thread alone).
class AsAnotherUser {
public:
    AsAnotherUser() : wasRoot_(geteuid() == 0)
    {
        if (wasRoot_) {
            setfsgid(65534);
            setfsuid(65534);
        }
    }
    ~AsAnotherUser()
    {
        if (wasRoot_) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

private:
    bool wasRoot_;
};

TEST_F(PluginDirectory, AFolderOrFileThatCannotBeReadIsNamed)
{
    install(FILE_LOGGER_MODULE, QStringLiteral("libfilelogger.so"));
    install(DUPLICATE_BETA_MODULE, QStringLiteral("libsecret.so"));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    for (const QString& path : {root(), pluginPath(QString()), pluginPath(QStringLiteral("libfilelogger.so"))}) {
        ASSERT_TRUE(QFile::setPermissions(path, open)) << path.toStdString();
    }
    ASSERT_TRUE(QFile::setPermissions(pluginPath(QStringLiteral("libsecret.so")), QFile::WriteOwner));
    std::string out;
    std::unique_ptr<PluginManager> manager;
    {
        const AsAnotherUser other;
        manager = load(out);
    }
    const std::string secret = pluginPath(QStringLiteral("libsecret.so")).toStdString();
    EXPECT_TRUE(has(out, {secret, "Permission denied"})) << out;
    EXPECT_EQ(className(*manager, kLoggerKey), QStringLiteral("FileLoggerPlugin"));

    const QString folder = pluginPath(QString());
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::WriteOwner));
    // One manager at a time, as in the program: the built-in plug-ins' objects are one each.
    manager.reset();
    {
        const AsAnotherUser other;
        manager = load(out);
    }
    ASSERT_TRUE(QFile::setPermissions(folder, open));
    EXPECT_TRUE(has(out, {QDir::cleanPath(folder).toStdString(), "cannot be read", "Permission denied"})) << out;
    EXPECT_EQ(className(*manager, kLoggerKey), QStringLiteral("BuiltInLoggerPlugin"));

    // A link where the folder should be, leading nowhere.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(root() + QStringLiteral("/elsewhere"), QDir::cleanPath(folder)));
    manager.reset();
    manager = load(out);
    EXPECT_TRUE(has(out, {QDir::cleanPath(folder).toStdString(), "cannot be read"})) << out;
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

    // One line for the text file (never loaded), one for the library that does not load; the
    // folder is not mentioned.
    EXPECT_TRUE(has(out, {pluginPath(QStringLiteral("libbroken.so")).toStdString(), "is skipped"})) << out;
    EXPECT_EQ(out.find("libdirectory.so"), std::string::npos) << out;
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
        const std::string path = pluginPath(name).toStdString();
        EXPECT_TRUE(has(out, {path, "did not load", c.reason})) << out;

        const auto lines = journal();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& entry) {
            return entry.level == crumbix::log::Level::Error && entry.message.find(path) != std::string::npos &&
                   entry.message.find(c.reason) != std::string::npos;
        })) << c.module;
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
