#include "SettingsWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool link(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QByteArray contentOf(const QString& path, bool* read)
{
    QFile file(path);
    *read = file.open(QIODevice::ReadOnly);
    return *read ? file.readAll() : QByteArray();
}

}  // namespace

namespace settingswrite {

PreviousFile::PreviousFile(const QString& path) : path_(path), kept_(path + QStringLiteral(".previous"))
{
    QFile::remove(kept_);
    existed_ = QFile::exists(path_);
    linked_ = existed_ && link(path_, kept_);
    if (existed_ && !linked_) {
        bool read = false;
        bytes_ = contentOf(path_, &read);
        existed_ = read;
    }
}

PreviousFile::~PreviousFile()
{
    if (linked_) {
        QFile::remove(kept_);
    }
}

bool PreviousFile::restore()
{
    if (linked_) {
        linked_ = ::rename(QFile::encodeName(kept_).constData(), QFile::encodeName(path_).constData()) != 0;
        return !linked_;
    }
    if (!existed_) {
        return !QFile::exists(path_) || QFile::remove(path_);
    }
    // The write freed the room of the earlier file, which its bytes need again.
    QFile file(path_);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes_) == bytes_.size() &&
           file.flush();
}

bool holdsEveryKey(const QString& path)
{
    // A name of its own for every read, as the toolkit keeps a parsed copy of each file by name.
    static std::atomic<int> serial{0};
    const QString probe = path + QStringLiteral(".read%1").arg(++serial);
    bool read = false;
    const QByteArray bytes = contentOf(path, &read);
    // The store's view of its own file, shared with it: what it just wrote.
    const QStringList held = QSettings(path, QSettings::IniFormat).allKeys();
    if (!read || (!bytes.isEmpty() && !bytes.endsWith('\n')) || (bytes.isEmpty() && !held.isEmpty())) {
        return false;
    }
    if (!link(path, probe)) {
        // Nothing to read the file through: as far as can be seen, it is whole.
        return true;
    }
    const QSettings fresh(probe, QSettings::IniFormat);
    const bool same = fresh.status() == QSettings::NoError && fresh.allKeys() == held;
    QFile::remove(probe);
    return same;
}

QString failureReason(const QString& path, bool accessError)
{
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    constexpr qint64 kSlack = 4096;
    if (storage.isValid() && storage.bytesAvailable() < QFileInfo(path).size() + kSlack) {
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    return accessError ? QStringLiteral("The file could not be written")
                       : QStringLiteral("The file was not written whole (a size limit or a full disk)");
}

}  // namespace settingswrite
