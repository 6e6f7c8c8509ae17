#include "SettingsWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crumbix/ReadFile.h"
#include "crumbix/SafeFile.h"
#include "SettingsMerge.h"

namespace {

const QString kCopyName = QStringLiteral("lumeyard.ini");

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace settingswrite {

MemoryFile::MemoryFile() : fd_(::memfd_create("lumeyard.ini", MFD_CLOEXEC)) {}

MemoryFile::~MemoryFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

QString MemoryFile::path() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

FolderHold::FolderHold(const QString& folder)
    : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ >= 0) {
        // Just made, so no other instance can hold it yet.
        static_cast<void>(::flock(fd_, LOCK_EX | LOCK_NB));
    }
}

FolderHold::~FolderHold()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Copy::Copy(const QByteArray& text, const QString& path, QObject* filter)
    : filter_(filter), beside_(QFileInfo(path).absolutePath())
{
    if (!make(text, &error_)) {
        makeInMemory(text);
    }
    // The toolkit finds a damaged file as it parses its sections and keeps that status for good,
    // where a failed write must show: a store that read one starts over, holding what it read.
    static_cast<void>(held_.settings->allKeys());
    if (held_.settings->status() != QSettings::NoError) {
        whole_.clear();
        remake();
    }
}

Copy::~Copy() = default;

bool Copy::make(const QByteArray& text, QString* reason, const QString& avoid)
{
    const QString amongTemporaries = QDir::tempPath();
    QStringList reasons;
    for (const QString& parent : {amongTemporaries, beside_}) {
        if (!avoid.isEmpty() && QDir(parent) == QDir(avoid)) {
            continue;
        }
        // The folder of the organisation is made on the first write anyway.
        if (parent == beside_) {
            QDir().mkpath(beside_);
        }
        const QString pattern = parent + (parent == amongTemporaries ? QStringLiteral("/lumeyard-store-XXXXXX")
                                                                     : QStringLiteral("/.lumeyard-store-XXXXXX"));
        QString why;
        if (makeIn(pattern, text, &why)) {
            return true;
        }
        reasons << why;
    }
    *reason = reasons.join(QStringLiteral("; "));
    return false;
}

bool Copy::makeIn(const QString& pattern, const QByteArray& text, QString* reason)
{
    Held made;
    const QString parent = QFileInfo(pattern).absolutePath();
    made.folder = std::make_unique<QTemporaryDir>(pattern);
    if (!made.folder->isValid()) {
        *reason = QStringLiteral("no folder for a copy in %1: %2").arg(parent, made.folder->errorString());
        return false;
    }
    made.hold = std::make_unique<FolderHold>(made.folder->path());
    crumbix::SafeFile mark(made.folder->filePath(kCopyMarkName));
    if (mark.open()) {
        mark.device().write(kCopyMark);
    }
    if (!mark.commit()) {
        *reason = QStringLiteral("no copy could be marked in %1: %2").arg(parent, mark.errorString());
        return false;
    }
    const QString path = made.folder->filePath(kCopyName);
    crumbix::SafeFile file(path);
    if (file.open()) {
        file.device().write(text);
    }
    if (!file.commit()) {
        *reason = QStringLiteral("the copy in %1 could not be written: %2").arg(parent, file.errorString());
        return false;
    }
    made.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    take(std::move(made), text);
    return true;
}

// No folder takes a copy (one full disk for the temporary files and the settings): the store is
// kept over a file in memory, which the toolkit writes as it stands, without a save file or a
// lock beside it.
void Copy::makeInMemory(const QByteArray& text)
{
    Held made;
    made.memory = std::make_unique<MemoryFile>();
    const QString path = made.memory->path();
    QFile file(path);
    if (!made.memory->isOpen() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
        !file.flush()) {
        // Not even memory: the store still answers, empty.
        made.memory.reset();
        made.settings = std::make_unique<QSettings>(QStringLiteral("/dev/null/") + kCopyName, QSettings::IniFormat);
    } else {
        made.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        made.settings->setAtomicSyncRequired(false);
    }
    take(std::move(made), text);
}

// The store lives on the filter's thread, which may be delivering its events meanwhile: it is
// deleted there. The filter, left on it, swallows what it asks for, and nothing is left for its
// destructor to write, even where that thread's event loop has ended and it is never deleted.
void Copy::retire(Held old)
{
    if (old.settings) {
        old.settings->sync();
        old.settings.release()->deleteLater();
    }
}

void Copy::take(Held made, const QByteArray& text)
{
    made.settings->moveToThread(filter_->thread());
    made.settings->installEventFilter(filter_);
    whole_ = text;
    retire(std::move(retired_));
    retired_ = std::move(held_);
    held_ = std::move(made);
}

bool Copy::remake(bool elsewhere)
{
    QString ignored;
    const QString avoid = elsewhere && held_.folder ? QFileInfo(held_.folder->path()).absolutePath() : QString();
    if (!make(whole_, &ignored, avoid)) {
        return false;
    }
    QSettings& before = *retired_.settings;
    const QStringList keys = before.allKeys();
    const QSet<QString> kept(keys.cbegin(), keys.cend());
    for (const QString& key : held_.settings->allKeys()) {
        if (!kept.contains(key)) {
            held_.settings->remove(key);
        }
    }
    for (const QString& key : keys) {
        held_.settings->setValue(key, before.value(key));
    }
    return true;
}

bool Copy::text(QByteArray* bytes, QString* reason)
{
    // A copy held in memory goes to a folder again once one takes it.
    if (held_.memory && remake()) {
        error_.clear();
    }
    // A folder that stopped taking the copy is given up for the other.
    if (written(bytes, reason) || (remake(true) && written(bytes, reason))) {
        reason->clear();
        return true;
    }
    // The toolkit would take what it left there for what the store holds.
    remake();
    return false;
}

bool Copy::written(QByteArray* bytes, QString* reason)
{
    // A cleaner of temporary files may have taken the copy; the store still holds every value.
    if (!QFileInfo::exists(held_.settings->fileName())) {
        remake();
    }
    const QString path = held_.settings->fileName();
    if (!QFileInfo::exists(path)) {
        // Not to be read again: the toolkit would take the missing file for an empty one.
        *reason = QStringLiteral("the copy in %1 was taken away").arg(QFileInfo(path).absolutePath());
        return false;
    }
    held_.settings->sync();
    if (held_.settings->status() == QSettings::NoError && read(path, bytes) && seenWhole(*bytes)) {
        whole_ = *bytes;
        return true;
    }
    *reason = QStringLiteral("the copy written in %1 is not whole").arg(QFileInfo(path).absolutePath());
    return false;
}

QString Copy::merge(const QByteArray& file, const Claims& claims)
{
    QString read = probe(file);
    if (read.isEmpty() && remake()) {
        read = probe(file);
    }
    if (read.isEmpty()) {
        return QStringLiteral("what another instance wrote to it could not be read into the copy in %1")
            .arg(held_.folder ? held_.folder->path() : QStringLiteral("memory"));
    }
    {
        const QSettings taken(read, QSettings::IniFormat);
        mergeInto(*held_.settings, taken, claims);
    }
    dropProbe(read);
    return {};
}

QString Copy::probe(const QByteArray& bytes)
{
    // Read under a name of its own: the toolkit keeps what it parsed of each file by name. The
    // bytes themselves, not a link to the copy, as a folder may take no second name of a file.
    QString path;
    if (held_.folder) {
        path = held_.folder->filePath(QStringLiteral("read%1.ini").arg(++reads_));
    } else {
        probed_ = std::make_unique<MemoryFile>();
        path = probed_->isOpen() ? probed_->path() : QString();
    }
    QFile out(path);
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        dropProbe(path);
        return {};
    }
    return path;
}

void Copy::dropProbe(const QString& path)
{
    if (held_.folder && !path.isEmpty()) {
        QFile::remove(path);
    }
    probed_.reset();
}

bool Copy::seenWhole(const QByteArray& bytes)
{
    const QStringList keys = held_.settings->allKeys();
    if (bytes.isEmpty()) {
        return keys.isEmpty();
    }
    // A cut inside a line leaves no line end; a cut between lines takes at least the last key.
    if (!bytes.endsWith('\n')) {
        return false;
    }
    const QString read = probe(bytes);
    if (read.isEmpty()) {
        return false;
    }
    bool same = false;
    {
        const QSettings fresh(read, QSettings::IniFormat);
        same = fresh.status() == QSettings::NoError && fresh.allKeys() == keys;
    }
    dropProbe(read);
    return same;
}

bool read(const QString& path, QByteArray* bytes, QString* reason)
{
    bytes->clear();
    crumbix::ReadFile file(QFile::encodeName(path).toStdString());
    QString why;
    if (!file.open()) {
        if (file.error() == ENOENT) {
            return true;
        }
        why = QString::fromStdString(file.reason());
    } else if (file.size() > kLargestFile) {
        why = QStringLiteral("it is larger than %1 MiB, which no settings file of the program is")
                  .arg(kLargestFile / (1024 * 1024));
    } else {
        // Up to one chunk past the bound, for a file that grew since it was opened.
        constexpr qint64 kChunk = 64 * 1024;
        std::istream& in = file.stream();
        while (in && bytes->size() <= kLargestFile) {
            const int at = bytes->size();
            bytes->resize(at + static_cast<int>(kChunk));
            in.read(bytes->data() + at, kChunk);
            bytes->resize(at + static_cast<int>(in.gcount()));
        }
        const qint64 got = bytes->size();
        if (file.error() != 0) {
            why = QString::fromStdString(file.reason());
        } else if (got > kLargestFile) {
            why = QStringLiteral("it grew larger than %1 MiB while it was read").arg(kLargestFile / (1024 * 1024));
        }
    }
    if (why.isEmpty()) {
        return true;
    }
    bytes->clear();
    if (reason != nullptr) {
        *reason = why;
    }
    return false;
}

QString replace(const QString& path, const QByteArray& bytes, bool* kept)
{
    // The folder of the organisation is made on the first write, as the toolkit made it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    crumbix::SafeFile file(path);
    if (file.open()) {
        file.device().write(bytes);
    }
    const bool committed = file.commit();
    if (kept != nullptr) {
        *kept = committed || file.kept();
    }
    if (committed) {
        return {};
    }
    // The toolkit's check of an existing file says only that it cannot be written, not why.
    if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return file.errorString();
}

void removeStaleLinks(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat file {};
    if (::lstat(encoded.constData(), &file) != 0) {
        return;
    }
    // Only a second name of this very file is certainly one of those links, not a file of the user.
    const QFileInfo info(path);
    const QRegularExpression linkName(
        QStringLiteral("^%1\\.(previous|read[0-9]+)$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::System)) {
        struct stat other {};
        const QString candidate = folder.filePath(name);
        if (linkName.match(name).hasMatch() && ::lstat(QFile::encodeName(candidate).constData(), &other) == 0 &&
            sameFile(file, other)) {
            QFile::remove(candidate);
        }
    }
}

}  // namespace settingswrite
