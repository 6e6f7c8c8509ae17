// A new file under a name the program chose, put there only while nothing holds the name: a
// check before the rename would leave a moment in which another writer's file is replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "crumbix/WholeFile.h"

namespace crumbix {
namespace {

bool NameHeld(int folder, const std::string& name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool WholeFile::create()
{
    if (fd_ >= 0) {
        return fail(EBUSY);
    }
    if (path_.empty()) {
        return fail(ENOENT);
    }
    exclusive_ = true;
    // The name itself, not where a link there leads: a link holds its name as a file does.
    if (!openFolder(path_)) {
        return false;
    }
    if (NameHeld(folder_, name_)) {
        return fail(EEXIST);
    }
    if (errno != ENOENT) {
        return fail(errno);
    }
    const int error = makeNew();
    return error == 0 || fail(error);
}

bool WholeFile::finishNew()
{
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        return fail(errno);
    }
    if (!nameNew()) {
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        // Named already, but not whole: the name was free, so the file there is this one.
        ::unlinkat(folder_, name_.c_str(), 0);
        return fail(errno);
    }
    return true;
}

// Each way fails with EEXIST, atomically, where anything took the name meanwhile.
bool WholeFile::nameNew()
{
    if (way_ == Way::Unnamed) {
        const std::string entry = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, entry.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0 || fail(errno);
    }
    if (::renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return fail(errno);
    }
    // A file system without that rename may still take a second link, which never replaces.
    if (::linkat(folder_, temporary_.c_str(), folder_, name_.c_str(), 0) == 0) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return fail(errno);
    }
    // One with neither leaves only a look just before the rename; refusing there would save no
    // automatic name at all.
    if (NameHeld(folder_, name_)) {
        return fail(EEXIST);
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        return fail(errno);
    }
    temporary_.clear();
    return true;
}

}  // namespace crumbix
