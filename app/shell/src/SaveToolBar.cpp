/*
 * Enables the save tool bar only while the activated sub-window is a camera window; a null
 * activation, with no window active, disables it.
 */
#include "shell/SaveToolBar.h"

#include <QMdiArea>
#include <QToolBar>
#include <windows/CameraSubWindow.h>

SaveToolBar::SaveToolBar(const SaveToolBarItems& items, QObject* parent) : QObject(parent), items_(items)
{
    connect(items_.area, &QMdiArea::subWindowActivated, this, &SaveToolBar::onSubWindowActivated);
}

void SaveToolBar::onSubWindowActivated(QMdiSubWindow* subWindow)
{
    items_.toolBar->setEnabled(qobject_cast<CameraSubWindow*>(subWindow) != nullptr);
}
