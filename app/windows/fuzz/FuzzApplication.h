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
        return dir;
    }();
    return *folder;
}

}  // namespace windowsfuzz
