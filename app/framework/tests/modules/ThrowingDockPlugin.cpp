// A plug-in file that loads but throws when the window asks for its docks and when it is
// handed the camera.
#include <QDockWidget>
#include <QObject>
#include <stdexcept>

#include "framework/CameraInterface.h"
#include "framework/DockWidgetInterface.h"

class ThrowingDockPlugin : public QObject, public DockWidgetInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.ThrowingDockPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface CameraInterface)
public:
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override
    {
        throw std::runtime_error("the dock's licence has run out");
    }
    void setCamera(liblumeyard::CameraProxy*) override { throw std::runtime_error("no camera for this dock"); }
};

#include "ThrowingDockPlugin.moc"
