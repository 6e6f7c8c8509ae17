#include "framework/PluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>
#include <cstdio>

#include "crumbix/log/Journal.h"

namespace liblumeyard {

namespace {

// Standard output keeps the loader's text for whoever starts the program from a shell; the
// journal makes it visible in the log window as well.
void report(const QString& text, crumbix::log::Level level)
{
    const QByteArray line = text.toLocal8Bit();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
    crumbix::log::Journal::Instance().Log(text.toStdString(), std::string(), std::string(), std::string(), level, 0);
}

QString keyOf(const Plugin& plugin)
{
    return plugin.metaData.value(QStringLiteral("IID")).toString();
}

}  // namespace

PluginManager::PluginManager() : PluginManager(QCoreApplication::applicationDirPath()) {}

PluginManager::PluginManager(const QString& applicationDirPath)
{
    loadStaticPlugins();
    loadDynamicPlugins(applicationDirPath);
}

PluginManager::~PluginManager() = default;

QString PluginManager::pluginDirectory(const QString& applicationDirPath)
{
    QDir dir(QDir::cleanPath(applicationDirPath));
    const QString name = dir.dirName().toLower();
    if (name == QLatin1String("debug") || name == QLatin1String("release")) {
        dir.setPath(QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(".."))));
    }
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("plugins")));
}

void PluginManager::loadStaticPlugins()
{
    for (const QStaticPlugin& entry : QPluginLoader::staticPlugins()) {
        insert(std::make_shared<StaticPlugin>(entry));
    }
}

void PluginManager::loadDynamicPlugins(const QString& applicationDirPath)
{
    const QFileInfo directory(pluginDirectory(applicationDirPath));
    if (!directory.isDir()) {
        return;
    }
    const QDir dir(directory.canonicalFilePath());
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString path = file.canonicalFilePath();
        if (path.isEmpty() || !QLibrary::isLibrary(file.fileName())) {
            report(QStringLiteral("Skipped \"%1\": not a plug-in library").arg(file.absoluteFilePath()),
                   crumbix::log::Level::Warning);
            continue;
        }
        loadFile(path);
    }
}

void PluginManager::loadFile(const QString& filePath)
{
    auto plugin = std::make_shared<DynamicPlugin>(filePath);
    if (!plugin->isLoaded()) {
        report(plugin->errorString(), crumbix::log::Level::Error);
        return;
    }
    insert(plugin);
}

void PluginManager::insert(const std::shared_ptr<Plugin>& plugin)
{
    // Replacing the record releases the previous one at once: a built-in plug-in's object is
    // deleted, an earlier file is unloaded.
    plugins_.insert(keyOf(*plugin), plugin);
}

}  // namespace liblumeyard
