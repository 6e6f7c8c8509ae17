/*
 * Builds the tool bar, the docks and the data source they share, offers them to the host through
 * the plug-in interfaces and ties them to a camera proxy. The data source is a child of the
 * plug-in, while the widgets start without a parent and are held by pointers that become null when
 * someone else deletes them. The tool bar is enabled only while a camera is selected.
 */
#include "VisualizationPlugin.h"

#include <QAction>

#include "liblumeyard/CameraProxy.h"

// Q_INIT_RESOURCE declares a function where it is used and so cannot stand inside a namespace.
void initVisualizationResources()
{
    Q_INIT_RESOURCE(visualization);
}

namespace {

// Uses the dock's own toggle action, so the button stays in step when the dock is closed by other
// means.
void addToggle(QToolBar* toolBar, QDockWidget* dock, const QString& icon, const QString& text, const QString& toolTip)
{
    QAction* action = dock->toggleViewAction();
    action->setIcon(QIcon(icon));
    action->setText(text);
    action->setToolTip(toolTip);
    toolBar->addAction(action);
}

}  // namespace

VisualizationPlugin::VisualizationPlugin(QObject* parent)
    : QObject(parent),
      toolBar_(new QToolBar(tr("Histogram and Lineview"))),
      data_(new VisualizationData(this)),
      histogram_(new HistogramDockWidget(data_)),
      horizontal_(new LineViewDockWidget(tr("Horizontal intensity line profile"), data_, true)),
      vertical_(new LineViewDockWidget(tr("Vertical intensity line profile"), data_, false))
{
    // The icons below come from these resources, so they are registered first.
    initVisualizationResources();
    toolBar_->setObjectName(QStringLiteral("toolBarHistogramLineView"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setEnabled(false);
    addToggle(toolBar_, histogram_, QStringLiteral(":img/histogram.png"), histogram_->windowTitle(), tr("Histogram"));
    addToggle(toolBar_, horizontal_, QStringLiteral(":img/lineViewHorizontal.png"),
              tr("Horizontal intensity line profile"), tr("Horizontal intensity line profile"));
    addToggle(toolBar_, vertical_, QStringLiteral(":img/lineViewVertical.png"), tr("Vertical intensity line profile"),
              tr("Vertical intensity line profile"));
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{histogram_, horizontal_, vertical_}) {
        dock->hide();
    }
}

VisualizationPlugin::~VisualizationPlugin()
{
    // The main window owns what it has placed; until then it is ours.
    for (QWidget* widget : std::initializer_list<QWidget*>{toolBar_, histogram_, horizontal_, vertical_}) {
        // Pointers to widgets already deleted are null here. The data source goes later, with the
        // QObject base, so it still exists while the docks are deleted.
        if (widget != nullptr && widget->parent() == nullptr) {
            delete widget;
        }
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> VisualizationPlugin::getDockWidgets()
{
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (histogram_) {
        docks.insert(histogram_, Qt::LeftDockWidgetArea);
    }
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{horizontal_, vertical_}) {
        if (dock != nullptr) {
            docks.insert(dock, Qt::BottomDockWidgetArea);
        }
    }
    return docks;
}

QToolBar* VisualizationPlugin::getToolBar()
{
    return toolBar_;
}

void VisualizationPlugin::setCamera(liblumeyard::CameraProxy* camera)
{
    // The connection belongs to the proxy and can outlive the plug-in. The captured QPointer turns
    // a late call into a no-op once the tool bar is gone.
    QPointer<QToolBar> toolBar = toolBar_;
    connect(
        camera, &liblumeyard::CameraProxy::cameraChanged, camera,
        [toolBar](liblumeyard::CameraInterface* selected) {
            if (toolBar) {
                toolBar->setEnabled(selected != nullptr && !selected->key().isEmpty());
            }
        },
        Qt::DirectConnection);
    // The docks send their requests through the data source, so it gets the proxy before they do.
    data_->setCamera(camera);
    for (VisualizationDockBase* dock :
         std::initializer_list<VisualizationDockBase*>{histogram_, horizontal_, vertical_}) {
        if (dock != nullptr) {
            dock->setCamera(camera);
        }
    }
}
