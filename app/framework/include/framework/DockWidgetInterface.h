#pragma once

#include <QMap>
#include <QtPlugin>

#include "framework/FrameworkExport.h"

class QDockWidget;

class LUMEYARD_FRAMEWORK_EXPORT DockWidgetInterface {
public:
    virtual ~DockWidgetInterface();
    // Every call returns the same docks; the host re-docks them on a reset of the docked windows.
    virtual QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() = 0;
};

#define DockWidgetInterface_iid "quovera.Lumeyard.DockWidgetInterface"
Q_DECLARE_INTERFACE(DockWidgetInterface, DockWidgetInterface_iid)
