/*
 * A plug-in implements this to contribute one menu, found by casting its root object.
 */
#pragma once

#include <QtPlugin>

#include "framework/FrameworkExport.h"

class QMenu;

class LUMEYARD_FRAMEWORK_EXPORT MenuInterface {
public:
    virtual ~MenuInterface();
    virtual QMenu* getMenu() = 0;
};

#define MenuInterface_iid "quovera.Lumeyard.MenuInterface"
Q_DECLARE_INTERFACE(MenuInterface, MenuInterface_iid)
