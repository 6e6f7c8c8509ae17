// The property tree plug-in: one dock on the left following the camera manager's selection.
#pragma once

#include <QObject>
#include <QPointer>

#include "PropertyDockWidget.h"
#include "framework/CameraInterface.h"
#include "framework/CameraManagerInterface.h"
#include "framework/DockWidgetInterface.h"

// The constructor creates the dock, so it exists before the host asks for it or passes in a camera
// or camera manager. Both setters just forward to the dock and do nothing once it is gone.
class PropertyTreePlugin : public QObject,
                           public DockWidgetInterface,
                           public CameraInterface,
                           public CameraManagerInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.PropertyTreePlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface CameraInterface CameraManagerInterface)
public:
    explicit PropertyTreePlugin(QObject* parent = nullptr);
    ~PropertyTreePlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override;
    void setCamera(liblumeyard::CameraProxy* camera) override;
    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager) override;

    PropertyDockWidget* dockWidget() const { return dock_; }

private:
    // A QPointer turns null when the dock is deleted elsewhere, for instance by its parent window.
    // The destructor and setters test it for that reason, and dockWidget() can return null.
    QPointer<PropertyDockWidget> dock_;
};
