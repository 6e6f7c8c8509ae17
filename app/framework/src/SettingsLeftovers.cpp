#include "SettingsLeftovers.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsLock.h"

namespace settingswrite {
namespace {

// A folder descriptor for the length of one scope.
class Folder {
public:
    Folder(int parent, const QByteArray& name)
        : fd_(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~Folder()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return fd_; }

    // The names the folder holds.
    QByteArrayList names() const
    {
        QByteArrayList names;
        const int listing = fd_ < 0 ? -1 : ::dup(fd_);
        DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
        if (dir == nullptr) {
            if (listing >= 0) {
                ::close(listing);
            }
            return names;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names << name;
            }
        }
        ::closedir(dir);
        return names;
    }

    // Whether `name` is a file of this user's, not a link, a folder nor a second name of a file.
    bool ownFile(const QByteArray& name) const
    {
        struct stat status {};
        return ::fstatat(fd_, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
               status.st_uid == ::geteuid() && status.st_nlink == 1;
    }

private:
    int fd_;
};

bool matches(const QRegularExpression& pattern, const QByteArray& name)
{
    return pattern.match(QFile::decodeName(name)).hasMatch();
}

// Whether another process of this user has the program's library loaded: an instance of any
// version, which may be using a copy's folder that it does not lock.
bool anotherInstanceRuns()
{
    const QString self = QString::number(::getpid());
    const QDir processes(QStringLiteral("/proc"));
    for (const QString& process : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        struct stat status {};
        if (process == self || !process.at(0).isDigit() ||
            ::stat(QFile::encodeName(processes.filePath(process)).constData(), &status) != 0 ||
            status.st_uid != ::geteuid()) {
            continue;
        }
        QFile maps(processes.filePath(process) + QStringLiteral("/maps"));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/liblumeyard_framework.so")) {
            return true;
        }
    }
    return false;
}

// A copy's folder that no live instance holds, with only the files the store makes there: the
// copy, the toolkit's lock and save file, the writer's temporary and the read-back files. An
// instance holds the folder of its copy locked; earlier versions did not.
void removeCopyFolder(int parent, const QByteArray& name, bool locked, std::optional<bool>* otherInstance)
{
    static const QRegularExpression storeFile(
        QStringLiteral("^(lumeyard\\.ini(\\.lock)?|read[0-9]+\\.ini|\\.?lumeyard\\.ini\\.[A-Za-z0-9]{6})$"));
    const Folder folder(parent, name);
    struct stat status {};
    if (folder.fd() < 0 || ::fstat(folder.fd(), &status) != 0 || status.st_uid != ::geteuid() ||
        (locked && ::flock(folder.fd(), LOCK_EX | LOCK_NB) != 0)) {
        return;
    }
    const QByteArrayList names = folder.names();
    // An instance makes its folder empty and only then locks it.
    if (names.isEmpty()) {
        return;
    }
    for (const QByteArray& file : names) {
        if (!matches(storeFile, file) || !folder.ownFile(file)) {
            return;
        }
    }
    if (!locked && !otherInstance->has_value()) {
        *otherInstance = anotherInstanceRuns();
    }
    if (!locked && **otherInstance) {
        return;
    }
    for (const QByteArray& file : names) {
        ::unlinkat(folder.fd(), file.constData(), 0);
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// The folders named `kind` followed by the six characters of a temporary folder.
void removeCopyFolders(const QString& parent, const QString& kind, bool locked)
{
    std::optional<bool> otherInstance;
    const QRegularExpression copyFolder(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(kind)));
    const Folder folder(AT_FDCWD, QFile::encodeName(parent));
    for (const QByteArray& name : folder.names()) {
        if (matches(copyFolder, name)) {
            removeCopyFolder(folder.fd(), name, locked, &otherInstance);
        }
    }
}

// The writer's temporaries beside the file its links lead to. Under the lock no instance writes
// the file, so none of them is in use.
void removeWriteTemporaries(const QString& path)
{
    const WriteLock lock(path);
    const QFileInfo file(path);
    const QFileInfo target(file.exists() ? file.canonicalFilePath() : file.absoluteFilePath());
    if (!lock.error().isEmpty()) {
        return;
    }
    // Only names with a digit among the six are taken for the writer's: a user's own
    // ".lumeyard.ini.backup" has the shape too, and losing it is worse than keeping a rare
    // leftover (the writer's new file mostly has no name until it is whole).
    const QRegularExpression temporary(QStringLiteral("^\\.%1\\.(?=[0-9a-z]*[0-9])[0-9a-z]{6}$")
                                           .arg(QRegularExpression::escape(target.fileName())));
    const Folder folder(AT_FDCWD, QFile::encodeName(target.absolutePath()));
    for (const QByteArray& name : folder.names()) {
        if (matches(temporary, name) && folder.ownFile(name)) {
            ::unlinkat(folder.fd(), name.constData(), 0);
        }
    }
}

}  // namespace

void removeLeftovers(const QString& path)
{
    removeCopyFolders(QDir::tempPath(), QStringLiteral("lumeyard-store-"), true);
    removeCopyFolders(QFileInfo(path).absolutePath(), QStringLiteral(".lumeyard-store-"), true);
    removeCopyFolders(QDir::tempPath(), QStringLiteral("lumeyard-settings-"), false);
    removeWriteTemporaries(path);
}

}  // namespace settingswrite
