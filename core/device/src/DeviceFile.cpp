/*
 * Reads, writes, deletes and sizes one file held by a camera, by driving the node map's file
 * features: choose file and operation, execute, then check status and result. Transfers run in
 * chunks of at most the length found in FileAccessLength. Each step takes the node map's lock and
 * makes its selections afresh, so between steps other threads may use the map. The host-path
 * overloads wrap the stream overloads around a file on the host. A transfer that throws leaves the
 * camera file to be closed by the next transfer or the destructor.
 */
#include "liblumeyard/DeviceFile.h"

#include <QIODevice>
#include <QString>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "crumbix/ReadFile.h"
#include "crumbix/SafeFile.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"

namespace kestrel_common {

using kestrel::core::nodes::CommandNode;
using kestrel::core::nodes::EnumerationEntryNode;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::IntegerNode;
using kestrel::core::nodes::RegisterNode;

namespace {

constexpr uint64_t kCommandWaitMs = 500;
constexpr int32_t kNoCache = 0;

// Throws for a selector without a current entry, so callers never get an empty name in place of a
// missing one.
std::string currentSymbolicValue(const EnumerationNode& node)
{
    const auto entry = node.CurrentEntry(kNoCache);
    if (!entry) {
        throw kestrel::core::InvalidArgumentException("The given entry is a nullptr!");
    }
    return entry->SymbolicValue();
}

// The features one chunked transfer uses.
struct TransferNodes {
    explicit TransferNodes(kestrel::core::NodeMap& nodeMap)
        : length(nodeMap.LookupNode<IntegerNode>("FileAccessLength")),
          buffer(nodeMap.LookupNode<RegisterNode>("FileAccessBuffer")),
          offset(nodeMap.LookupNode<IntegerNode>("FileAccessOffset")),
          status(nodeMap.LookupNode<EnumerationNode>("FileOperationStatus")),
          result(nodeMap.LookupNode<IntegerNode>("FileOperationResult"))
    {
    }

    bool succeeded(int64_t expected) const
    {
        // Both must hold: a camera that reports "Success" but moved 300 of 500 bytes has still
        // failed the chunk.
        return currentSymbolicValue(*status) == "Success" && result->Value(kNoCache) == expected;
    }

    std::shared_ptr<IntegerNode> length;
    std::shared_ptr<RegisterNode> buffer;
    std::shared_ptr<IntegerNode> offset;
    std::shared_ptr<EnumerationNode> status;
    std::shared_ptr<IntegerNode> result;
};

using Step = std::function<kestrel::core::NodeMapLock()>;

// Puts "FileAccessLength" back as the camera held it, so that a short last chunk does not
// shrink every later transfer.
class AccessLength {
public:
    AccessLength(std::shared_ptr<IntegerNode> node, Step select) : node_(std::move(node)), select_(std::move(select))
    {
        // The length belongs to the chosen file and operation, so the transfer's own selection is
        // made before it is read, and again before it is restored.
        const auto lock = select_();
        original_ = node_->Value(kNoCache);
    }
    ~AccessLength()
    {
        // When each chunk had the original length, nothing was written and the camera is left
        // alone.
        if (!changed_) {
            return;
        }
        try {
            const auto lock = select_();
            node_->SetValue(original_);
        } catch (const std::exception&) {
            // The transfer's own outcome matters more than the restore.
        }
    }
    AccessLength(const AccessLength&) = delete;
    AccessLength& operator=(const AccessLength&) = delete;

    int64_t original() const { return original_; }
    // Called with the lock held and the file chosen; writes only a length that differs.
    void set(int64_t value)
    {
        // With a camera length of 1000 and 2500 bytes to move, the first two chunks write nothing;
        // the third writes 500, and the destructor puts 1000 back. Once a length has been written,
        // even the original value must be written again, because the node no longer holds it.
        if (value == original_ && !changed_) {
            return;
        }
        changed_ = true;
        node_->SetValue(value);
    }

private:
    std::shared_ptr<IntegerNode> node_;
    Step select_;
    int64_t original_ = 0;
    bool changed_ = false;
};

// Gives no verdict on the operation itself; callers that need one read "FileOperationStatus"
// afterwards, still under the same lock.
void execute(CommandNode& command)
{
    command.Execute();
    command.WaitUntilDone(kCommandWaitMs);
}

// One chunk's whole exchange under one hold of the lock, its file and offset chosen again.
std::vector<uint8_t> readChunk(const TransferNodes& nodes, AccessLength& length, const Step& select,
                               CommandNode& command, int64_t offset, int64_t chunk)
{
    const auto lock = select();
    length.set(chunk);
    nodes.offset->SetValue(offset);
    execute(command);
    if (!nodes.succeeded(chunk)) {
        throw std::runtime_error("Read operation failure.");
    }
    // Fetched before the lock goes, since another thread's file operation could refill the buffer.
    return nodes.buffer->Read(static_cast<size_t>(chunk), kNoCache);
}

// `unconfirmed` holds the chunk's length from the moment the camera may act on it until it
// answers: a failure in between leaves the camera file with or without it.
void writeChunk(const TransferNodes& nodes, AccessLength& length, const Step& select, CommandNode& command,
                int64_t offset, const std::vector<uint8_t>& bytes, int64_t* unconfirmed)
{
    const auto chunk = static_cast<int64_t>(bytes.size());
    const auto lock = select();
    length.set(chunk);
    nodes.offset->SetValue(offset);
    // Length, offset and data must all be in place before the command runs, because the command
    // acts on what these nodes hold at that moment.
    nodes.buffer->Write(bytes);
    *unconfirmed = chunk;
    execute(command);
    const bool succeeded = nodes.succeeded(chunk);
    *unconfirmed = 0;
    if (!succeeded) {
        throw std::runtime_error("Write operation failure.");
    }
}

void stopIfCancelled(const std::atomic<bool>* cancel)
{
    // A null flag means that the transfer cannot be cancelled. The flag is looked at between
    // chunks, so a running chunk is finished first.
    if (cancel != nullptr && cancel->load()) {
        throw TransferCancelled();
    }
}

void report(const DeviceFile::ProgressCallback& progress, int64_t done, int64_t total)
{
    // Reports percent: 1000 of 2500 bytes gives 40. Both transfers refuse an empty file before
    // they get here, so the total is not zero.
    if (progress) {
        progress(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
    }
}

// Lets the stream transfer write into a host file.
class DeviceStreamBuffer : public std::streambuf {
public:
    explicit DeviceStreamBuffer(QIODevice& device) : device_(device) {}

protected:
    // The buffer has no put area, so each single character written to the stream arrives here and
    // goes straight to the host file. An eof argument carries no character and counts as success.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return device_.write(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        const qint64 written = device_.write(data, count);
        // A count below the one asked for makes the ostream set its bad bit, which is how Read
        // notices a host file that takes no more. An error of -1 is therefore turned into 0
        // characters written.
        return written < 0 ? 0 : written;
    }

private:
    QIODevice& device_;
};

}  // namespace

DeviceFile::DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap, const std::string& fileName,
                       std::shared_ptr<const void> owner)
    : owner_(std::move(owner))
{
    // Stays outside the try block, because CloseNoThrow needs the nodes that Construct looks up.
    Construct(std::move(nodeMap));
    try {
        const auto lock = nodeMap_->Lock();
        fileSelector_->SetCurrentEntry(fileName);
        // All three constructors keep the symbolic name read back from the selector, whatever they
        // were given, so that SelectFile can choose the file by name from then on.
        fileName_ = currentSymbolicValue(*fileSelector_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the close is
        // tried here.
        CloseNoThrow();
        throw;
    }
}

DeviceFile::DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap,
                       const std::shared_ptr<EnumerationEntryNode>& entry, std::shared_ptr<const void> owner)
    : owner_(std::move(owner))
{
    Construct(std::move(nodeMap));
    try {
        if (!entry) {
            throw kestrel::core::InvalidArgumentException("The given entry is a nullptr!");
        }
        const auto lock = nodeMap_->Lock();
        fileSelector_->SetCurrentEntry(entry);
        fileName_ = currentSymbolicValue(*fileSelector_);
    } catch (...) {
        CloseNoThrow();
        throw;
    }
}

DeviceFile::DeviceFile(std::shared_ptr<kestrel::core::NodeMap> nodeMap, int64_t entryValue,
                       std::shared_ptr<const void> owner)
    : owner_(std::move(owner))
{
    Construct(std::move(nodeMap));
    try {
        const auto lock = nodeMap_->Lock();
        fileSelector_->SetCurrentEntry(entryValue);
        fileName_ = currentSymbolicValue(*fileSelector_);
    } catch (...) {
        CloseNoThrow();
        throw;
    }
}

DeviceFile::~DeviceFile()
{
    // Also closes a file that a failed or cancelled transfer left open.
    CloseNoThrow();
}

void DeviceFile::Construct(std::shared_ptr<kestrel::core::NodeMap> nodeMap)
{
    if (!nodeMap) {
        throw std::runtime_error("nodemap == nullptr");
    }
    nodeMap_ = std::move(nodeMap);
    fileSelector_ = nodeMap_->LookupNode<EnumerationNode>("FileSelector");
    fileOperationSelector_ = nodeMap_->LookupNode<EnumerationNode>("FileOperationSelector");
    fileOperationExecute_ = nodeMap_->LookupNode<CommandNode>("FileOperationExecute");
    fileOpenMode_ = nodeMap_->LookupNode<EnumerationNode>("FileOpenMode");
    // Close begins by selecting fileName_, so it needs a valid entry even when the constructor's
    // own selection fails.
    fileName_ = currentSymbolicValue(*fileSelector_);
}

// Every step chooses its file again and holds the node map's lock until it is done: other
// threads (the properties cache walks every selector) move "FileSelector" between steps.
kestrel::core::NodeMapLock DeviceFile::SelectFile()
{
    // The lock lasts as long as the returned object: callers must keep it in a variable until
    // their step is done.
    auto lock = nodeMap_->Lock();
    fileSelector_->SetCurrentEntry(fileName_);
    return lock;
}

kestrel::core::NodeMapLock DeviceFile::SelectOperation(const char* operation)
{
    auto lock = SelectFile();
    fileOperationSelector_->SetCurrentEntry(std::string(operation));
    return lock;
}

void DeviceFile::Open(const char* mode)
{
    const auto lock = SelectOperation("Open");
    fileOpenMode_->SetCurrentEntry(std::string(mode));
    execute(*fileOperationExecute_);
}

void DeviceFile::RunOperation(const char* operation)
{
    // Takes no lock and chooses no file; the caller must hold the lock from SelectFile across this
    // call.
    fileOperationSelector_->SetCurrentEntry(std::string(operation));
    execute(*fileOperationExecute_);
}

void DeviceFile::CloseNoThrow() noexcept
{
    try {
        Close();
    } catch (...) {
        // Closing a file that is not open, or of a camera that is gone, does no harm.
    }
}

void DeviceFile::Close()
{
    // Stands outside the try block: a failure to select the file reaches the caller, while a
    // refused close does not.
    const auto lock = SelectFile();
    try {
        RunOperation("Close");
    } catch (const kestrel::core::Exception&) {
        // A file that was not open refuses to close.
    }
}

void DeviceFile::Delete()
{
    const auto lock = SelectFile();
    RunOperation("Delete");
    const auto status = nodeMap_->LookupNode<EnumerationNode>("FileOperationStatus");
    if (currentSymbolicValue(*status) != "Success") {
        throw std::runtime_error("Delete operation failure.");
    }
}

int64_t DeviceFile::Size()
{
    const auto lock = SelectFile();
    return nodeMap_->LookupNode<IntegerNode>("FileSize")->Value(kNoCache);
}

int64_t DeviceFile::MaxSize()
{
    const auto lock = SelectFile();
    // The upper limit of the size feature serves as the file's capacity, which Write checks before
    // it opens anything.
    return nodeMap_->LookupNode<IntegerNode>("FileSize")->Maximum();
}

void DeviceFile::Read(std::ostream& output, const ProgressCallback& progress, const std::atomic<bool>* cancel)
{
    // An earlier transfer that threw may have left the file open, so each transfer starts from a
    // closed one.
    Close();
    Open("Read");

    const int64_t size = Size();
    if (size == 0) {
        throw std::runtime_error("No data to read.");
    }
    const TransferNodes nodes(*nodeMap_);
    const Step select = [this] { return SelectOperation("Read"); };
    AccessLength length(nodes.length, select);
    int64_t chunk = length.original();
    if (chunk <= 0) {
        throw std::runtime_error("Read operation failure.");
    }
    try {
        for (int64_t done = 0; done < size; done += chunk) {
            stopIfCancelled(cancel);
            // Only the last chunk can shrink: 2500 bytes at a length of 1000 go as 1000, 1000 and
            // 500. The loop then adds the shortened chunk, so done ends exactly at size.
            chunk = std::min(chunk, size - done);
            const auto bytes = readChunk(nodes, length, select, *fileOperationExecute_, done, chunk);
            output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!output) {
                throw std::runtime_error("Read operation failure.");
            }
            report(progress, done + chunk, size);
        }
    } catch (const TransferCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // The register that failed says nothing to the user; a camera that is gone does.
        if (!Answers()) {
            // Told apart by asking the camera for the file size once more: no answer means that
            // the camera is lost, and the first error's text is kept.
            throw TransferLost(error.what());
        }
        throw;
    }
    // The length is restored after this close, when the AccessLength object goes out of scope.
    Close();
}

void DeviceFile::Read(const std::string& hostPath, const ProgressCallback& progress, const std::atomic<bool>* cancel)
{
    // Checked before the host file is opened, so an empty camera file does not touch the target.
    if (Size() == 0) {
        throw std::runtime_error("No data to read.");
    }
    // Written beside the target and put in its place only once complete.
    crumbix::SafeFile file(QString::fromStdString(hostPath));
    if (!file.open()) {
        throw std::runtime_error("Couldn't open file: " + hostPath);
    }
    // Reads the error text when it is called, so it must be called only after the host file has
    // failed.
    const auto hostFailure = [&] {
        return std::runtime_error("Couldn't write file: " + hostPath + ": " + file.errorString().toStdString());
    };
    DeviceStreamBuffer buffer(file.device());
    std::ostream output(&buffer);
    try {
        Read(output, progress, cancel);
    } catch (const TransferCancelled&) {
        throw;
    } catch (const std::exception&) {
        // A host file that takes no more bytes ends the transfer like a failed read; say which it was.
        if (file.failed()) {
            throw hostFailure();
        }
        throw;
    }
    if (!file.commit()) {
        throw hostFailure();
    }
}

void DeviceFile::Write(std::istream& input, const ProgressCallback& progress, const std::atomic<bool>* cancel)
{
    Close();
    input.seekg(0, std::ios::end);
    // A stream that cannot seek yields -1 here and is refused below as having no data.
    const std::streamoff total = input.tellg();
    input.seekg(0, std::ios::beg);
    if (total <= 0) {
        throw std::runtime_error("No data to write.");
    }
    const int64_t maximum = MaxSize();
    if (static_cast<uint64_t>(maximum) < static_cast<uint64_t>(total)) {
        throw std::runtime_error("File size (" + std::to_string(total) + " byte) is larger than device memory (" +
                                 std::to_string(maximum) + " byte).");
    }
    // Opening for writing empties the camera file.
    stopIfCancelled(cancel);
    Open("Write");

    const TransferNodes nodes(*nodeMap_);
    const Step select = [this] { return SelectOperation("Write"); };
    AccessLength length(nodes.length, select);
    int64_t chunk = length.original();
    if (chunk <= 0) {
        throw std::runtime_error("Write operation failure.");
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    int64_t done = 0;
    int64_t unconfirmed = 0;
    try {
        for (; done < maximum && done < total; done += chunk) {
            stopIfCancelled(cancel);
            input.read(reinterpret_cast<char*>(buffer.data()), chunk);
            const int64_t got = input.gcount();
            if (got <= 0) {
                // The stream ended before its reported length.
                throw std::runtime_error("Write operation failure.");
            }
            // The final read usually comes up short. writeChunk takes its length from the buffer's
            // size, so the buffer must shrink along with chunk, or stale bytes of the previous
            // chunk would be sent too.
            if (got < chunk) {
                chunk = got;
                buffer.resize(static_cast<size_t>(chunk));
            }
            writeChunk(nodes, length, select, *fileOperationExecute_, done, buffer, &unconfirmed);
            report(progress, done + chunk, total);
        }
    } catch (const TransferCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Here done counts confirmed bytes only. With 2500 bytes in chunks of 1000, an exception
        // while the third command runs reports 2000 done and 500 unconfirmed; a chunk the camera
        // answered as failed reports 0 unconfirmed.
        throw TransferIncomplete(error.what(), done, total, !Answers(), unconfirmed);
    }
    Close();
}

bool DeviceFile::Answers() noexcept
{
    // Any failure counts as no answer, and nothing escapes, so the catch blocks of Read and Write
    // can call this while they handle another error.
    try {
        const auto lock = SelectFile();
        nodeMap_->LookupNode<IntegerNode>("FileSize")->Value(kNoCache);
        return true;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<crumbix::ReadFile> OpenUploadSource(const std::string& hostPath)
{
    auto source = std::make_unique<crumbix::ReadFile>(hostPath);
    if (!source->open()) {
        throw std::runtime_error("Couldn't open file: " + hostPath + ": " + source->reason());
    }
    return source;
}

void DeviceFile::Write(const std::string& hostPath, const ProgressCallback& progress, const std::atomic<bool>* cancel)
{
    // The source owns the stream, so it must live until Write returns. A host file that cannot be
    // opened throws here, before the camera is touched.
    const auto source = OpenUploadSource(hostPath);
    Write(source->stream(), progress, cancel);
}

}  // namespace kestrel_common
