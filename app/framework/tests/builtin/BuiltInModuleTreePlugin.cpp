/*
 * Registers a static plug-in whose one object serves two interfaces, giving an empty dock map and
 * a null tool bar.
 */
#include <QObject>

#include "framework/DockWidgetInterface.h"
#include "framework/ToolBarInterface.h"

// QObject has to stay the first base for moc; Q_INTERFACES lets qobject_cast reach either
// interface.
class BuiltInModuleTreePlugin : public QObject, public DockWidgetInterface, public ToolBarInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.ModuleTreePlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface ToolBarInterface)
public:
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override { return {}; }
    QToolBar* getToolBar() override { return nullptr; }
};

Q_IMPORT_PLUGIN(BuiltInModuleTreePlugin)

#include "BuiltInModuleTreePlugin.moc"
