// The small disk of SmallDisk.h in a temporary folder of its own, for tests on the toolkit.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "testing/SmallDisk.h"

namespace testsupport {

class FullDisk {
public:
    FullDisk() = default;
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty, holding `size` bytes; the reason when it cannot be mounted here.
    QString mount(qint64 size) { return QString::fromStdString(disk_.mount(size)); }
    QString root() const { return folder_.path(); }
    QString path(const QString& name) const { return folder_.filePath(name); }
    QStringList files() const { return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden); }

    // Holds only the file `name` with `content` (none for an empty name), and all room taken but
    // `room` bytes (whole pages).
    bool leave(qint64 room, const QString& name = QString(), const QByteArray& content = QByteArray())
    {
        for (const QString& file : files()) {
            if (!QFile::remove(path(file))) {
                return false;
            }
        }
        if (!name.isEmpty()) {
            QFile earlier(path(name));
            if (!earlier.open(QIODevice::WriteOnly) || earlier.write(content) != content.size() || !earlier.flush()) {
                return false;
            }
        }
        return fillBut(room);
    }
    // Takes all room but `room` bytes (whole pages), whatever else the disk holds.
    bool fillBut(qint64 room) const { return disk_.fillBut(room); }
    bool makeRoom() const { return disk_.makeRoom(); }
    qint64 free() const { return disk_.free(); }

    static inline const QString kFiller = QString::fromLatin1(SmallDisk::kFiller);

private:
    // Made first and gone last: the disk is mounted on it.
    QTemporaryDir folder_;
    SmallDisk disk_{QFile::encodeName(folder_.path()).toStdString()};
};

}  // namespace testsupport
