#include "crumbix/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace crumbix {
namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameTries = 100;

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

// A name beside `target` that only this writer uses: it is made with O_EXCL, so a user's own
// file of any name is never met, let alone removed.
std::string AsideName(const std::string& target)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<size_t> digit(0, sizeof digits - 2);
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(0, base) + "." + target.substr(base) + ".";
    for (int i = 0; i < 6; ++i) {
        name += digits[digit(pick)];
    }
    return name;
}

bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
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
    target_ = target.path;
    const mode_t type = target.status.st_mode & S_IFMT;
    if (target.exists && type == S_IFDIR) {
        return fail(EISDIR);
    }
    if (!target.exists || type == S_IFREG) {
        return openBeside(target.exists, target.status.st_mode & 07777);
    }
    // Nothing to keep, and a rename would replace the device itself. Unblocked, a pipe without a
    // reader fails at once (ENXIO) instead of holding the caller until one comes.
    way_ = Way::Direct;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        return fail(errno);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    return (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) || fail(errno);
}

bool WholeFile::openBeside(bool exists, mode_t mode)
{
    way_ = Way::Beside;
    int error = EEXIST;
    for (int tries = 0; fd_ < 0 && error == EEXIST && tries < kMaxNameTries; ++tries) {
        temporary_ = AsideName(target_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd_ < 0 ? errno : 0;
    }
    if (fd_ >= 0) {
        return !exists || ::fchmod(fd_, mode) == 0 || fail(errno);
    }
    temporary_.clear();
    if (!exists || !FolderRefuses(error)) {
        return fail(error);
    }
    // The folder takes no new file, but the file itself may be writable: rewriting it is the
    // only save there is, and every step of it is still checked.
    way_ = Way::InPlace;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0 || fail(error);
}

bool WholeFile::write(const char* data, size_t size)
{
    if (fd_ < 0 || failed()) {
        return fail(EBADF);
    }
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd_, data + done, size - done);
        if (wrote < 0 && errno == EINTR) {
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
    if (!finish()) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool WholeFile::finish()
{
    // What a file rewritten in place held past the new content is not part of it.
    if (way_ == Way::InPlace && ::ftruncate(fd_, end_) != 0) {
        return fail(errno);
    }
    // Some file systems report a lack of room only when the data reaches the disk.
    if (way_ != Way::Direct && ::fsync(fd_) != 0 && errno != EINVAL) {
        return fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        return fail(errno);
    }
    return way_ != Way::Beside || std::rename(temporary_.c_str(), target_.c_str()) == 0 || fail(errno);
}

void WholeFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool WholeFile::fail(int error)
{
    if (error_ == 0) {
        error_ = error;
    }
    return false;
}

std::string WholeFile::reason() const
{
    return error_ == 0 ? std::string() : std::string(std::strerror(error_));
}

}  // namespace crumbix
