// Pictures of every window of the running program on the simulated cameras: the main window
// without a camera, with one and with two streaming cameras, every dock, every camera settings
// page and the network, device file access and about dialogs.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

class MainWindow;

namespace screenshots {

struct Shot {
    QString file;
    // Patches of the picture that show a camera's live image, for checking it is not black.
    QVector<QRect> imagePatches;
};

struct Capture {
    QVector<Shot> shots;
    // What could not be shown or written, one line each.
    QStringList failures;
};

// Takes the pictures into folder, driving the shown main window through its cameras, docks and
// dialogs; every wait is bounded. Leaves the cameras open.
Capture captureAll(MainWindow& window, const QString& folder);

}  // namespace screenshots
