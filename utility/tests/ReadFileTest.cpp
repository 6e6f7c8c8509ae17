/*
 * Checks that ReadFile reads regular files, also through links, and refuses other things with a
 * reason instead of waiting on them. Each Source row makes one kind of path in a fresh folder,
 * ReadThrough tries it on a second thread, and the reason and content are compared with the row.
 * The last test follows a descriptor that is released from its ReadFile and must go on working
 * without it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "crumbix/ReadFile.h"

namespace readfiletest {
namespace {

namespace fs = std::filesystem;

const std::string kContent = "what the user keeps\nover two lines\n";

struct Source {
    const char* what;
    // Makes the source in the folder; its path.
    std::string (*make)(const std::string& folder);
    // The reason the reader gives; empty where it reads kContent.
    std::string refusal;
};

std::string Plain(const std::string& folder)
{
    std::ofstream(folder + "/plain.txt", std::ios::binary) << kContent;
    return folder + "/plain.txt";
}

std::string RelativeLink(const std::string& folder)
{
    fs::create_directory(folder + "/kept");
    std::ofstream(folder + "/kept/real.txt", std::ios::binary) << kContent;
    // The link's text is relative, so it is resolved from the folder that holds the link and not
    // from the test's working directory.
    fs::create_symlink("kept/real.txt", folder + "/link.txt");
    return folder + "/link.txt";
}

std::string Pipe(const std::string& folder)
{
    ::mkfifo((folder + "/pipe").c_str(), 0600);
    return folder + "/pipe";
}

std::string LinkToPipe(const std::string& folder)
{
    fs::create_symlink(Pipe(folder), folder + "/to-pipe");
    return folder + "/to-pipe";
}

std::string Folder(const std::string& folder)
{
    fs::create_directory(folder + "/sub");
    return folder + "/sub";
}

// This device delivers zeros without end, so a reader that took it for a file would never finish.
std::string Device(const std::string&) { return "/dev/zero"; }

std::string Dangling(const std::string& folder)
{
    fs::create_symlink(folder + "/none", folder + "/dangling");
    return folder + "/dangling";
}

std::string Loop(const std::string& folder)
{
    // Each link names the other, so following either one never arrives and the system answers
    // ELOOP. A link may be made before its target exists.
    fs::create_symlink(folder + "/b", folder + "/a");
    fs::create_symlink(folder + "/a", folder + "/b");
    return folder + "/a";
}

std::string ReadThrough(const std::string& path, std::string* reason)
{
    crumbix::ReadFile file(path);
    if (!file.open()) {
        *reason = file.reason();
        return {};
    }
    std::istream& in = file.stream();
    in.seekg(0, std::ios::end);
    // The stream must allow seeking to its end and back, and the length found that way must agree
    // with size().
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    EXPECT_EQ(size, file.size());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators stop in the same way at the end of the file and at a failed read, so the error
    // is asked for afterwards to tell them apart.
    EXPECT_EQ(file.error(), 0);
    return content;
}

TEST(ReadFile, ReadsRegularFilesThroughLinksAndRefusesEverythingElseWithoutWaiting)
{
    const Source sources[] = {
        {"a plain file", Plain, ""},
        {"a relative link to a file", RelativeLink, ""},
        {"a pipe without a writer", Pipe, "it is a pipe, not a regular file"},
        {"a link to a pipe", LinkToPipe, "it is a pipe, not a regular file"},
        {"a folder", Folder, "it is a folder, not a regular file"},
        {"a device", Device, "it is a device, not a regular file"},
        {"a dangling link", Dangling, std::strerror(ENOENT)},
        {"a link loop", Loop, std::strerror(ELOOP)},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        // mkdtemp writes the final name over the X characters, so it needs a writable array, made
        // anew for each row.
        char name[] = "/tmp/read-file-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        const std::string path = source.make(name);
        std::string reason;
        // The thread writes `reason` by reference; reading.get() must come before the comparison,
        // as it waits for that write.
        auto reading = std::async(std::launch::async, [&] { return ReadThrough(path, &reason); });
        // Opening a pipe without a writer normally blocks. Without this limit, get() would wait
        // for good, and so would the destructor of a future made by std::async.
        if (reading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            // Let a reader blocked in its open go, so that the case ends.
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the open waited";
        }
        const std::string content = reading.get();
        EXPECT_EQ(reason, source.refusal);
        EXPECT_EQ(content, source.refusal.empty() ? kContent : std::string());
        fs::remove_all(name);
    }
}

TEST(ReadFile, AReleasedDescriptorIsTheCallersAndAFailedOpenKeepsItsFirstReason)
{
    char name[] = "/tmp/read-file-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    int fd = -1;
    {
        crumbix::ReadFile file(Plain(name));
        ASSERT_TRUE(file.open());
        // The second open must fail without harming the first: the descriptor released right after
        // it is still read from below.
        EXPECT_FALSE(file.open());
        EXPECT_EQ(file.error(), EBUSY);
        fd = file.release();
        EXPECT_FALSE(file.isOpen());
    }
    ASSERT_GE(fd, 0);
    char first = 0;
    EXPECT_EQ(::read(fd, &first, 1), 1);
    // Getting the first character shows that the open has left the file position at the start.
    EXPECT_EQ(first, kContent[0]);
    // Still open after the reader is gone, and in blocking mode.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(crumbix::ReadFile("").open(), false);
    fs::remove_all(name);
}

}  // namespace
}  // namespace readfiletest
