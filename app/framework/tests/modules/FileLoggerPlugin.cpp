// A plug-in file that registers under a built-in plug-in's key.
#include <QDockWidget>
#include <QObject>

#include "framework/DockWidgetInterface.h"

class FileLoggerPlugin : public QObject, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.LoggerPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface)
public:
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override { return {}; }
};

#include "FileLoggerPlugin.moc"
