// One file of the camera's file system, read, written, deleted and measured through the
// file access features of the camera's remote-device node map.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kestrel::core {
class NodeMap;
class NodeMapLock;
namespace nodes {
class CommandNode;
class EnumerationEntryNode;
class EnumerationNode;
}  // namespace nodes
}  // namespace kestrel::core

namespace crumbix {
class ReadFile;
}  // namespace crumbix

namespace kestrel_common {

// A transfer asked to stop ends with this between two chunks; the camera file is closed,
// a host file being downloaded into is left as it was.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("Transfer cancelled.") {}
};

// A write that failed after the camera file was opened for writing, which emptied it: the file
// holds the first `written` of `total` bytes, the chunks the camera acknowledged, and perhaps
// the `unconfirmed` bytes after them: a chunk handed to the camera that gave no answer for it.
// `cameraLost` when the camera answered nothing after the failure. The message is the failure's own.
class TransferIncomplete : public std::runtime_error {
public:
    TransferIncomplete(const std::string& cause, int64_t written, int64_t total, bool cameraLost,
                       int64_t unconfirmed = 0)
        : std::runtime_error(cause),
          written_(written),
          total_(total),
          cameraLost_(cameraLost),
          unconfirmed_(unconfirmed)
    {
    }
    int64_t written() const { return written_; }
    int64_t total() const { return total_; }
    bool cameraLost() const { return cameraLost_; }
    int64_t unconfirmed() const { return unconfirmed_; }

private:
    int64_t written_;
    int64_t total_;
    bool cameraLost_;
    int64_t unconfirmed_;
};

// A read that failed on a camera which answered nothing afterwards; a host file being
// downloaded into is left as it was. The message is the failure's own.
class TransferLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host file an upload reads: only a regular file, opened without waiting. Throws
// std::runtime_error "Couldn't open file: <path>: <reason>" otherwise.
std::unique_ptr<crumbix::ReadFile> OpenUploadSource(const std::string& hostPath);

// Callers run one file operation per camera at a time; each step holds the node map's lock
// and chooses the file again, since other users of the map move its selectors between steps.
// `owner` (for example the device the node map belongs to) is held until the object is gone,
// so that closing the camera cannot take the node map away from a running transfer.
class DeviceFile {
public:
    // Percent of the file transferred, after each chunk.
    using ProgressCallback = std::function<void(float)>;

    DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap, const std::string& fileName,
               std::shared_ptr<const void> owner = {});
    DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap,
               const std::shared_ptr<kestrel::core::nodes::EnumerationEntryNode>& entry,
               std::shared_ptr<const void> owner = {});
    DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap, int64_t entryValue,
               std::shared_ptr<const void> owner = {});
    // Closes the file on the camera; never throws.
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    void Close();
    // Throws std::runtime_error "Delete operation failure." when the camera refuses.
    void Delete();
    int64_t Size();
    // How large the file may become in the camera's memory.
    int64_t MaxSize();

    // `cancel`, when given, may be set from any thread; the transfer looks at it before
    // each chunk and throws TransferCancelled once it is set.
    void Read(std::ostream& output, const ProgressCallback& progress, const std::atomic<bool>* cancel = nullptr);
    // The host file is replaced only by a complete transfer; a failure or a cancellation
    // leaves an existing file as it was and creates none. A camera lost on the way throws
    // TransferLost.
    void Read(const std::string& hostPath, const ProgressCallback& progress, const std::atomic<bool>* cancel = nullptr);
    // A cancelled write leaves the camera file holding the chunks written so far; a failed
    // one throws TransferIncomplete.
    void Write(std::istream& input, const ProgressCallback& progress, const std::atomic<bool>* cancel = nullptr);
    void Write(const std::string& hostPath, const ProgressCallback& progress,
               const std::atomic<bool>* cancel = nullptr);

private:
    void Construct(std::shared_ptr<kestrel::core::NodeMap> nodeMap);
    kestrel::core::NodeMapLock SelectFile();
    kestrel::core::NodeMapLock SelectOperation(const char* operation);
    void Open(const char* mode);
    void RunOperation(const char* operation);
    void CloseNoThrow() noexcept;
    bool Answers() noexcept;

    std::shared_ptr<const void> owner_;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::string fileName_;
    std::shared_ptr<kestrel::core::nodes::EnumerationNode> fileSelector_;
    std::shared_ptr<kestrel::core::nodes::EnumerationNode> fileOperationSelector_;
    std::shared_ptr<kestrel::core::nodes::CommandNode> fileOperationExecute_;
    std::shared_ptr<kestrel::core::nodes::EnumerationNode> fileOpenMode_;
};

}  // namespace kestrel_common
