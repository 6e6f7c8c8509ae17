#include "SettingsLeftovers.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsLock.h"
#include "SettingsWrite.h"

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

// Whether the folder holds the mark every copy's folder carries, with its fixed content.
bool marked(const Folder& folder)
{
    const int fd = ::openat(folder.fd(), QFile::encodeName(kCopyMarkName).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const QByteArray expected = kCopyMark;
    QByteArray content(expected.size() + 1, '\0');
    const ssize_t got = ::read(fd, content.data(), static_cast<size_t>(content.size()));
    ::close(fd);
    return got == expected.size() && content.left(static_cast<int>(got)) == expected;
}

// A copy's folder that no live instance holds, marked as the store's, with only the files the
// store makes there: the mark, the copy, the toolkit's lock and save file, the writer's temporary
// and the read-back files. An instance holds the folder of its copy locked.
void removeCopyFolder(int parent, const QByteArray& name)
{
    static const QRegularExpression storeFile(QStringLiteral("^(lumeyard\\.ini(\\.lock|\\.[A-Za-z0-9]{6})?|read[0-9]+"
                                                             "\\.ini|\\.(lumeyard\\.ini|%1)\\.~wf-[0-9a-z]{6}|%1)$")
                                                  .arg(QRegularExpression::escape(kCopyMarkName)));
    const Folder folder(parent, name);
    struct stat status {};
    if (folder.fd() < 0 || ::fstat(folder.fd(), &status) != 0 || status.st_uid != ::geteuid() ||
        ::flock(folder.fd(), LOCK_EX | LOCK_NB) != 0 || !marked(folder)) {
        return;
    }
    const QByteArrayList names = folder.names();
    for (const QByteArray& file : names) {
        if (!matches(storeFile, file) || !folder.ownFile(file)) {
            return;
        }
    }
    for (const QByteArray& file : names) {
        ::unlinkat(folder.fd(), file.constData(), 0);
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// The folders named `kind` followed by the six characters of a temporary folder.
void removeCopyFolders(const QString& parent, const QString& kind)
{
    const QRegularExpression copyFolder(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(kind)));
    const Folder folder(AT_FDCWD, QFile::encodeName(parent));
    for (const QByteArray& name : folder.names()) {
        if (matches(copyFolder, name)) {
            removeCopyFolder(folder.fd(), name);
        }
    }
}

// The writer's temporaries beside the file its links lead to, which carry its fixed infix. Under
// the lock no instance writes the file, so none of them is in use; while another instance holds
// it, they wait for a later start.
void removeWriteTemporaries(const QString& path)
{
    const WriteLock lock(path, false);
    const QFileInfo file(path);
    const QFileInfo target(file.exists() ? file.canonicalFilePath() : file.absoluteFilePath());
    if (!lock.error().isEmpty()) {
        return;
    }
    const QRegularExpression temporary(
        QStringLiteral("^\\.%1\\.~wf-[0-9a-z]{6}$").arg(QRegularExpression::escape(target.fileName())));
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
    removeCopyFolders(QDir::tempPath(), QStringLiteral("lumeyard-store-"));
    removeCopyFolders(QFileInfo(path).absolutePath(), QStringLiteral(".lumeyard-store-"));
    removeWriteTemporaries(path);
}

}  // namespace settingswrite
