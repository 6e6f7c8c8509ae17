#include "framework/PluginManager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QLibrary>
#include <QPluginLoader>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "crumbix/log/Journal.h"
#include "framework/CameraInterface.h"
#include "framework/CameraManagerInterface.h"
#include "framework/CommandLineInterface.h"
#include "framework/CommandLineParserInterface.h"
#include "framework/DialogInterface.h"
#include "framework/DockWidgetInterface.h"
#include "framework/JsonInterface.h"
#include "framework/MenuInterface.h"
#include "framework/Settings.h"
#include "framework/ToolBarInterface.h"

namespace liblumeyard {

// One plug-in that may be kept under its key: a built-in one or a file, its metadata read.
struct PluginManager::Candidate {
    std::shared_ptr<StaticPlugin> builtIn;
    std::shared_ptr<DynamicPlugin> file;

    std::shared_ptr<Plugin> record() const
    {
        if (file) {
            return file;
        }
        return builtIn;
    }
};

namespace {

// Standard output keeps the line for whoever starts the program from a shell; the journal
// makes it visible in the log window as well.
// The lines name plug-ins in the middle of a sentence and at its start.
QString sentence(QString text)
{
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

void report(const QString& words, crumbix::log::Level level)
{
    const QString text = sentence(words);
    const QByteArray line = text.toLocal8Bit();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
    crumbix::log::Journal::Instance().Log(text.toStdString(), std::string(), std::string(), std::string(), level, 0);
}

// Written out before the file's code runs: should loading it end the process, its name is the
// last line there.
void announceLoading(const Plugin& plugin)
{
    const QByteArray line = sentence(QStringLiteral("%1 is being loaded").arg(plugin.name())).toLocal8Bit();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

QString keyOf(const Plugin& plugin)
{
    return plugin.metaData.value(QStringLiteral("IID")).toString();
}

// Why the plug-in may not be loaded, from its metadata alone; empty when it may. A plug-in
// built against other interface classes would be cast to them all the same, and its calls would
// land in other functions.
QString refusalOf(const QJsonObject& metaData)
{
    const QJsonValue key = metaData.value(QStringLiteral("IID"));
    if (!key.isString() || key.toString().isEmpty()) {
        return QStringLiteral("its metadata names no key (IID)");
    }
    const QJsonValue version =
        metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("interfaceVersion"));
    if (!version.isDouble()) {
        return QStringLiteral("its metadata names no plug-in interface version; this program's is %1")
            .arg(PluginManager::interfaceVersion());
    }
    if (version.toDouble() != static_cast<double>(PluginManager::interfaceVersion())) {
        return QStringLiteral("it was built for plug-in interface version %1; this program's is %2")
            .arg(version.toDouble())
            .arg(PluginManager::interfaceVersion());
    }
    return {};
}

bool answersAnyInterface(QObject* root)
{
    return qobject_cast<::CameraInterface*>(root) != nullptr ||
           qobject_cast<CameraManagerInterface*>(root) != nullptr || qobject_cast<DialogInterface*>(root) != nullptr ||
           qobject_cast<DockWidgetInterface*>(root) != nullptr || qobject_cast<MenuInterface*>(root) != nullptr ||
           qobject_cast<ToolBarInterface*>(root) != nullptr || qobject_cast<CommandLineInterface*>(root) != nullptr ||
           qobject_cast<CommandLineParserInterface*>(root) != nullptr || qobject_cast<JsonInterface*>(root) != nullptr;
}

// Why the plug-in folder that is there cannot be listed; empty when it can, or when there is
// none. The folder's listing alone would just come back empty.
QString unreadableFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        if (errno == ENOENT) {
            struct stat link {};
            // A dangling link names a folder that is not there.
            return ::lstat(native.constData(), &link) == 0 ? QString::fromLocal8Bit(std::strerror(ENOENT)) : QString();
        }
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("it is not a folder");
    }
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    ::closedir(dir);
    return {};
}

}  // namespace

PluginManager::PluginManager() : PluginManager(QCoreApplication::applicationDirPath()) {}

PluginManager::PluginManager(const QString& applicationDirPath)
{
    std::vector<Candidate> candidates;
    collectStaticPlugins(candidates);
    collectDynamicPlugins(applicationDirPath, candidates);
    createWinners(candidates);
}

namespace {

// The manager whose plug-ins are ending, on the thread that ends them, and the plug-in ending.
struct Ending {
    PluginManager* manager = nullptr;
    std::thread::id thread;
    std::terminate_handler before = nullptr;
    QString plugin;
};
Ending ending;
std::atomic<bool> endingNow{false};

QString reasonOf(const std::exception_ptr& thrown)
{
    try {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QStringLiteral("it ended the process");
}

}  // namespace

PluginManager::~PluginManager()
{
    ending = {this, std::this_thread::get_id(), std::set_terminate(endAfterFailedTeardown), QString()};
    endingNow = true;
    endPlugins();
    endingNow = false;
    std::set_terminate(ending.before);
    ending = {};
}

void PluginManager::endPlugins()
{
    while (!plugins_.isEmpty()) {
        std::shared_ptr<Plugin> plugin = plugins_.take(plugins_.firstKey());
        ending.plugin = plugin->name();
        plugin.reset();
    }
}

// Runs in place of the end of the process, on the stack of the destructor that threw.
void PluginManager::endAfterFailedTeardown()
{
    if (!endingNow || std::this_thread::get_id() != ending.thread) {
        ending.before != nullptr ? ending.before() : std::abort();
        std::abort();
    }
    report(QStringLiteral("%1 failed as it ended and is left as it is: %2")
               .arg(ending.plugin, reasonOf(std::current_exception())),
           crumbix::log::Level::Error);
    // A further plug-in that throws comes back here, one level deeper.
    ending.manager->endPlugins();
    if (!Settings::instance().sync()) {
        const QByteArray line = Settings::instance().lastError().toLocal8Bit();
        std::fprintf(stderr, "The settings could not be saved: %s\n", line.constData());
    }
    std::fflush(nullptr);
    std::_Exit(kTeardownFailed);
}

int PluginManager::interfaceVersion()
{
    return LUMEYARD_PLUGIN_INTERFACE_VERSION;
}

bool PluginManager::guarded(const Plugin& plugin, const char* operation, const std::function<void()>& call)
{
    QString reason;
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown exception");
    }
    report(QStringLiteral("%1 failed in %2 and is left out there: %3")
               .arg(plugin.name(), QString::fromLatin1(operation), reason),
           crumbix::log::Level::Error);
    return false;
}

QString PluginManager::pluginDirectory(const QString& applicationDirPath)
{
    QDir dir(QDir::cleanPath(applicationDirPath));
    const QString name = dir.dirName().toLower();
    if (name == QLatin1String("debug") || name == QLatin1String("release")) {
        dir.setPath(QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(".."))));
    }
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("plugins")));
}

void PluginManager::collectStaticPlugins(std::vector<Candidate>& candidates)
{
    for (const QStaticPlugin& entry : QPluginLoader::staticPlugins()) {
        auto plugin = std::make_shared<StaticPlugin>(entry);
        const QString refusal = refusalOf(plugin->metaData);
        if (!refusal.isEmpty()) {
            report(QStringLiteral("%1 is left out: %2").arg(plugin->name(), refusal), crumbix::log::Level::Error);
            continue;
        }
        candidates.push_back({plugin, nullptr});
    }
}

void PluginManager::collectDynamicPlugins(const QString& applicationDirPath, std::vector<Candidate>& candidates)
{
    const QString path = pluginDirectory(applicationDirPath);
    const QString unreadable = unreadableFolder(path);
    if (!unreadable.isEmpty()) {
        report(QStringLiteral("The plug-in folder \"%1\" cannot be read, so no plug-in file is loaded: %2")
                   .arg(path, unreadable),
               crumbix::log::Level::Error);
        return;
    }
    if (!QFileInfo(path).isDir()) {
        return;
    }
    const QDir dir(QFileInfo(path).canonicalFilePath());
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString filePath = file.canonicalFilePath();
        if (filePath.isEmpty() || !QLibrary::isLibrary(file.fileName())) {
            report(QStringLiteral("Skipped \"%1\": not a plug-in library").arg(file.absoluteFilePath()),
                   crumbix::log::Level::Warning);
            continue;
        }
        collectFile(filePath, candidates);
    }
}

void PluginManager::collectFile(const QString& filePath, std::vector<Candidate>& candidates)
{
    auto plugin = std::make_shared<DynamicPlugin>(filePath);
    if (plugin->metaData.isEmpty()) {
        report(QStringLiteral("%1 is skipped: %2").arg(plugin->name(), plugin->errorString()),
               crumbix::log::Level::Error);
        return;
    }
    const QString refusal = refusalOf(plugin->metaData);
    if (!refusal.isEmpty()) {
        report(QStringLiteral("%1 is skipped: %2").arg(plugin->name(), refusal), crumbix::log::Level::Error);
        return;
    }
    candidates.push_back({nullptr, plugin});
}

void PluginManager::createWinners(const std::vector<Candidate>& candidates)
{
    // Per key, its candidates in loading order; the last one wins, as it would have replaced
    // each one before it.
    QMap<QString, std::vector<const Candidate*>> chains;
    for (const Candidate& candidate : candidates) {
        chains[keyOf(*candidate.record())].push_back(&candidate);
    }
    // The winners are made in loading order: built-in plug-ins first, then files by name.
    std::vector<std::pair<const Candidate*, QString>> winners;
    for (auto chain = chains.cbegin(); chain != chains.cend(); ++chain) {
        winners.emplace_back(chain.value().back(), chain.key());
    }
    std::sort(winners.begin(), winners.end());
    for (const auto& winner : winners) {
        settle(winner.second, chains.value(winner.second));
    }
}

void PluginManager::settle(const QString& key, const std::vector<const Candidate*>& chain)
{
    const Plugin* stayingFile = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Candidate& candidate = **it;
        // A file's unique symbols are bound once per process: another build of the same plug-in
        // would run on those of the first one loaded.
        if (candidate.file && stayingFile != nullptr) {
            report(QStringLiteral("%1 is skipped: %2 has its key (%3) and did not load, but its code stays in the "
                                  "process")
                       .arg(candidate.file->name(), stayingFile->name(), key),
                   crumbix::log::Level::Error);
            continue;
        }
        if (!create(candidate)) {
            if (candidate.file && candidate.file->codeLoaded()) {
                stayingFile = candidate.file.get();
            }
            continue;
        }
        const std::shared_ptr<Plugin> winner = candidate.record();
        for (auto passed = std::next(it); passed != chain.rend(); ++passed) {
            const std::shared_ptr<Plugin> record = (*passed)->record();
            report(QStringLiteral("%1 (key %2) is replaced by %3").arg(record->name(), key, winner->name()),
                   record->fileName.isEmpty() ? crumbix::log::Level::Info : crumbix::log::Level::Warning);
        }
        if (!answersAnyInterface(winner->instance)) {
            report(QStringLiteral("%1 (key %2) answers none of this program's plug-in interfaces, so it adds nothing")
                       .arg(winner->name(), key),
                   crumbix::log::Level::Warning);
        }
        plugins_.insert(key, winner);
        return;
    }
}

bool PluginManager::create(const Candidate& candidate)
{
    if (candidate.builtIn) {
        if (candidate.builtIn->create()) {
            return true;
        }
        report(QStringLiteral("%1 did not load: %2").arg(candidate.builtIn->name(), candidate.builtIn->errorString()),
               crumbix::log::Level::Error);
        return false;
    }
    announceLoading(*candidate.file);
    if (candidate.file->create()) {
        return true;
    }
    report(QStringLiteral("%1 did not load: %2").arg(candidate.file->name(), candidate.file->errorString()),
           crumbix::log::Level::Error);
    return false;
}

}  // namespace liblumeyard
