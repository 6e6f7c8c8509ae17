// A small file system of a test's own, filled up to the room a case leaves, for writers that
// must keep an earlier file and say why when the disk takes only part of what they write.
// Mounting needs root: mount() says why it could not, for the test to skip with.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace testsupport {

class FullDisk {
public:
    FullDisk() = default;
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    ~FullDisk() { unmount(); }

    // Empty, holding `size` bytes; the reason when it cannot be mounted here.
    QString mount(qint64 size)
    {
        unmount();
        if (geteuid() != 0) {
            return QStringLiteral("mounting a small file system needs root");
        }
        const QByteArray options = "size=" + QByteArray::number(size);
        if (::mount("tmpfs", folder_.path().toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0) {
            return QStringLiteral("tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        mounted_ = true;
        return {};
    }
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
    bool fillBut(qint64 room) const
    {
        const int fd = ::open(path(kFiller).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray block(1 << 16, 'f');
        off_t written = 0;
        for (ssize_t step = 1; fd >= 0 && step > 0;) {
            step = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
            written += step > 0 ? step : 0;
        }
        const bool made = fd >= 0 && written >= room && ::ftruncate(fd, written - room) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return made && free() == room;
    }
    bool makeRoom() const { return QFile::remove(path(kFiller)); }
    qint64 free() const
    {
        struct statvfs disk {};
        return statvfs(folder_.path().toLocal8Bit().constData(), &disk) == 0
                   ? static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize)
                   : -1;
    }

    static inline const QString kFiller = QStringLiteral("filler");

private:
    void unmount()
    {
        if (mounted_) {
            ::umount2(folder_.path().toLocal8Bit().constData(), MNT_DETACH);
            mounted_ = false;
        }
    }

    QTemporaryDir folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
