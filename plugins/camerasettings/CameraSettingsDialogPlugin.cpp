/*
 * Builds a tool bar whose buttons each open one shared settings dialog at their own page. The
 * dialog is a child of the tool bar and dies with it, while the actions belong to the plugin, so
 * the lambdas hold guarded pointers. setCamera enables the bar only while a camera with a key is
 * selected and passes the proxy to the dialog.
 */
#include "CameraSettingsDialogPlugin.h"

#include <QAction>
#include <QIcon>
#include <QPointer>
#include <QToolBar>

#include "CameraSettingsDialog.h"
#include "liblumeyard/CameraProxy.h"

CameraSettingsDialogPlugin::CameraSettingsDialogPlugin(QObject* parent)
    : QObject(parent),
      toolBar_(new QToolBar(QStringLiteral("Camera settings"))),
      dialog_(new CameraSettingsDialog(toolBar_))
{
    // Registers the compiled-in resources; it must come before the addAction calls, which load
    // their icons from there.
    Q_INIT_RESOURCE(camerasettings);
    // The main window's stored layout finds the tool bar by this name.
    toolBar_->setObjectName(QStringLiteral("toolBarCameraSettings"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setEnabled(false);
    addAction(QT_TR_NOOP("Speed & Brightness settings"), ":img/timingSettings.png", 0);
    addAction(QT_TR_NOOP("Size settings"), ":img/sizeSettings.png", 1);
    addAction(QT_TR_NOOP("Color settings"), ":img/imageSettings.png", 2);
    addAction(QT_TR_NOOP("Display settings"), ":img/displaySettings.png", 3);
    addAction(QT_TR_NOOP("Trigger settings"), ":img/triggerSettings.png", 4);
}

CameraSettingsDialogPlugin::~CameraSettingsDialogPlugin()
{
    // The main window owns the tool bar once it has placed it; until then it is ours.
    if (toolBar_ && toolBar_->parent() == nullptr) {
        // Takes the dialog along, as its child.
        delete toolBar_;
    }
}

void CameraSettingsDialogPlugin::addAction(const char* text, const char* icon, int row)
{
    // The literal was only marked for translation by QT_TR_NOOP; the lookup happens here.
    auto* action = new QAction(QIcon(QLatin1String(icon)), tr(text), this);
    action->setToolTip(tr(text));
    QPointer<CameraSettingsDialog> dialog = dialog_;
    connect(action, &QAction::triggered, this, [dialog, row] {
        if (!dialog) {
            return;
        }
        dialog->setCurrentRow(row);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    toolBar_->addAction(action);
}

QToolBar* CameraSettingsDialogPlugin::getToolBar()
{
    return toolBar_;
}

void CameraSettingsDialogPlugin::setCamera(liblumeyard::CameraProxy* camera)
{
    QPointer<QToolBar> toolBar = toolBar_;
    // The proxy is the connection's context, so the lambda can outlast this plugin and captures a
    // guarded tool bar instead of this.
    connect(camera, &liblumeyard::CameraProxy::cameraChanged, camera,
            [toolBar](liblumeyard::CameraInterface* selected) {
                if (toolBar) {
                    toolBar->setEnabled(selected != nullptr && !selected->key().isEmpty());
                }
            });
    dialog_->setCamera(camera);
}
