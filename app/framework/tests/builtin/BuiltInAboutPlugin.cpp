/*
 * Registers a static plug-in with Qt before main runs; its dialog interface answers every request
 * for an action with null.
 */
#include <QObject>

#include "framework/DialogInterface.h"

class BuiltInAboutPlugin : public QObject, public DialogInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.AboutDialogPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DialogInterface)
public:
    QAction* getAction(QWidget*) override { return nullptr; }
};

Q_IMPORT_PLUGIN(BuiltInAboutPlugin)

#include "BuiltInAboutPlugin.moc"
