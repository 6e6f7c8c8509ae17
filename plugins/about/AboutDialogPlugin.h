// Offers the about dialog to the main window's Help menu.
#pragma once

#include <QObject>

#include "framework/DialogInterface.h"

class AboutDialogPlugin : public QObject, public DialogInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.AboutDialogPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DialogInterface)
public:
    explicit AboutDialogPlugin(QObject* parent = nullptr);

    QAction* getAction(QWidget* parent) override;
};
