// Every plug-in of the process by the identifier in its metadata: first those linked into the
// executable, then the files of the plug-in directory, so a file takes the place of a built-in
// plug-in with the same identifier. Only the plug-in kept under each identifier is loaded.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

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
    // Ends the plug-ins in ascending key order; each writes its settings as it ends. A throw
    // out of a plug-in's destructor cannot be caught (destructors do not throw), so while they
    // end, such a throw is named, that plug-in is left as it is, the others still end, the
    // settings are written, and the process ends with kTeardownFailed.
    ~PluginManager();
    static constexpr int kTeardownFailed = 3;

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    const PluginMap& plugins() const { return plugins_; }

    // The plug-ins answering T's identifier, in ascending key order.
    template <typename T>
    QList<T*> getInterfaces() const
    {
        QList<T*> interfaces;
        for (const std::shared_ptr<Plugin>& plugin : plugins_) {
            if (T* found = interfaceOf<T>(*plugin)) {
                interfaces.append(found);
            }
        }
        return interfaces;
    }

    // Hands `call` every plug-in answering T, in ascending key order. A call that throws names
    // the plug-in and `operation` in the journal and leaves that plug-in out, so that one
    // faulty plug-in never keeps the others or the window from coming up.
    template <typename T, typename Call>
    void forEachInterface(const char* operation, Call&& call) const
    {
        for (const std::shared_ptr<Plugin>& plugin : plugins_) {
            if (T* found = interfaceOf<T>(*plugin)) {
                guarded(*plugin, operation, [&] { call(found); });
            }
        }
    }

    // The same for the one plug-in of `key`, when there is one answering T.
    template <typename T, typename Call>
    void withInterface(const QString& key, const char* operation, Call&& call) const
    {
        const std::shared_ptr<Plugin> plugin = plugins_.value(key);
        if (T* found = plugin ? interfaceOf<T>(*plugin) : nullptr) {
            guarded(*plugin, operation, [&] { call(found); });
        }
    }

    // Runs `call`; when it throws, names the plug-in, the operation and the reason on standard
    // output and in the journal. True when the call returned.
    static bool guarded(const Plugin& plugin, const char* operation, const std::function<void()>& call);

    // "plugins" beside the executable's directory, or beside its parent when the executable
    // sits in a "debug" or "release" directory (any case).
    static QString pluginDirectory(const QString& applicationDirPath);

    // The version of the plug-in interfaces that this program was built with; a plug-in whose
    // metadata names another one ("interfaceVersion") is never loaded.
    static int interfaceVersion();

private:
    struct Candidate;

    template <typename T>
    static T* interfaceOf(const Plugin& plugin)
    {
        return plugin.instance != nullptr ? qobject_cast<T*>(plugin.instance) : nullptr;
    }

    static void collectStaticPlugins(std::vector<Candidate>& candidates);
    static void collectDynamicPlugins(const QString& applicationDirPath, std::vector<Candidate>& candidates);
    static void collectFile(const QString& filePath, std::vector<Candidate>& candidates);
    void createWinners(const std::vector<Candidate>& candidates);
    void settle(const QString& key, const std::vector<const Candidate*>& chain);
    static bool create(const Candidate& candidate);
    void endPlugins();
    [[noreturn]] static void endAfterFailedTeardown();

    PluginMap plugins_;
};

}  // namespace liblumeyard
