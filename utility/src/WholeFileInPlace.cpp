// A file rewritten in place, where no new file can take its content or its attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include "crumbix/WholeFile.h"

namespace crumbix {
namespace {

int WriteAll(int fd, const char* data, size_t size, off_t at)
{
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return wrote < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(wrote);
    }
    return 0;
}

int ReadAll(int fd, std::string* into)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    try {
        into->resize(static_cast<size_t>(status.st_size));
    } catch (const std::exception&) {
        return ENOMEM;
    }
    size_t done = 0;
    while (done < into->size()) {
        const ssize_t got = ::pread(fd, &(*into)[done], into->size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    into->resize(done);
    return 0;
}

}  // namespace

bool WholeFile::openInPlace(int refused)
{
    way_ = Way::InPlace;
    touched_ = 0;
    reserved_ = false;
    // The earlier bytes are held to be written back on a failure; a file they cannot be read from
    // is not touched.
    fd_ = ::openat(folder_, name_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        return fail(refused);
    }
    if (const int error = ReadAll(fd_, &earlier_); error != 0) {
        ::close(fd_);
        fd_ = -1;
        return fail(error);
    }
    return true;
}

// The room for a write in place is taken before a byte of it lands, so that a disk with too
// little fails here with the earlier bytes whole. Where the file system takes no reservation,
// or overwriting needs room of its own, the earlier bytes written back keep the file.
bool WholeFile::reserve(size_t size)
{
    if (size == 0) {
        return true;
    }
    reserved_ = true;
    int result;
    do {
        result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, position_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || fail(errno);
}

// Only bytes this writer overwrote go back, into blocks the file holds already: that takes no
// room a full disk lacks, but for a file system that writes every change to new blocks.
void WholeFile::putBack()
{
    if (touched_ == 0 && !reserved_) {
        return;
    }
    const off_t earlier = static_cast<off_t>(earlier_.size());
    int error = WriteAll(fd_, earlier_.data(), static_cast<size_t>(std::min(touched_, earlier)), 0);
    if (error == 0 && ::ftruncate(fd_, earlier) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) {
        error = errno;
    }
    lostBy_ = error;
    touched_ = 0;
    reserved_ = false;
}

bool WholeFile::finishInPlace()
{
    // Some file systems report a lack of room only when the data reaches the disk: until then the
    // earlier bytes past the new end still lie where they were.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        return fail(errno);
    }
    // Past the new end the earlier bytes go now, and a put-back would have to write them too.
    touched_ = std::max(touched_, static_cast<off_t>(earlier_.size()));
    if (::ftruncate(fd_, end_) != 0 || (::fsync(fd_) != 0 && errno != EINVAL)) {
        return fail(errno);
    }
    // On the disk now, whatever the close says.
    ::close(fd_);
    fd_ = -1;
    return true;
}

}  // namespace crumbix
