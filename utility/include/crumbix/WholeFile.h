#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace crumbix {

// A file written whole or not at all, by the same rules in every layer, the toolkit's included.
// The content goes beside the file the path names at the end of its links (which stay), under a
// name no other file has and with the old file's mode, and replaces that file only once all of it
// is on the disk: a failure leaves the earlier file as it was. An existing pipe or device is
// written as it is; a folder that takes no new file has its writable file rewritten in place.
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
    // Takes all of `data` or fails with the system's reason; after a failure every write fails.
    bool write(const char* data, size_t size);
    bool seek(off_t position);
    off_t size() const { return end_; }
    // Puts the content in place. False, with reason(), when anything failed: the target is then
    // as it was, but for a file rewritten in place.
    bool commit();
    // Drops what was written; the target stays as it was.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    // The errno of the first failure, 0 while none.
    int error() const { return error_; }
    // The system's text for error(); empty while none.
    std::string reason() const;

private:
    enum class Way { Beside, Direct, InPlace };
    bool fail(int error);
    bool openBeside(bool exists, mode_t mode);
    bool finish();

    std::string path_;
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    Way way_ = Way::Beside;
    off_t position_ = 0;
    off_t end_ = 0;
    int error_ = 0;
};

}  // namespace crumbix
