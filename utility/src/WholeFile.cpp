#include "crumbix/WholeFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "FileAttributes.h"

namespace crumbix {
namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameTries = 100;
// A pipe or device that takes nothing for this long has a reader that stopped reading: the
// write fails instead of holding its caller, the GUI thread or the end of the program.
constexpr int kStallMs = 2000;
const char* const kStalled = "Timed out: nothing read what was written for 2 seconds";

struct Target {
    std::string path;
    bool exists = false;
    struct stat status {};
};

// The file `path` names once every link on the way is followed: what a write through the path
// reaches, so that a replacement lands there and the link stays.
int Resolve(std::string path, Target* target)
{
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            *target = {path, false, {}};
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            *target = {path, true, status};
            return 0;
        }
        std::vector<char> text(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return errno;
        }
        if (length == static_cast<ssize_t>(text.size())) {
            return ENAMETOOLONG;
        }
        const std::string next(text.data(), static_cast<size_t>(length));
        if (next.empty()) {
            return ENOENT;
        }
        const size_t slash = path.rfind('/');
        path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return ELOOP;
}

// A name beside the target's that only this writer uses: it is made with O_EXCL, so a user's
// own file of any name is never met, let alone removed. Its fixed infix, which no one types,
// marks it as the writer's for a clean-up after a kill.
std::string AsideName(const std::string& name)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<size_t> digit(0, sizeof digits - 2);
    std::string aside = "." + name + ".~wf-";
    for (int i = 0; i < 6; ++i) {
        aside += digits[digit(pick)];
    }
    return aside;
}

bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The new file takes the owner and group of the earlier one, which a new file would otherwise
// give to whoever saves it; 0 once it has them, else why it cannot.
int KeepOwner(uid_t owner, gid_t group, int fd)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return errno;
    }
    if (owner == made.st_uid && group == made.st_gid) {
        return 0;
    }
    return ::fchown(fd, owner == made.st_uid ? static_cast<uid_t>(-1) : owner,
                    group == made.st_gid ? static_cast<gid_t>(-1) : group) == 0
               ? 0
               : errno;
}

// 0 once the pipe or device written without blocking takes more, else the reason.
int WaitForRoom(int fd)
{
    pollfd room{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&room, 1, kStallMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 ? 0 : ready == 0 ? ETIMEDOUT : errno;
}

// A file without a name is given one through its entry here; where that is missing it cannot be.
std::string EntryOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

WholeFile::WholeFile(std::string path) : path_(std::move(path)) {}

WholeFile::~WholeFile()
{
    discard();
}

bool WholeFile::open()
{
    if (fd_ >= 0) {
        return fail(EBUSY);
    }
    if (path_.empty()) {
        return fail(ENOENT);
    }
    Target target;
    if (const int error = Resolve(path_, &target); error != 0) {
        return fail(error);
    }
    if (!openFolder(target.path)) {
        return false;
    }
    const mode_t type = target.status.st_mode & S_IFMT;
    if (target.exists && type == S_IFDIR) {
        return fail(EISDIR);
    }
    if (target.exists && type == S_IFSOCK) {
        what_ = "Is a socket, not a file";
        return fail(ENXIO);
    }
    if (target.exists && type != S_IFREG) {
        return openDirect();
    }
    // As the toolkit's save file did: the user's own read-only file is refused, not replaced.
    if (target.exists && ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
        return fail(errno);
    }
    return openNew(target.exists, target.status.st_mode & 07777, target.status.st_uid, target.status.st_gid);
}

bool WholeFile::openFolder(const std::string& target)
{
    target_ = target;
    const size_t slash = target.rfind('/');
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name_.empty()) {
        return fail(EISDIR);
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (folder_ >= 0) {
        ::close(folder_);
    }
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder_ >= 0 || fail(errno);
}

bool WholeFile::openDirect()
{
    // Nothing to keep, and a rename would replace the device itself. Unblocked, a pipe without a
    // reader fails at once (ENXIO) instead of holding the caller until one comes; it stays
    // unblocked so that each write waits for room only as long as write() allows.
    way_ = Way::Direct;
    fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return fd_ >= 0 || fail(errno);
}

bool WholeFile::openNew(bool exists, mode_t mode, uid_t owner, gid_t group)
{
    if (const int error = makeNew(); error != 0) {
        // The folder takes no new file, but the file itself may be writable: rewriting it is the
        // only save there is.
        return exists && FolderRefuses(error) ? openInPlace(error) : fail(error);
    }
    if (!exists) {
        return true;
    }
    // The owner first: a change of owner clears the set-id bits that the mode then gives back.
    int error = KeepOwner(owner, group, fd_);
    if (error == 0) {
        error = ::fchmod(fd_, mode) == 0 ? CopyAttributes(target_, fd_) : errno;
    }
    if (error == 0) {
        return true;
    }
    // What a new file cannot be given (an owner, attributes), the file itself keeps when it is
    // rewritten.
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
    }
    return openInPlace(error);
}

// 0 with fd_ open on a new file of the folder, else the reason.
int WholeFile::makeNew()
{
    way_ = Way::Unnamed;
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::access(EntryOf(fd_).c_str(), F_OK) == 0) {
        return 0;
    }
    const int unnamed = fd_ >= 0 ? ENOENT : errno;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (FolderRefuses(unnamed)) {
        return unnamed;
    }
    // A file system that makes no file without a name gets one with a hidden name of its own.
    way_ = Way::Beside;
    int error = EEXIST;
    for (int tries = 0; fd_ < 0 && error == EEXIST && tries < kMaxNameTries; ++tries) {
        temporary_ = AsideName(name_);
        fd_ = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd_ < 0 ? errno : 0;
    }
    if (fd_ < 0) {
        temporary_.clear();
    }
    return error;
}

bool WholeFile::write(const char* data, size_t size)
{
    if (fd_ < 0 || failed()) {
        return fail(EBADF);
    }
    if (way_ == Way::InPlace) {
        if (!reserve(size)) {
            return false;
        }
        touched_ = std::max(touched_, position_ + static_cast<off_t>(size));
    }
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd_, data + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int error = WaitForRoom(fd_); error != 0) {
                what_ = error == ETIMEDOUT ? kStalled : nullptr;
                return fail(error);
            }
            continue;
        }
        if (wrote <= 0) {
            // A write that takes nothing without a reason is a disk without room.
            return fail(wrote < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(wrote);
        position_ += wrote;
        end_ = position_ > end_ ? position_ : end_;
    }
    return true;
}

bool WholeFile::seek(off_t position)
{
    if (fd_ < 0 || failed()) {
        return fail(EBADF);
    }
    if (::lseek(fd_, position, SEEK_SET) < 0) {
        return fail(errno);
    }
    position_ = position;
    return true;
}

bool WholeFile::commit()
{
    if (fd_ < 0 || failed()) {
        const bool opened = fd_ >= 0;
        discard();
        return fail(opened ? error_ : EBADF);
    }
    const bool done = exclusive_ ? finishNew() : finish();
    discard();
    return done;
}

bool WholeFile::finish()
{
    if (way_ == Way::InPlace) {
        return finishInPlace();
    }
    // Some file systems report a lack of room only when the data reaches the disk.
    if (way_ != Way::Direct && ::fsync(fd_) != 0 && errno != EINVAL) {
        return fail(errno);
    }
    if (way_ == Way::Unnamed && !link()) {
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        return fail(errno);
    }
    if (way_ == Way::Direct) {
        return true;
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        return fail(errno);
    }
    temporary_.clear();
    return true;
}

// The new file is named only now, under a name of its own, for the rename to replace the target
// whole; a folder that takes no name by then leaves nothing behind.
bool WholeFile::link()
{
    const std::string entry = EntryOf(fd_);
    int error = EEXIST;
    for (int tries = 0; error == EEXIST && tries < kMaxNameTries; ++tries) {
        temporary_ = AsideName(name_);
        const bool linked = ::linkat(AT_FDCWD, entry.c_str(), folder_, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        error = linked ? 0 : errno;
    }
    if (error != 0) {
        temporary_.clear();
        return fail(error);
    }
    return true;
}

void WholeFile::discard()
{
    if (fd_ >= 0) {
        if (way_ == Way::InPlace) {
            putBack();
        }
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
    }
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
    earlier_.clear();
    earlier_.shrink_to_fit();
}

bool WholeFile::fail(int error)
{
    if (error_ == 0) {
        error_ = error;
        if (way_ == Way::InPlace && fd_ >= 0) {
            putBack();
        }
    }
    return false;
}

std::string WholeFile::reason() const
{
    if (error_ == 0) {
        return {};
    }
    std::string text = what_ != nullptr ? what_ : std::strerror(error_);
    if (lostBy_ != 0) {
        text += std::string("; the earlier content could not be written back (") + std::strerror(lostBy_) +
                "): the file holds part of the new content";
    }
    return text;
}

}  // namespace crumbix
