// A plug-in file whose root object ends the process while it is made.
#include <QObject>
#include <csignal>

class CrashingPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.CrashingPlugin" FILE "framework/PluginInterfaceVersion.json")
public:
    CrashingPlugin() { std::raise(SIGSEGV); }
};

#include "CrashingPlugin.moc"
