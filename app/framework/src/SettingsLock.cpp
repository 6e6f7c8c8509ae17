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

}  // namespace

WriteLock::WriteLock(const QString& path)
{
    const QFileInfo info(path);
    name_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock"));
    waitForTheOthersTurn();
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!take(name_)) {
        if (!error_.isEmpty()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = QStringLiteral("another instance of the program did not finish its write of the file");
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// The lock file goes with the lock, so none stays beside the settings; an instance waiting on it
// finds it gone and makes a new one.
WriteLock::~WriteLock()
{
    if (fd_ < 0) {
        return;
    }
    struct stat status {};
    const bool awaited = ::fstat(fd_, &status) == 0 && status.st_size > 0;
    ::unlink(name_.constData());
    ::close(fd_);
    if (awaited) {
        awaitedRelease = std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

bool WriteLock::take(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (!takesNoLock(errno)) {
            error_ = QStringLiteral("no lock beside it: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Where none can be made, the write goes on alone.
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
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
        fd_ = fd;
        return true;
    }
    // Taken away by the instance that held it as it let go.
    ::close(fd);
    return false;
}

}  // namespace settingswrite
