// A small file system mounted on a folder of a test's own, filled up to the room a case leaves,
// for writers that must keep an earlier file and say why when the disk takes only part of what
// they write. Free of the toolkit, for the layers below it. Mounting needs root: mount() says
// why it could not, for the test to skip with.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class SmallDisk {
public:
    explicit SmallDisk(std::string folder) : folder_(std::move(folder)) {}
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() { unmount(); }

    // Empty, holding `size` bytes; the reason when it cannot be mounted here.
    std::string mount(long long size)
    {
        unmount();
        if (geteuid() != 0) {
            return "mounting a small file system needs root";
        }
        const std::string options = "size=" + std::to_string(size);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
        }
        mounted_ = true;
        return {};
    }
    void unmount()
    {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // Takes all room but `room` bytes (whole pages), whatever else the disk holds.
    bool fillBut(long long room) const
    {
        const int fd = ::open(path(kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::vector<char> block(1 << 16, 'f');
        off_t written = 0;
        for (ssize_t step = 1; fd >= 0 && step > 0;) {
            step = ::write(fd, block.data(), block.size());
            written += step > 0 ? step : 0;
        }
        const bool made = fd >= 0 && written >= room && ::ftruncate(fd, written - room) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return made && free() == room;
    }
    bool makeRoom() const { return ::unlink(path(kFiller).c_str()) == 0; }
    long long free() const
    {
        struct statvfs disk {};
        return statvfs(folder_.c_str(), &disk) == 0
                   ? static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize)
                   : -1;
    }

    static constexpr const char* kFiller = "filler";

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
