#include "SettingsLock.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace settingswrite {
namespace {

// Another instance holds the lock for one write of a small file; far longer means it hangs.
constexpr std::chrono::milliseconds kWaitBound{3000};
constexpr std::chrono::milliseconds kPoll{1};
// A write right after one of this instance's that another instance waited for leaves the lock
// free that long first, so that the other gets its turn.
constexpr std::chrono::milliseconds kTurn{10};

std::atomic<std::chrono::steady_clock::rep> awaitedRelease{0};

void waitForTheOthersTurn()
{
    const auto released = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(awaitedRelease));
    const auto turnEnds = released + kTurn;
    if (std::chrono::steady_clock::now() < turnEnds) {
        std::this_thread::sleep_until(turnEnds);
    }
}

// A folder where no lock can be made takes no new file either: no instance can write beside it.
bool takesNoLock(int error)
{
    return error == ENOENT || error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// Whether any process holds a lock on the file `status` describes, as the kernel lists them.
bool lockedByAnyone(const struct stat& status)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray id = QByteArray::number(major(status.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(status.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(static_cast<qulonglong>(status.st_ino));
    // The list is small: one line for each lock of the system.
    constexpr qint64 kLargestList = 4 * 1024 * 1024;
    for (const QByteArray& line : locks.read(kLargestList).split('\n')) {
        if (line.simplified().split(' ').contains(id)) {
            return true;
        }
    }
    return false;
}

// A lock file this instance cannot open (another user's, left by an instance that was killed)
// would keep it out of the lock for good: the folder's owner takes it away once no process holds
// it. True when it went.
bool removeStale(const QByteArray& name, const QByteArray& folder)
{
    struct stat lockFile {};
    struct stat parent {};
    return ::lstat(name.constData(), &lockFile) == 0 && S_ISREG(lockFile.st_mode) &&
           ::stat(folder.constData(), &parent) == 0 && parent.st_uid == ::geteuid() && !lockedByAnyone(lockFile) &&
           ::unlink(name.constData()) == 0;
}

bool namesTheSameFile(int fd, const QByteArray& name)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

WriteLock::WriteLock(const QString& path, bool wait)
{
    const QFileInfo info(path);
    name_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock"));
    file_ = QFile::encodeName(info.absoluteFilePath());
    folder_ = QFile::encodeName(info.absolutePath());
    if (wait) {
        waitForTheOthersTurn();
    }
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!take()) {
        if (!error_.isEmpty()) {
            return;
        }
        if (!wait || std::chrono::steady_clock::now() >= deadline) {
            error_ = QStringLiteral("another instance of the program did not finish its write of the file");
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

WriteLock::~WriteLock()
{
    release();
}

// The lock file goes with the lock, so none stays beside the settings; an instance waiting on it
// finds it gone and makes a new one.
void WriteLock::release()
{
    if (fileFd_ >= 0) {
        ::close(fileFd_);
        fileFd_ = -1;
    }
    if (fd_ < 0) {
        return;
    }
    struct stat status {};
    const bool awaited = ::fstat(fd_, &status) == 0 && status.st_size > 0;
    ::unlink(name_.constData());
    ::close(fd_);
    fd_ = -1;
    if (awaited) {
        awaitedRelease = std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

bool WriteLock::take()
{
    if (takeLockFile() && takeFile()) {
        return true;
    }
    release();
    return false;
}

bool WriteLock::takeLockFile()
{
    int fd = ::open(name_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && removeStale(name_, folder_)) {
        fd = ::open(name_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        if (!takesNoLock(errno)) {
            error_ = QStringLiteral("no lock beside it: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Where none can be made, the lock on the folder or the file alone keeps the others out.
        return error_.isEmpty();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            // A file system without locks: the write goes on alone.
            fd_ = fd;
            return true;
        }
        // Tells the holder that an instance waits for it.
        [[maybe_unused]] const ssize_t told = ::pwrite(fd, "w", 1, 0);
        ::close(fd);
        return false;
    }
    if (namesTheSameFile(fd, name_)) {
        fd_ = fd;
        return true;
    }
    // Taken away by the instance that held it as it let go.
    ::close(fd);
    return false;
}

// The folder, which every instance can open and which no write replaces; the file itself where
// the folder cannot be read. A lock needs no write permission on either.
bool WriteLock::takeFile()
{
    const QByteArray* name = &folder_;
    int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        name = &file_;
        fd = ::open(file_.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        // Neither can be read: no instance of this user can lock them either.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (busy) {
            ::close(fd);
            return false;
        }
        fileFd_ = fd;
        return true;
    }
    if (name == &file_ && !namesTheSameFile(fd, file_)) {
        // Replaced by the write of the instance that held it.
        ::close(fd);
        return false;
    }
    fileFd_ = fd;
    return true;
}

}  // namespace settingswrite
