// A plug-in file that writes its settings as it ends, as the program's own plug-ins do.
#include <QObject>

#include "framework/Settings.h"

class WritesAtEndPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.WritesAtEndPlugin" FILE "framework/PluginInterfaceVersion.json")
public:
    ~WritesAtEndPlugin() override { Settings::instance().setValue(QStringLiteral("WritesAtEnd"), QStringLiteral("ended"), true); }
};

#include "WritesAtEndPlugin.moc"
