/*
 * Builds the camera dock and a tool bar with three camera actions, and hands both to the host
 * through the plug-in interfaces. Each action triggers a slot of the dock, and the dock's signals
 * switch the actions on and off, so the tool bar keeps no device state of its own. The camera
 * manager and the current camera are passed straight on to the dock. Both widgets sit in
 * QPointers, which turn null once another owner has deleted them.
 */
#include "ModuleTreePlugin.h"

#include <QAction>

// Stays a global function because Q_INIT_RESOURCE cannot be used inside a namespace.
void initModuleTreeResources()
{
    Q_INIT_RESOURCE(moduletree);
}

ModuleTreePlugin::ModuleTreePlugin(QObject* parent) : QObject(parent)
{
    initModuleTreeResources();
    dock_ = new ModuleDockWidget;
    toolBar_ = new QToolBar(QStringLiteral("Devices"));
    toolBar_->setObjectName(QStringLiteral("toolBarModuleTree"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));

    QAction* openFreerun =
        addAction(QStringLiteral(":img/deviceOpenFreerun.png"), tr("Open selected camera and start acquisition"));
    connect(openFreerun, &QAction::triggered, dock_, &ModuleDockWidget::openSelectedDeviceFreerun);
    // The signal's bool reaches setDisabled unchanged: true greys the action out, false offers it.
    connect(dock_, &ModuleDockWidget::disableOpenButtons, openFreerun, &QAction::setDisabled);

    QAction* open = addAction(QStringLiteral(":img/deviceOpen.png"), tr("Open selected camera"));
    connect(open, &QAction::triggered, dock_, &ModuleDockWidget::openSelectedDevice);
    connect(dock_, &ModuleDockWidget::disableOpenButtons, open, &QAction::setDisabled);

    QAction* close = addAction(QStringLiteral(":img/deviceClose.png"), tr("Close selected camera"));
    connect(close, &QAction::triggered, dock_, &ModuleDockWidget::closeSelectedDevice);
    connect(dock_, &ModuleDockWidget::disableCloseButton, close, &QAction::setDisabled);
}

ModuleTreePlugin::~ModuleTreePlugin()
{
    // The main window owns the dock and the tool bar once it has placed them; until then they are ours.
    if (dock_ && dock_->parent() == nullptr)
        delete dock_;
    if (toolBar_ && toolBar_->parent() == nullptr)
        delete toolBar_;
}

// Needs toolBar_ to exist already. The new action starts disabled and stays so until the dock
// sends false through the connected signal.
QAction* ModuleTreePlugin::addAction(const QString& icon, const QString& text)
{
    auto* action = new QAction(QIcon(icon), text, this);
    action->setEnabled(false);
    toolBar_->addAction(action);
    return action;
}

QMap<QDockWidget*, Qt::DockWidgetArea> ModuleTreePlugin::getDockWidgets()
{
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dock_)
        docks.insert(dock_, Qt::LeftDockWidgetArea);
    return docks;
}

QToolBar* ModuleTreePlugin::getToolBar()
{
    return toolBar_;
}

void ModuleTreePlugin::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager)
{
    if (dock_)
        dock_->setCameraManager(cameraManager);
}

void ModuleTreePlugin::setCamera(liblumeyard::CameraProxy* camera)
{
    if (dock_)
        dock_->setCamera(camera);
}
