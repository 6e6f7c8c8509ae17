/*
 * A plug-in implements this to contribute a tool bar and, if it wishes, the area where it docks.
 */
#pragma once

#include <QtPlugin>

#include "framework/FrameworkExport.h"

class QToolBar;

class LUMEYARD_FRAMEWORK_EXPORT ToolBarInterface {
public:
    virtual ~ToolBarInterface();
    virtual QToolBar* getToolBar() = 0;
    /* Not pure, so overriding it is optional. */
    virtual Qt::ToolBarArea getToolBarArea() const;
};

#define ToolBarInterface_iid "quovera.Lumeyard.ToolBarInterface"
Q_DECLARE_INTERFACE(ToolBarInterface, ToolBarInterface_iid)
