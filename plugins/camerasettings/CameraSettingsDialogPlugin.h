// The camera settings tool bar: five buttons opening the settings dialog at one page each.
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "framework/CameraInterface.h"
#include "framework/ToolBarInterface.h"

class CameraSettingsDialog;

class CameraSettingsDialogPlugin : public QObject, public ToolBarInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.CameraSettingsDialogPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(ToolBarInterface CameraInterface)
public:
    explicit CameraSettingsDialogPlugin(QObject* parent = nullptr);
    ~CameraSettingsDialogPlugin() override;

    QToolBar* getToolBar() override;
    void setCamera(liblumeyard::CameraProxy* camera) override;

    // Valid only while the tool bar lives, since the bar is the dialog's parent.
    CameraSettingsDialog* dialog() const { return dialog_; }

private:
    void addAction(const char* text, const char* icon, int row);

    // Guarded, because whoever has taken over the bar may delete it before the plugin goes.
    QPointer<QToolBar> toolBar_;
    // Declared after toolBar_, which must be initialised first to serve as its parent.
    CameraSettingsDialog* dialog_;
};
