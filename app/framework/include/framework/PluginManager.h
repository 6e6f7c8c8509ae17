// Every plug-in of the process by the identifier in its metadata: first those linked into the
// executable, then the files of the plug-in directory, so a file takes the place of a built-in
// plug-in with the same identifier.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

#include "framework/FrameworkExport.h"
#include "framework/Plugin.h"

namespace liblumeyard {

class LUMEYARD_FRAMEWORK_EXPORT PluginManager {
public:
    using PluginMap = QMap<QString, std::shared_ptr<Plugin>>;

    // Loads from the plug-in directory of the running executable.
    PluginManager();
    // Loads from the plug-in directory that belongs to applicationDirPath.
    explicit PluginManager(const QString& applicationDirPath);
    ~PluginManager();

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    const PluginMap& plugins() const { return plugins_; }

    // The plug-ins answering T's identifier, in ascending key order.
    template <typename T>
    QList<T*> getInterfaces() const
    {
        QList<T*> interfaces;
        for (const std::shared_ptr<Plugin>& plugin : plugins_) {
            if (plugin->instance == nullptr) {
                continue;
            }
            if (T* found = qobject_cast<T*>(plugin->instance)) {
                interfaces.append(found);
            }
        }
        return interfaces;
    }

    // "plugins" beside the executable's directory, or beside its parent when the executable
    // sits in a "debug" or "release" directory (any case).
    static QString pluginDirectory(const QString& applicationDirPath);

private:
    void loadStaticPlugins();
    void loadDynamicPlugins(const QString& applicationDirPath);
    void loadFile(const QString& filePath);
    void insert(const std::shared_ptr<Plugin>& plugin);

    PluginMap plugins_;
};

}  // namespace liblumeyard
