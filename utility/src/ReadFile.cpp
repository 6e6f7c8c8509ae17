/*
 * Opens a path, keeps the descriptor only when it belongs to a regular file, and serves the
 * content as a standard input stream. open() stores the descriptor and size, and stream() builds,
 * on first use, a Buffer that reads the descriptor in blocks and seeks with lseek. Buffer writes
 * read failures straight into the owner's error_, so a caller at the end of the stream checks
 * error() to tell a broken read from the true end. release() gives the descriptor away and leaves
 * an existing stream unusable.
 */
#include "crumbix/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

namespace crumbix {
namespace {

constexpr size_t kBlock = 64 * 1024;

// What a file is that cannot be read as a user's file.
std::string KindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return "it is a folder, not a regular file";
        case S_IFIFO:
            return "it is a pipe, not a regular file";
        case S_IFSOCK:
            return "it is a socket, not a regular file";
        case S_IFCHR:
        case S_IFBLK:
            return "it is a device, not a regular file";
        default:
            return "it is not a regular file";
    }
}

}  // namespace

class ReadFile::Buffer : public std::streambuf {
public:
    Buffer(int fd, int* error) : fd_(fd), error_(error), block_(kBlock) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        ssize_t got = 0;
        do {
            got = ::read(fd_, block_.data(), block_.size());
        } while (got < 0 && errno == EINTR);
        // Zero bytes means the plain end and leaves the error unset; only a failed read records
        // errno, and only while no earlier failure is held.
        if (got <= 0) {
            if (got < 0 && *error_ == 0) {
                *error_ = errno;
            }
            return traits_type::eof();
        }
        setg(block_.data(), block_.data(), block_.data() + got);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if ((which & std::ios_base::in) == 0) {
            return pos_type(off_type(-1));
        }
        int whence = SEEK_SET;
        if (direction == std::ios_base::cur) {
            // The descriptor stands past what is still buffered.
            offset -= egptr() - gptr();
            // With 65536 bytes read and 100 consumed, an offset of 0 becomes -65436 and the seek
            // returns 100.
            whence = SEEK_CUR;
        } else if (direction == std::ios_base::end) {
            whence = SEEK_END;
        }
        const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (at < 0) {
            return pos_type(off_type(-1));
        }
        // Leaves the get area empty, so the next read refills from the new position; a failed seek
        // returns earlier and keeps the buffered bytes.
        setg(block_.data(), block_.data(), block_.data());
        return pos_type(static_cast<off_type>(at));
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    int fd_;
    int* error_;
    std::vector<char> block_;
};

ReadFile::ReadFile(std::string path) : path_(std::move(path)) {}

ReadFile::~ReadFile()
{
    // The stream points to the buffer and the buffer uses the descriptor, so they are torn down in
    // that order.
    stream_.reset();
    buffer_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ReadFile::fail(int error)
{
    if (error_ == 0) {
        error_ = error;
    }
    return false;
}

bool ReadFile::open()
{
    if (fd_ >= 0) {
        return fail(EBUSY);
    }
    if (path_.empty()) {
        return fail(ENOENT);
    }
    int fd = -1;
    do {
        fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return fail(errno);
    }
    // Examines the opened descriptor rather than the path, which could name another file by now.
    struct stat status {};
    int error = ::fstat(fd, &status) == 0 ? 0 : errno;
    if (error == 0 && !S_ISREG(status.st_mode)) {
        kind_ = KindOf(status.st_mode);
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    const int flags = error == 0 ? ::fcntl(fd, F_GETFL) : 0;
    if (error == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return fail(error);
    }
    fd_ = fd;
    size_ = status.st_size;
    return true;
}

std::istream& ReadFile::stream()
{
    if (!stream_) {
        buffer_ = std::make_unique<Buffer>(fd_, &error_);
        stream_ = std::make_unique<std::istream>(buffer_.get());
        if (fd_ < 0) {
            stream_->setstate(std::ios_base::badbit);
        }
    }
    return *stream_;
}

int ReadFile::release()
{
    const int fd = fd_;
    fd_ = -1;
    // The buffer still holds the descriptor's number, which now belongs to the caller, so the
    // stream is marked bad to stop further reads through it.
    if (stream_) {
        stream_->setstate(std::ios_base::badbit);
    }
    return fd;
}

std::string ReadFile::reason() const
{
    if (!kind_.empty()) {
        return kind_;
    }
    return error_ == 0 ? std::string() : std::string(std::strerror(error_));
}

}  // namespace crumbix
