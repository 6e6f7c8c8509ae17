// A plug-in file built against a newer library: its root object calls a function that no
// loaded library defines.
#include <QDockWidget>
#include <QObject>

#include "framework/DockWidgetInterface.h"

extern "C" int lumeyard_test_function_of_a_newer_library();

class UndefinedFunctionPlugin : public QObject, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.UndefinedFunctionPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface)
public:
    UndefinedFunctionPlugin() { setObjectName(QString::number(lumeyard_test_function_of_a_newer_library())); }
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override { return {}; }
};

#include "UndefinedFunctionPlugin.moc"
