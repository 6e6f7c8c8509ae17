/*
 * Answers questions about the camera and the active window for the annotation tools, and does Qt
 * wiring that their buttons have in common. The functions keep no state of their own. What they
 * create belongs to the button passed in, and the list of connections belongs to the caller.
 */
#include "AnnotationToolSupport.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include "liblumeyard/AcquisitionController.h"
#include "windows/CameraSubWindow.h"

namespace annotationtools {

bool deliversImages(liblumeyard::CameraInterface* camera)
{
    if (camera == nullptr || camera->key().isEmpty()) {
        return false;
    }
    // A camera with a key but no controller counts as delivering nothing.
    const liblumeyard::AcquisitionController* controller = camera->acquisitionController();
    return controller != nullptr && controller->hasDataStream();
}

bool isCameraSubWindow(QMdiSubWindow* window)
{
    return qobject_cast<CameraSubWindow*>(window) != nullptr;
}

void dropBindings(QList<QMetaObject::Connection>& bindings)
{
    for (const QMetaObject::Connection& binding : bindings) {
        // Disconnecting a handle whose sender or receiver is gone does nothing, so the list may
        // hold such entries.
        QObject::disconnect(binding);
    }
    bindings.clear();
}

void makeDropDownButton(QToolButton* button, const QList<QAction*>& groupActions, const QList<QAction*>& dropDown,
                        const QIcon& icon, const QString& toolTip)
{
    auto* group = new QActionGroup(button);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* action : groupActions) {
        group->addAction(action);
    }
    button->setCheckable(true);
    button->setToolTip(toolTip);
    button->setIcon(icon);
    // Clicking the button itself toggles it; only the arrow beside it opens the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(button);
    for (QAction* action : dropDown) {
        if (action == nullptr) {
            menu->addSeparator();
        } else {
            menu->addAction(action);
        }
    }
    button->setMenu(menu);
}

}  // namespace annotationtools
