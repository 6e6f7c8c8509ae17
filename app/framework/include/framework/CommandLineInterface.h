// Read access to the parsed command line, for plug-ins.
#pragma once

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include "framework/FrameworkExport.h"

class LUMEYARD_FRAMEWORK_EXPORT CommandLineInterface {
public:
    virtual ~CommandLineInterface();
    virtual QStringList optionNames() = 0;
    virtual bool isSet(const QString& name) = 0;
    virtual QString value(const QString& name) = 0;
    virtual QStringList values(const QString& name) = 0;
};

// qobject_cast matches on this string, so host and plug-in must be built with the same one; an
// implementing class also has to name the interface in Q_INTERFACES to be found.
#define CommandLineInterface_iid "quovera.Lumeyard.CommandLineInterface"
Q_DECLARE_INTERFACE(CommandLineInterface, CommandLineInterface_iid)
