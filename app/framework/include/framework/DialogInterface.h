/*
 * A plug-in implements this to contribute one action, with the caller supplying the widget meant
 * as its parent.
 */
#pragma once

#include <QtPlugin>

#include "framework/FrameworkExport.h"

class QAction;
class QWidget;

class LUMEYARD_FRAMEWORK_EXPORT DialogInterface {
public:
    virtual ~DialogInterface();
    virtual QAction* getAction(QWidget* parent) = 0;
};

#define DialogInterface_iid "quovera.Lumeyard.DialogInterface"
Q_DECLARE_INTERFACE(DialogInterface, DialogInterface_iid)
