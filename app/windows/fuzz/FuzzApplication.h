// The application object the fuzz targets of the windows need, offscreen, with a settings
// file of their own.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

namespace windowsfuzz {

inline QTemporaryDir& scratch()
{
    static int argc = 1;
    static char name[] = "lumeyard_fuzz";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir* folder = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication::setOrganizationName(QStringLiteral("Quovera"));
        new QApplication(argc, argv);
        auto* dir = new QTemporaryDir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
        // The program's store finds its file where the toolkit does by default.
        qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
        return dir;
    }();
    return *folder;
}

// An object of a target, made once after the application and, like it, never destroyed: the
// toolkit's own static objects end at exit before a static of the target would, and a widget
// ended after them crashes.
template <class T>
T& lasting()
{
    scratch();
    static T* object = new T;
    return *object;
}

}  // namespace windowsfuzz
