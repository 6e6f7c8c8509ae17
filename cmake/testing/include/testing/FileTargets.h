// Every kind of target a user may name for a file the program writes, checked on one writer:
// the file a link names gets the content and the link stays, the mode stays, a user's file of
// any name beside it stays, a pipe or device is written as it is and a pipe without a reader
// fails at once, a folder that takes no new file still has its writable file rewritten, and a
// full disk fails with its reason and keeps the earlier file.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/SmallDisk.h"

namespace testsupport {

// Writes a file at `path` the way the program does; sets `wrote` to the content and returns
// the failure's text, empty when the write succeeded.
using FileWriter = std::function<std::string(const std::string& path, std::string* wrote)>;

namespace filetargets {

namespace fs = std::filesystem;

inline const std::string kEarlier = "what the user had\n";

inline std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Put(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    const bool put = static_cast<bool>(std::ofstream(path, std::ios::binary) << content);
    return put && ::chmod(path.c_str(), mode) == 0;
}

// What the writer may not change beside its target: every entry's kind, mode, link text and
// (for a plain file) content.
inline std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        const std::string path = entry.path().string();
        ::lstat(path.c_str(), &status);
        std::string& seen = entries[path.substr(folder.size())];
        char mode[16];
        std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(status.st_mode));
        seen = mode;
        if (S_ISLNK(status.st_mode)) {
            seen += " -> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            seen += ": " + Read(path);
        }
    }
    return entries;
}

// Where a case writes and what its write must reach.
struct Target {
    Target(std::string path, std::string file, int reader = -1)
        : path(std::move(path)), file(std::move(file)), reader(reader)
    {
    }
    std::string path;
    std::string file;  // the file the path names in the end; empty for a pipe
    int reader = -1;   // a pipe's read end
    std::string skip;  // why the case cannot be set up here
};

// Mounts of a case, undone when it ends, the innermost first.
class Mounts {
public:
    Mounts() = default;
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;
    ~Mounts()
    {
        for (auto at = made_.rbegin(); at != made_.rend(); ++at) {
            ::umount2(at->c_str(), MNT_DETACH);
        }
    }
    // `path` bound onto itself, then made read-only or writable; the reason when it cannot be.
    std::string bind(const std::string& path, bool readOnly)
    {
        if (geteuid() != 0) {
            return "a bind mount needs root";
        }
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("cannot bind-mount here: ") + std::strerror(errno);
        }
        made_.push_back(path);
        const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
        if (::mount(nullptr, path.c_str(), nullptr, flags, nullptr) != 0) {
            return std::string("cannot remount a bind mount: ") + std::strerror(errno);
        }
        return {};
    }
    SmallDisk& disk(const std::string& folder)
    {
        disks_.push_back(std::make_unique<SmallDisk>(folder));
        return *disks_.back();
    }

private:
    std::vector<std::unique_ptr<SmallDisk>> disks_;
    std::vector<std::string> made_;
};

inline Target PlainFile(const std::string& folder, Mounts&)
{
    const std::string path = folder + "/private.out";
    Put(path, kEarlier, 0600);
    return {path, path};
}

inline Target LinkToFile(const std::string& folder, Mounts&)
{
    Put(folder + "/real.out", kEarlier);
    fs::create_symlink(folder + "/real.out", folder + "/link.out");
    return {folder + "/link.out", folder + "/real.out"};
}

// Read against the link's folder, not the working one.
inline Target RelativeLink(const std::string& folder, Mounts&)
{
    fs::create_directory(folder + "/kept");
    Put(folder + "/kept/real.out", kEarlier, 0640);
    fs::create_symlink("kept/real.out", folder + "/link.out");
    return {folder + "/link.out", folder + "/kept/real.out"};
}

inline Target LinkChain(const std::string& folder, Mounts&)
{
    fs::create_directory(folder + "/dotfiles");
    Put(folder + "/dotfiles/real.out", kEarlier);
    fs::create_symlink("real.out", folder + "/dotfiles/middle.out");
    fs::create_symlink(folder + "/dotfiles/middle.out", folder + "/first.out");
    return {folder + "/first.out", folder + "/dotfiles/real.out"};
}

inline Target UsersPartFile(const std::string& folder, Mounts&)
{
    const std::string path = folder + "/camera.out";
    Put(path, kEarlier);
    Put(path + ".part", "the user's own file\n");
    Put(folder + "/.camera.out.part", "the user's own hidden file\n");
    return {path, path};
}

inline Target PipeWithReader(const std::string& folder, Mounts&)
{
    const std::string path = folder + "/pipe";
    ::mkfifo(path.c_str(), 0600);
    return {path, {}, ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
}

inline Target PipeWithoutReader(const std::string& folder, Mounts&)
{
    const std::string path = folder + "/pipe";
    ::mkfifo(path.c_str(), 0600);
    return {path, {}};
}

inline Target FolderTakingNoNewFile(const std::string& folder, Mounts& mounts)
{
    const std::string path = folder + "/fixed.out";
    // Longer than what replaces it: none of it may be left past the new end.
    Put(path, std::string(256, '#') + kEarlier);
    Target target{path, path};
    target.skip = mounts.bind(folder, true);
    if (target.skip.empty()) {
        target.skip = mounts.bind(path, false);
    }
    return target;
}

inline Target FullDisk(const std::string& folder, Mounts& mounts)
{
    fs::create_directory(folder + "/disk");
    SmallDisk& disk = mounts.disk(folder + "/disk");
    Target target{disk.path("full.out"), disk.path("full.out")};
    target.skip = disk.mount(64 * 1024);
    if (target.skip.empty() && !(Put(target.path, kEarlier) && disk.fillBut(0))) {
        target.skip = "the small disk cannot be filled";
    }
    return target;
}

struct Row {
    const char* what;
    Target (*make)(const std::string& folder, Mounts& mounts);
    int failure;  // the errno whose text the writer must give; 0 where it succeeds
};

// A writer blocked in open() is let go by a reader appearing, so that the case ends.
inline std::string WriteBounded(const FileWriter& write, const Target& target, std::string* wrote, bool* blocked)
{
    auto writing = std::async(std::launch::async, [&] { return write(target.path, wrote); });
    *blocked = writing.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
    if (*blocked && target.file.empty()) {
        const int release = ::open(target.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writing.wait();
        ::close(release);
    }
    return writing.get();
}

inline std::string Drain(int reader)
{
    std::string got;
    char block[4096];
    for (ssize_t step; (step = ::read(reader, block, sizeof block)) > 0;) {
        got.append(block, static_cast<size_t>(step));
    }
    ::close(reader);
    return got;
}

inline void CheckCase(const Row& row, const FileWriter& write, const std::string& folder)
{
    Mounts mounts;
    const Target target = row.make(folder, mounts);
    if (!target.skip.empty()) {
        std::cout << "[  SKIPPED ] " << row.what << ": " << target.skip << std::endl;
        return;
    }
    auto expected = Snapshot(folder);
    std::string wrote;
    bool blocked = false;
    const std::string failure = WriteBounded(write, target, &wrote, &blocked);
    EXPECT_FALSE(blocked) << "the write waited for a reader";
    if (row.failure != 0) {
        EXPECT_NE(failure.find(std::strerror(row.failure)), std::string::npos) << failure;
    } else {
        EXPECT_EQ(failure, "");
        if (!target.file.empty()) {
            std::string& seen = expected[target.file.substr(folder.size())];
            seen = seen.substr(0, seen.find(':')) + ": " + wrote;
        }
    }
    if (target.reader >= 0) {
        EXPECT_EQ(Drain(target.reader), wrote) << "the pipe's reader got otherwise";
    }
    EXPECT_EQ(Snapshot(folder), expected);
}

}  // namespace filetargets

inline void ExpectEveryTargetKindWritten(const FileWriter& write)
{
    using namespace filetargets;
    const Row rows[] = {
        {"a plain file of mode 0600", PlainFile, 0},
        {"a link to a file", LinkToFile, 0},
        {"a relative link", RelativeLink, 0},
        {"a chain of links", LinkChain, 0},
        {"a user's own .part files beside", UsersPartFile, 0},
        {"a pipe with a reader", PipeWithReader, 0},
        {"a pipe without a reader", PipeWithoutReader, ENXIO},
        {"a writable file in a folder that takes no new file", FolderTakingNoNewFile, 0},
        {"a full disk", FullDisk, ENOSPC},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        char name[] = "/tmp/file-targets-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        CheckCase(row, write, name);
        fs::remove_all(name);
    }
}

}  // namespace testsupport
