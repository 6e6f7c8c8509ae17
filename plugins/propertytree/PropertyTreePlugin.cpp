#include "PropertyTreePlugin.h"

PropertyTreePlugin::PropertyTreePlugin(QObject* parent) : QObject(parent)
{
    Q_INIT_RESOURCE(propertytree);
    dock_ = new PropertyDockWidget(QStringLiteral("Camera properties"));
}

PropertyTreePlugin::~PropertyTreePlugin()
{
    // The main window owns the dock once it has placed it; until then it is ours.
    if (dock_ && dock_->parent() == nullptr) {
        delete dock_;
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> PropertyTreePlugin::getDockWidgets()
{
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dock_) {
        docks.insert(dock_, Qt::LeftDockWidgetArea);
    }
    return docks;
}

void PropertyTreePlugin::setCamera(liblumeyard::CameraProxy* camera)
{
    // The tree follows the camera manager's selection; the proxy only tells of acquisition.
    if (dock_) {
        dock_->setCamera(camera);
    }
}

void PropertyTreePlugin::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager)
{
    if (dock_) {
        dock_->setCameraManager(cameraManager);
    }
}
