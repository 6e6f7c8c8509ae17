#pragma once

#include <sys/types.h>

#include <istream>
#include <memory>
#include <string>

namespace crumbix {

// A file the user named, opened for reading by the same rules in every layer. The open never
// waits: a pipe without a writer or a device is opened without blocking and refused, as is a
// folder; links are followed. Only a regular file is read, from a descriptor in blocking mode.
class ReadFile {
public:
    explicit ReadFile(std::string path);
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // False, with reason(), unless the path names a regular file that could be opened.
    bool open();
    bool isOpen() const { return fd_ >= 0; }
    // The file's size when it was opened.
    off_t size() const { return size_; }
    // The content, from where the file stands. A failing read ends the stream and sets error().
    std::istream& stream();
    // Hands the descriptor over, for a device that takes it; -1 when none is open.
    int release();

    // The errno of the first failure, 0 while none; EINVAL for a file that is not regular,
    // EISDIR for a folder.
    int error() const { return error_; }
    // The system's text for error(), or what the file is when it is not a regular one.
    std::string reason() const;

private:
    class Buffer;
    bool fail(int error);

    std::string path_;
    int fd_ = -1;
    off_t size_ = 0;
    int error_ = 0;
    std::string kind_;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

}  // namespace crumbix
