#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace crumbix {

// A file written whole or not at all, by the same rules in every layer, the toolkit's included.
// The content goes into a new file in the folder of the file the path names at the end of its
// links (which stay), with the old file's mode, owner, group and extended attributes (its access
// list among them), and replaces that file only once all of it is on the disk. The new file has no name
// until then where the file system allows, so that nothing is left behind wherever the folder
// goes meanwhile; elsewhere it has a hidden name of its own beside the target (".NAME.~wf-" and
// six characters).
// An existing file the caller may not write is refused and kept, as is a socket. An existing
// pipe or device is written as it is. Where the folder takes no new file, or the owner, group or
// attributes cannot be given to one, the file is rewritten in place: the room for each write is reserved
// before it lands, and the earlier bytes, held in memory, are written back on a failure; a file
// whose earlier bytes cannot be read is not touched at all. Only a disk that fails that
// write-back too (one that puts every change in new blocks) leaves part of the new content;
// kept() and reason() then say so.
class WholeFile {
public:
    explicit WholeFile(std::string path);
    // An uncommitted file is discarded.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // False, with reason(), when the file cannot be made; a pipe without a reader is one such
    // failure, not a wait.
    bool open();
    // As open(), for a name nothing may hold yet: the program's own choice, never the user's. A
    // name held by anything, a dangling link included, fails with EEXIST, and so does commit()
    // where one was made there meanwhile, which is kept: the new file never replaces another.
    bool create();
    // Takes all of `data` or fails with the system's reason; after a failure every write fails.
    // A pipe or device that takes nothing for 2 seconds fails it too, as does a pipe whose
    // reader left (EPIPE, where the process ignores SIGPIPE, as the program does).
    bool write(const char* data, size_t size);
    bool seek(off_t position);
    off_t size() const { return end_; }
    // Puts the content in place. False, with reason(), when anything failed: the target is then
    // as it was, unless kept() says otherwise.
    bool commit();
    // Drops what was written; the target stays as it was, unless kept() says otherwise.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    // The errno of the first failure, 0 while none.
    int error() const { return error_; }
    // False only where a file rewritten in place could not be given its earlier bytes back after
    // a failure (a disk that fails even there): it then holds part of the new content.
    bool kept() const { return lostBy_ == 0; }
    // The system's text for error(), and what became of the file where it was not kept; empty
    // while nothing failed.
    std::string reason() const;

private:
    enum class Way { Unnamed, Beside, Direct, InPlace };
    bool fail(int error);
    bool openFolder(const std::string& target);
    bool openDirect();
    bool openNew(bool exists, mode_t mode, uid_t owner, gid_t group);
    int makeNew();
    bool openInPlace(int refused);
    bool reserve(size_t size);
    void putBack();
    bool finish();
    bool finishInPlace();
    bool link();
    bool finishNew();
    bool nameNew();

    std::string path_;
    std::string target_;
    int folder_ = -1;        // the target's folder, wherever it goes meanwhile
    std::string name_;       // the target's name in it
    std::string temporary_;  // the new file's name in it, while it has one
    int fd_ = -1;
    Way way_ = Way::Unnamed;
    off_t position_ = 0;
    off_t end_ = 0;
    int error_ = 0;
    const char* what_ = nullptr;  // a text of the writer's own for error_
    // Rewritten in place: the bytes the file held, and how far the new content went over them.
    std::string earlier_;
    off_t touched_ = 0;
    bool reserved_ = false;
    int lostBy_ = 0;
    // Made by create(): committed only under a name still free.
    bool exclusive_ = false;
};

}  // namespace crumbix
