/*
 * Registers a static dock plug-in that supplies no docks but counts its live instances, readable
 * through a free function.
 */
#include <QObject>

#include "../BuiltInPlugins.h"
#include "framework/DockWidgetInterface.h"

namespace {
// Raised by the constructor and lowered by the destructor, so zero means no instance exists.
int alive = 0;
}

int builtInLoggerPluginsAlive()
{
    return alive;
}

class BuiltInLoggerPlugin : public QObject, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.LoggerPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface)
public:
    BuiltInLoggerPlugin() { ++alive; }
    ~BuiltInLoggerPlugin() override { --alive; }
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override { return {}; }
};

Q_IMPORT_PLUGIN(BuiltInLoggerPlugin)

#include "BuiltInLoggerPlugin.moc"
