// The module tree plug-in: the "Cameras" dock on the left and the "Devices" tool bar.
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "ModuleDockWidget.h"
#include "framework/CameraInterface.h"
#include "framework/CameraManagerInterface.h"
#include "framework/DockWidgetInterface.h"
#include "framework/ToolBarInterface.h"

// Registers the module tree's images; the plug-in does so itself, others that build its
// widgets alone call it first.
void initModuleTreeResources();

class ModuleTreePlugin : public QObject,
                         public DockWidgetInterface,
                         public ToolBarInterface,
                         public CameraManagerInterface,
                         public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.ModuleTreePlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface ToolBarInterface CameraManagerInterface CameraInterface)
public:
    explicit ModuleTreePlugin(QObject* parent = nullptr);
    ~ModuleTreePlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override;
    QToolBar* getToolBar() override;
    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager) override;
    void setCamera(liblumeyard::CameraProxy* camera) override;

    ModuleDockWidget* dockWidget() const { return dock_; }

private:
    QAction* addAction(const QString& icon, const QString& text);

    QPointer<ModuleDockWidget> dock_;
    QPointer<QToolBar> toolBar_;
};
