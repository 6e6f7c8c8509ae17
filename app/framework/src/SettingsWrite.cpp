#include "SettingsWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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

// A value as the store holds it and as the file gives it back: the file gives texts for numbers
// and truth values, and nothing for an empty list.
bool sameStoredValue(const QVariant& held, const QVariant& read)
{
    if (!read.isValid()) {
        return !held.isValid() || ((held.userType() == QMetaType::QVariantList ||
                                    held.userType() == QMetaType::QStringList) && held.toList().isEmpty());
    }
    return held == read;
}

// The file as a fresh read gives it back, beside the store's view of it, which it shares with
// the store: what the store holds for the file.
bool compareWithFreshRead(const QString& path, bool values)
{
    // A name of its own for every read, as the toolkit keeps a parsed copy of each file by name.
    static std::atomic<int> serial{0};
    const QString probe = path + QStringLiteral(".read%1").arg(++serial);
    bool read = false;
    const QByteArray bytes = contentOf(path, &read);
    const QSettings held(path, QSettings::IniFormat);
    const QStringList keys = held.allKeys();
    if (!read && !QFile::exists(path)) {
        // No file, as when nothing was ever stored.
        return keys.isEmpty();
    }
    if (!read || (!bytes.isEmpty() && !bytes.endsWith('\n')) || (bytes.isEmpty() && !keys.isEmpty())) {
        return false;
    }
    if (!link(path, probe)) {
        // Nothing to read the file through: as far as can be seen, it is whole.
        return true;
    }
    const QSettings fresh(probe, QSettings::IniFormat);
    bool same = fresh.status() == QSettings::NoError && fresh.allKeys() == keys;
    for (int i = 0; same && values && i < keys.size(); ++i) {
        same = sameStoredValue(held.value(keys[i]), fresh.value(keys[i]));
    }
    QFile::remove(probe);
    return same;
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

quint64 fileIdentity(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return static_cast<quint64>(status.st_ino) ^ (static_cast<quint64>(status.st_dev) << 48);
}

bool holdsEveryKey(const QString& path)
{
    return compareWithFreshRead(path, false);
}

bool holdsEveryValue(const QString& path)
{
    return compareWithFreshRead(path, true);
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
