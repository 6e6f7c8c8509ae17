/*
 * Writes files through WholeFile and SafeFile and compares what is on disk afterwards: content,
 * owner, mode, attributes and whatever else lies in the folder. In the table of scenes, a function
 * builds a Scene, CheckCase takes a snapshot, runs the write with an optional disturbance between
 * its halves, undoes the disturbance and compares again. Steps that give up root or unmount /proc
 * run in a forked child, since the test process could not take them back, and report through a
 * pipe or an exit code. A condition the machine cannot provide leads to a skip, not a failure.
 */
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>

#include <gtest/gtest.h>

#include "crumbix/SafeFile.h"
#include "crumbix/WholeFile.h"
#include "testing/FileTargets.h"
#include "testing/PipeReaders.h"

namespace {

using namespace testsupport::filetargets;

const std::string kContent = "what the program writes now\nover two lines\n";

TEST(WholeFile, EveryKindOfTargetIsWrittenByItsRules)
{
    // An empty string means success, otherwise it is the failure's text. `wrote` tells the shared
    // check which content to look for.
    testsupport::ExpectEveryTargetKindWritten([](const std::string& path, std::string* wrote) {
        *wrote = kContent;
        crumbix::WholeFile file(path);
        if (file.open() && file.write(wrote->data(), wrote->size()) && file.commit()) {
            return std::string();
        }
        return file.reason();
    });
}

TEST(SafeFile, EveryKindOfTargetIsWrittenByTheRulesOfWholeFile)
{
    // Runs the same shared check as the test above, so a difference between the two classes shows
    // as a failure of one test alone.
    testsupport::ExpectEveryTargetKindWritten([](const std::string& path, std::string* wrote) {
        *wrote = kContent;
        crumbix::SafeFile file(QString::fromStdString(path));
        if (file.open()) {
            file.device().write(wrote->data(), static_cast<qint64>(wrote->size()));
            if (file.commit()) {
                return std::string();
            }
        }
        return file.errorString().toStdString();
    });
}

// An ordinary user, for the cases where root's bypass of the mode bits would hide the fault.
constexpr uid_t kUser = 1234;

using Entries = std::map<std::string, std::string>;

// What a case leaves the writer to meet, and what it does while the writer is halfway.
struct Scene {
    // `path` is what the writer is given and `file` where the content lies. `file` stays empty
    // where there is no content to compare, as for a socket.
    Target target{{}, {}};
    // CheckCase fills the content with 'n' up to this length. A value below kContent.size() would
    // not shorten it, as the whole of kContent is put at the start.
    size_t length = kContent.size();
    // Runs between the two halves of the write; where it moves the target, it says what the
    // folder is to hold afterwards and where the target is now.
    std::function<void(Entries* expected, std::string* file)> midway = [](Entries*, std::string*) {};
    // Runs after a skipped scene as well as after a finished one, so it must do no harm when the
    // scene was only partly set up.
    std::function<void()> undo = [] {};
    // Has the write done by WriteAsUser, which does not run `midway`; a scene cannot use both.
    bool asUser = false;
};

// Every extended attribute of a file, the access list among them.
Entries Attributes(const std::string& path)
{
    Entries found;
    // 65536 bytes is the most Linux allows for a list of names and for one value, so neither call
    // needs a second try with a larger buffer.
    std::vector<char> names(1 << 16);
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    // Names lie one after another, each closed by a null byte: user.a and user.b take 14 bytes and
    // are read at 0 and 7. A failed call gives -1, which skips the loop and leaves the map empty.
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        std::vector<char> value(1 << 16);
        const ssize_t size = ::lgetxattr(path.c_str(), names.data() + at, value.data(), value.size());
        // A value that cannot be read is kept as an empty string, so its name still takes part in
        // the comparison.
        found[names.data() + at] = std::string(value.data(), static_cast<size_t>(size > 0 ? size : 0));
    }
    return found;
}

// An access list granting kUser read and write, the owning group read, and a mask of read
// and write: the file's group bits show the mask, not what the group may do.
std::string AccessList()
{
    // Two 16-bit fields and a 32-bit one make 8 bytes without padding, so the array can be copied
    // as raw bytes. With the 4 bytes of the version, five entries give 44.
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, kUser}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    std::string list(reinterpret_cast<const char*>(&version), sizeof version);
    list.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return list;
}

std::string Skip(const char* what)
{
    // Reads errno, so it must be called right after the call that failed, before another one can
    // change it.
    return std::string(what) + ": " + std::strerror(errno);
}

bool SetImmutable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // The flags are read, changed in one bit and written back, so the folder's other flags stay.
    // If the open failed, no ioctl is tried and the result is false.
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return set;
}

Scene InPlaceWithoutRoom(const std::string& folder, Mounts& mounts)
{
    fs::create_directory(folder + "/disk");
    testsupport::SmallDisk& disk = mounts.disk(folder + "/disk");
    Scene scene;
    // 40 KiB of content are to meet a disk of 96 KiB filled up to 8 KiB, so the write runs out of
    // room while the 2 KiB of the earlier file must be kept.
    scene.length = 40 * 1024;
    scene.target = {disk.path("kept.out"), disk.path("kept.out")};
    scene.target.skip = disk.mount(96 * 1024);
    if (!scene.target.skip.empty()) {
        return scene;
    }
    // The earlier file has to be there before the disk is filled and before the binds, which come
    // last.
    Put(scene.target.path, std::string(2048, 'e'));
    if (!disk.fillBut(8 * 1024)) {
        scene.target.skip = "the small disk cannot be filled";
    }
    // Each step runs only while `skip` is empty, so the first failure keeps its text and nothing
    // is built on top of it.
    scene.target.skip = scene.target.skip.empty() ? mounts.bind(folder + "/disk", true) : scene.target.skip;
    scene.target.skip = scene.target.skip.empty() ? mounts.bind(scene.target.path, false) : scene.target.skip;
    return scene;
}

// A plain file of the earlier content, written by root or by the user.
Scene PlainFile(const std::string& path, mode_t mode, bool asUser)
{
    Scene scene;
    scene.target = {path, path};
    scene.asUser = asUser;
    // The 256 characters in front make the earlier file longer than the 43 bytes of kContent, so a
    // rest of the old content would show if the file were overwritten but not cut.
    Put(path, std::string(256, '#') + kEarlier, mode);
    return scene;
}

Scene WithAttributes(const std::string& folder, Mounts&)
{
    Scene scene = PlainFile(folder + "/noted.out", 0640, false);
    const char* path = scene.target.path.c_str();
    const std::string acl = AccessList();
    // The length leaves out the closing null byte: "the user's" has 10 characters.
    if (::setxattr(path, "user.note", "the user's", 10, 0) != 0) {
        scene.target.skip = Skip("no user attribute here");
    } else if (::setxattr(path, "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        scene.target.skip = Skip("no access list here");
    }
    return scene;
}

// An attribute only a privileged writer may set: a new file made by the user cannot take it.
Scene WithAttributeTheUserCannotSet(const std::string& folder, Mounts&)
{
    // CheckCase compares the attributes as well, so the label must still be on the file after a
    // save by a user who could not have set it.
    Scene scene = PlainFile(folder + "/labelled.out", 0644, true);
    if (geteuid() != 0) {
        scene.target.skip = "setting a security attribute needs root";
    } else if (::setxattr(scene.target.path.c_str(), "security.lumeyard-test", "label", 5, 0) != 0) {
        scene.target.skip = Skip("no security attribute here");
    }
    return scene;
}

Scene UsersReadOnlyFile(const std::string& folder, Mounts&)
{
    // Mode 0444 refuses writing even to the owner, but root would pass over it, so the save must
    // run as the user.
    return PlainFile(folder + "/lumeyard.ini", 0444, true);
}

Scene FolderRenamedMidway(const std::string& folder, Mounts&)
{
    fs::create_directory(folder + "/shots");
    Scene scene;
    scene.target = {folder + "/shots/shot_11.bmp", folder + "/shots/shot_11.bmp"};
    Put(scene.target.path, kEarlier);
    scene.midway = [folder](Entries* expected, std::string* file) {
        // From here on the path the writer was given leads nowhere, yet the row expects success
        // and the new content in the moved folder.
        fs::rename(folder + "/shots", folder + "/moved");
        *file = folder + "/moved/shot_11.bmp";
        Entries moved;
        for (const auto& [name, seen] : *expected) {
            // The first 6 characters, "/shots", are exchanged: "/shots/shot_11.bmp" becomes
            // "/moved/shot_11.bmp". Other names are taken over as they are.
            moved[name.rfind("/shots", 0) == 0 ? "/moved" + name.substr(6) : name] = seen;
        }
        *expected = moved;
    };
    return scene;
}

Scene FolderMadeImmutableMidway(const std::string& folder, Mounts&)
{
    const std::string shots = folder + "/shots";
    fs::create_directory(shots);
    Scene scene;
    scene.target = {shots + "/shot_11.bmp", shots + "/shot_11.bmp"};
    Put(scene.target.path, kEarlier);
    if (geteuid() != 0) {
        scene.target.skip = "making a folder immutable needs root";
    } else if (!SetImmutable(shots, true) || !SetImmutable(shots, false)) {
        scene.target.skip = Skip("no immutable folders here");
    }
    scene.midway = [shots](Entries*, std::string*) { SetImmutable(shots, true); };
    // Nothing can be removed from an immutable folder, so the flag must be gone before the test
    // deletes the folder.
    scene.undo = [shots] { SetImmutable(shots, false); };
    return scene;
}

Scene Socket(const std::string& folder, Mounts&)
{
    Scene scene;
    const std::string path = folder + "/socket";
    scene.target = {path, {}};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf would cut a path that is too long. With the folder made by the test it has 29
    // characters, well within the 108 of sun_path on Linux.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        scene.target.skip = Skip("no socket here");
    }
    // The descriptor is held until the write is over, so the writer meets a socket that is still
    // in use.
    scene.undo = [fd] { ::close(fd); };
    return scene;
}

struct Case {
    const char* what;
    Scene (*make)(const std::string& folder, Mounts& mounts);
    const char* failure;  // a part of the failure's text; empty where the write succeeds
    bool replaced;        // whether the target holds the new content in the end
};

// Writes `content` to `path` in two parts, `midway` between them; the failure's text.
std::string WriteInTwo(const std::string& path, const std::string& content, const std::function<void()>& midway)
{
    crumbix::WholeFile file(path);
    // The first part is half the content but at most 1024 bytes: 43 bytes are split into 21 and
    // 22, and 40 KiB into 1024 and 39936.
    const size_t first = std::min<size_t>(1024, content.size() / 2);
    // If the open or the first part fails, `midway` does not run and the expected state stays as
    // it was before the write.
    if (file.open() && file.write(content.data(), first)) {
        midway();
        if (file.write(content.data() + first, content.size() - first) && file.commit()) {
            return {};
        }
    }
    return file.reason();
}

// The same as an ordinary user, in a process of its own.
std::string WriteAsUser(const std::string& folder, const std::string& path, const std::string& content)
{
    // Without root the test is already an ordinary user who owns the files it has made, so no
    // change of user is needed.
    if (geteuid() != 0) {
        return WriteInTwo(path, content, [] {});
    }
    // The scene was made by root, so its entries and the folder are given to the user, who could
    // otherwise not replace a file there. lchown changes a link itself and not what it points to.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        ::lchown(entry.path().c_str(), kUser, kUser);
    }
    ::chown(folder.c_str(), kUser, kUser);
    int channel[2];
    EXPECT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The groups are dropped first and the user last, because after setresuid the process has
        // no right left to change its groups.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kUser, kUser, kUser) == 0 &&
                             ::setresuid(kUser, kUser, kUser) == 0;
        const std::string failure = dropped ? WriteInTwo(path, content, [] {}) : "could not become a user";
        // The child only sends its text and then leaves through _exit, so it neither goes on with
        // the tests nor runs the exit handlers copied from the parent.
        const ssize_t sent = ::write(channel[1], failure.data(), failure.size());
        ::_exit(sent == static_cast<ssize_t>(failure.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    // The pipe is emptied before waitpid: a child blocked on a full pipe would never exit. The
    // parent has closed its own write end, so the data ends when the child does.
    const std::string failure = Drain(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return failure;
}

void CheckCase(const Case& row, const std::string& folder)
{
    // Lives until the last comparison is done, and ends before the caller removes the folder.
    Mounts mounts;
    Scene scene = row.make(folder, mounts);
    if (!scene.target.skip.empty()) {
        // GTEST_SKIP would mark the whole test as skipped, so a row that cannot run is only noted
        // and the others go on.
        std::cout << "[  SKIPPED ] " << row.what << ": " << scene.target.skip << std::endl;
        scene.undo();
        return;
    }
    // Describes what the folder must hold in the end. It is taken before the write, and `midway`
    // may change it together with `moved`.
    Entries expected = Snapshot(folder);
    const std::string& file = scene.target.file;
    const Entries attributes = file.empty() ? Entries() : Attributes(file);
    std::string content(scene.length, 'n');
    content.replace(0, kContent.size(), kContent);
    std::string moved = file;
    const std::string failure = scene.asUser
                                    ? WriteAsUser(folder, scene.target.path, content)
                                    : WriteInTwo(scene.target.path, content, [&] { scene.midway(&expected, &moved); });
    scene.undo();
    if (*row.failure == '\0') {
        EXPECT_EQ(failure, "");
    } else {
        EXPECT_NE(failure.find(row.failure), std::string::npos) << failure;
    }
    if (row.replaced) {
        std::string& seen = expected[moved.substr(folder.size())];
        // A snapshot entry has its content behind the first colon. Only that part is exchanged, so
        // whatever stands before the colon must be the same after the save.
        seen = seen.substr(0, seen.find(':')) + ": " + content;
    }
    // The whole folder is compared, so a temporary file left behind fails the case just as wrong
    // content does.
    EXPECT_EQ(Snapshot(folder), expected);
    if (!file.empty()) {
        EXPECT_EQ(Attributes(moved), attributes);
    }
}

TEST(WholeFile, KeepsTheEarlierFileAndLeavesNothingBehindWhereAFallbackMeetsASecondCondition)
{
    const Case rows[] = {
        {"in place on a disk with less room than the new content", InPlaceWithoutRoom, "No space left on device",
         false},
        {"a file with attributes and an access list", WithAttributes, "", true},
        {"a file with an attribute a new file of the user's cannot take", WithAttributeTheUserCannotSet, "", true},
        {"the user's own read-only file", UsersReadOnlyFile, "Permission denied", false},
        {"the folder renamed halfway", FolderRenamedMidway, "", true},
        {"the folder made immutable halfway", FolderMadeImmutableMidway, "Operation not permitted", false},
        {"a socket", Socket, "not a file", false},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.what);
        char name[] = "/tmp/whole-file-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        CheckCase(row, name);
        fs::remove_all(name);
    }
}

// A save by a member of the file's group or by root (for a camera that needs it): the file keeps
// its owner and group, so that neither the group nor the owner lose it.
struct OwnerCase {
    const char* what;
    uid_t owner;
    gid_t group;
    uid_t saver;
    std::vector<gid_t> saverGroups;  // the first is the saver's own
};

constexpr gid_t kShared = 1235;
constexpr uid_t kMember = 1236;

// 0 when `saver` wrote the file, in a process of its own.
int SaveAs(const OwnerCase& row, const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t own = row.saverGroups.empty() ? 0 : row.saverGroups.front();
        // Again the groups come before the user. All of saverGroups are passed on, so that a saver
        // keeps kShared beside its own group.
        const bool became = ::setgroups(row.saverGroups.size(), row.saverGroups.data()) == 0 &&
                            ::setresgid(own, own, own) == 0 && ::setresuid(row.saver, row.saver, row.saver) == 0;
        crumbix::WholeFile file(path);
        // `became` stands first so that nothing is written as root when the change of user has
        // failed.
        const bool written = became && file.open() && file.write(kContent.data(), kContent.size()) && file.commit();
        ::_exit(!became ? 1 : written ? 0 : 2);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // 1 means the change of user failed, 2 that the write did, and -1 that the child did not exit
    // normally. A failed waitpid also gives -1, as `status` keeps its first value, which is no
    // normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WholeFile, KeepsTheEarlierOwnerAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "files of other users need root";
    }
    const OwnerCase rows[] = {
        {"the user's file of a shared group, saved by the user", kUser, kShared, kUser, {kUser, kShared}},
        {"a member's file, saved by another member", kMember, kShared, kUser, {kUser, kShared}},
        {"the user's file, saved by root", kUser, kUser, 0, {0}},
    };
    for (const OwnerCase& row : rows) {
        SCOPED_TRACE(row.what);
        char name[] = "/tmp/whole-file-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        const std::string folder = name;
        const std::string path = folder + "/lumeyard.ini";
        // Group kShared and mode 0770 let a member who owns neither the folder nor the file work
        // in it, as kUser does in the second row.
        ASSERT_EQ(::chown(name, row.owner, kShared), 0);
        ASSERT_EQ(::chmod(name, 0770), 0);
        ASSERT_TRUE(Put(path, kEarlier, 0660));
        ASSERT_EQ(::chown(path.c_str(), row.owner, row.group), 0);

        EXPECT_EQ(SaveAs(row, path), 0);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // An ordinary user cannot give a file away, so in the second row a new file put in place
        // of the old one would belong to kUser and fail here.
        EXPECT_EQ(status.st_uid, row.owner);
        EXPECT_EQ(status.st_gid, row.group);
        // The mask drops the file type and keeps the permission bits with set-id and sticky, so a
        // bit gained in the save is noticed too.
        EXPECT_EQ(status.st_mode & 07777, 0660u);
        EXPECT_EQ(Read(path), kContent);
        EXPECT_EQ(Snapshot(folder).size(), 1u) << "left beside the file";
        fs::remove_all(folder);
    }
}

// A new file written through create(), `midway` run between the write and the commit; the
// failure's text, empty when written.
std::string CreateInTwo(const std::string& path, const std::function<void()>& midway)
{
    crumbix::WholeFile file(path);
    // create() is used in place of open() because a name that is already taken must make the write
    // fail, not replace what is there.
    if (file.create() && file.write(kContent.data(), kContent.size())) {
        // All content is written by now but not committed, so what `midway` makes takes the name
        // just before the writer asks for it.
        midway();
        if (file.commit()) {
            return {};
        }
    }
    return file.reason();
}

// `work` in a process of its own without /proc, where no file without a name can be given
// one: the writer falls back on a hidden name beside the target. Empty `skip` unless root.
std::string WithoutProc(const std::function<std::string()>& work, std::string* skip)
{
    if (geteuid() != 0) {
        *skip = "unmounting /proc for one process needs root";
        return {};
    }
    int channel[2];
    EXPECT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The order matters: the child first gets a mount namespace of its own, then cuts its
        // mounts off from the others, and only then unmounts /proc. Otherwise the rest of the
        // system could lose it as well.
        const bool alone = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           ::umount2("/proc", MNT_DETACH) == 0;
        // The leading = says that `work` has run. Its empty text for success arrives as "=" and
        // "File exists" as "=File exists", so neither is taken for a reason to skip.
        const std::string outcome = alone ? "=" + work() : Skip("cannot unmount /proc here");
        const ssize_t sent = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(sent == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    const std::string outcome = Drain(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (outcome.empty() || outcome[0] != '=') {
        *skip = outcome;
        return {};
    }
    return outcome.substr(1);
}

TEST(WholeFile, ANewFileNeverTakesTheNameOfAnotherMadeMeanwhile)
{
    struct Case {
        const char* what;
        // Made at the name before the writer starts, or while it writes.
        std::function<void(const std::string& path)> before, meanwhile;
        const char* failure;
    };
    const auto file = [](const std::string& path) { Put(path, kEarlier); };
    // The name is taken although nothing can be opened through it; a check that follows the link
    // would call it free.
    const auto dangling = [](const std::string& path) { fs::create_symlink("nowhere", path); };
    const auto nothing = [](const std::string&) {};
    const Case rows[] = {
        {"a free name", nothing, nothing, ""},
        {"a file made meanwhile", nothing, file, "File exists"},
        {"a dangling link made meanwhile", nothing, dangling, "File exists"},
        {"a dangling link there before", dangling, nothing, "File exists"},
    };
    for (const bool beside : {false, true}) {
        for (const Case& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (beside ? ", under a hidden name first" : ", unnamed first"));
            char name[] = "/tmp/whole-file-XXXXXX";
            ASSERT_NE(::mkdtemp(name), nullptr);
            const std::string folder = name;
            const std::string path = folder + "/shot_0.png";
            row.before(path);
            // With `beside`, both the write and row.meanwhile run in the child. The parent sees
            // what they did only through the folder, which both share.
            const auto write = [&] { return CreateInTwo(path, [&] { row.meanwhile(path); }); };
            std::string skip;
            const std::string failure = beside ? WithoutProc(write, &skip) : write();
            if (!skip.empty()) {
                std::cout << "[  SKIPPED ] " << row.what << ": " << skip << std::endl;
                fs::remove_all(folder);
                continue;
            }
            EXPECT_EQ(failure, row.failure);
            if (*row.failure == '\0') {
                EXPECT_EQ(Read(path), kContent);
                EXPECT_EQ(Snapshot(folder).size(), 1u) << "nothing is left beside it";
            } else {
                // What holds the name is kept, and nothing is left beside it.
                char twin[] = "/tmp/whole-file-XXXXXX";
                ASSERT_NE(::mkdtemp(twin), nullptr);
                // The twin folder gets the same files without any writer, so equal snapshots show
                // that the writer changed nothing and left nothing.
                row.before(std::string(twin) + "/shot_0.png");
                row.meanwhile(std::string(twin) + "/shot_0.png");
                EXPECT_EQ(Snapshot(folder), Snapshot(twin));
                fs::remove_all(twin);
            }
            fs::remove_all(folder);
        }
    }
}

// Far more than a pipe holds: the writer meets the reader's end, whatever it does.
TEST(WholeFile, APipeWhoseReaderLeavesOrStopsReadingFailsTheWriteWithItsReasonInBoundedTime)
{
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. This
    // object stays for the whole test so that the write can fail with a reason instead.
    const testsupport::BrokenPipeIgnored asTheProgramDoes;
    // 1048576 bytes are sixteen times the 65536 a Linux pipe holds by default.
    const std::string content(1 << 20, 'x');
    for (const testsupport::PipeCase& row : testsupport::kPipeCases) {
        SCOPED_TRACE(row.what);
        char name[] = "/tmp/whole-file-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        const std::string path = std::string(name) + "/pipe";
        {
            // Declared before the WholeFile and so destroyed after it; the block ends both before
            // the folder is removed.
            const testsupport::PipeReader reader(path, row.kind);
            ASSERT_TRUE(reader.made());
            crumbix::WholeFile file(path);
            ASSERT_TRUE(file.open()) << file.reason();
            // Either step may be the one to report the failure, so the two are checked together.
            EXPECT_FALSE(file.write(content.data(), content.size()) && file.commit());
            EXPECT_NE(file.reason().find(row.failure), std::string::npos) << file.reason();
            EXPECT_FALSE(reader.letGo()) << "the write waited for good";
        }
        fs::remove_all(name);
    }
}

}  // namespace
