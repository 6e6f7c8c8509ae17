// A plug-in file that takes the acquisition data messages and answers each one.
#include "framework/JsonInterface.h"

class PerformanceMonitorPlugin : public JsonInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.PerformanceMonitorPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(JsonInterface)
public:
    void onDataChanged(QJsonObject json) override
    {
        json.insert(QStringLiteral("seen"), true);
        emit dataChanged(json);
    }
};

#include "PerformanceMonitorPlugin.moc"
