// What the annotation tool buttons and tool bars share: following the window area and the
// selected camera, and making and dropping their own connections.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>

#include "liblumeyard/CameraProxy.h"

class QAction;
class QIcon;
class QMdiSubWindow;
class QToolButton;

namespace annotationtools {

// Images come only from a selected camera whose controller has a data stream.
bool deliversImages(liblumeyard::CameraInterface* camera);

bool isCameraSubWindow(QMdiSubWindow* window);

// Removes only the connections listed, so that bindings others made to the same objects stay.
void dropBindings(QList<QMetaObject::Connection>& bindings);

// One exclusive group owned by the button; a null action stands for a separator in the drop-down.
void makeDropDownButton(QToolButton* button, const QList<QAction*>& groupActions, const QList<QAction*>& dropDown,
                        const QIcon& icon, const QString& toolTip);

// Checks a button during activation without its toggled signal reaching the tool bar.
inline void setCheckedSilently(QAbstractButton* button, bool checked)
{
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

template <typename Receiver>
void followWindowArea(Receiver* receiver, QMdiArea* area)
{
    QObject::connect(area, &QMdiArea::subWindowActivated, receiver, &Receiver::onSubWindowActivated);
}

template <typename Receiver>
void followCamera(Receiver* receiver, liblumeyard::CameraInterface* camera)
{
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera)) {
        QObject::connect(proxy, &liblumeyard::CameraProxy::cameraChanged, receiver, &Receiver::onCameraChanged);
    }
}

}  // namespace annotationtools
