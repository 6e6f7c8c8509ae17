/*
 * Runs DeviceFile transfers against the simulated mono camera and compares bytes, progress values,
 * messages and the camera's state afterwards. A test usually stores content with Put(), sets a
 * chunk length or arms a fault through the Sim calls, and then runs the transfer on a DeviceFile
 * of its own. The order matters, since a fault or delay armed earlier would hit Put() itself. Many
 * DeviceFile objects live in a block or a single expression, because the destructor closes the
 * file on the camera and the next step needs it closed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <sstream>
#include <stdexcept>

#include "DeviceFileFixture.h"

namespace lumeyard_device_test {
namespace {

using kestrel::core::nodes::CommandNode;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::IntegerNode;
using kestrel_common::DeviceFile;

class DeviceFileTest : public DeviceFileFixture {
protected:
    std::shared_ptr<IntegerNode> Integer(const char* name) { return nodeMap_->LookupNode<IntegerNode>(name); }
    // A failed ASSERT in this helper returns from the helper and not from the test, which runs on
    // with the failure recorded.
    void SetAccessLength(uint32_t value, uint32_t maximum = 1024)
    {
        ASSERT_EQ(Sim<PSimCtl_SetFileAccessLength>("SimCtl_SetFileAccessLength", kMono, value, maximum), 0);
    }
    // Opens the file behind the transfer's back, as another user of the node map might.
    void OpenOnTheCamera(const char* file, const char* mode)
    {
        // The command acts on what the selectors hold when it runs, so file, operation and mode
        // are set first. The outcome is not checked here; tests that need it read
        // FileOperationStatus.
        nodeMap_->LookupNode<EnumerationNode>("FileSelector")->SetCurrentEntry(std::string(file));
        nodeMap_->LookupNode<EnumerationNode>("FileOperationSelector")->SetCurrentEntry(std::string("Open"));
        nodeMap_->LookupNode<EnumerationNode>("FileOpenMode")->SetCurrentEntry(std::string(mode));
        const auto execute = nodeMap_->LookupNode<CommandNode>("FileOperationExecute");
        execute->Execute();
        execute->WaitUntilDone(500);
    }
};

TEST_F(DeviceFileTest, ChunksFollowTheAccessLengthWithProgressPerChunk)
{
    struct Row {
        size_t size;
        uint32_t length;
        std::vector<float> progress;
    };
    // With 10 bytes in chunks of 4 the transfer moves 4, 4 and 2 bytes and reports 40, 80 and 100
    // percent. The 3000-byte row takes 1024, 1024 and 952 bytes, and 1024 / 3000 * 100 is written
    // as 1024 / 30.
    const std::vector<Row> rows = {
        {10, 4, {40.f, 80.f, 100.f}},
        {8, 4, {50.f, 100.f}},
        {3, 4, {100.f}},
        {1, 1, {100.f}},
        {3000, 1024, {1024.f / 30.f, 2048.f / 30.f, 100.f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        SetAccessLength(row.length);
        const std::string content = Bytes(row.size);
        std::vector<float> written;
        {
            DeviceFile file(nodeMap_, kFile);
            std::istringstream input(content);
            file.Write(input, [&](float percent) { written.push_back(percent); });
            EXPECT_EQ(file.Size(), static_cast<int64_t>(row.size));
        }
        std::vector<float> read;
        std::ostringstream output;
        {
            DeviceFile file(nodeMap_, kFile);
            file.Read(output, [&](float percent) { read.push_back(percent); });
        }
        EXPECT_EQ(output.str(), content);
        // A fatal check, because the loop below indexes the expected progress by the number of
        // values read.
        ASSERT_EQ(read.size(), row.progress.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_FLOAT_EQ(read[i], row.progress[i]);
            EXPECT_FLOAT_EQ(written[i], row.progress[i]);
        }
        // A short last chunk does not shrink the next transfer's chunks.
        EXPECT_EQ(Integer("FileAccessLength")->Value(), row.length);
    }
}

TEST_F(DeviceFileTest, TheFileIsChosenByNameEntryOrValue)
{
    Put("by name");
    const auto selector = nodeMap_->LookupNode<EnumerationNode>("FileSelector");
    std::shared_ptr<kestrel::core::nodes::EnumerationEntryNode> entry;
    for (const auto& candidate : selector->Entries()) {
        if (candidate->SymbolicValue() == kFile) {
            entry = candidate;
        }
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(DeviceFile(nodeMap_, entry).FileName(), kFile);
    EXPECT_EQ(DeviceFile(nodeMap_, entry->Value()).FileName(), kFile);
    EXPECT_EQ(DeviceFile(nodeMap_, std::string(kFile)).Size(), 7);
    // Another user moves the selector: every operation selects its own file again.
    DeviceFile file(nodeMap_, kFile);
    // The selector now points at another file than the one the DeviceFile was built for, so a read
    // that relied on the selector would not return "by name".
    selector->SetCurrentEntry(std::string("UserData"));
    std::ostringstream output;
    file.Read(output, {});
    EXPECT_EQ(output.str(), "by name");

    // The null pointer is typed so that the overload taking an entry is the one tested.
    EXPECT_THROW(DeviceFile(nodeMap_, std::shared_ptr<kestrel::core::nodes::EnumerationEntryNode>()),
                 kestrel::core::InvalidArgumentException);
    EXPECT_THROW(DeviceFile(nodeMap_, std::string("NoSuchFile")), kestrel::core::Exception);
    EXPECT_THROW(DeviceFile(nullptr, kFile), std::runtime_error);
}

TEST_F(DeviceFileTest, NothingToTransferIsRefusedBeforeAnyChunk)
{
    // Writing and then deleting leaves the file empty whatever it held before, which the read rows
    // need.
    Put("x");
    {
        DeviceFile file(nodeMap_, kFile);
        file.Delete();
    }
    const QString target = producerDir_.filePath("empty.bin");
    struct Row {
        const char* what;
        std::function<void(DeviceFile&)> run;
        std::string message;
    };
    // The read rows meet an empty file; the write rows bring an empty source, one byte more than
    // the room of 65536, and a host file that does not exist.
    const std::vector<Row> rows = {
        {"read to a stream",
         [](DeviceFile& file) {
             std::ostringstream output;
             file.Read(output, {});
             EXPECT_TRUE(output.str().empty());
         },
         "No data to read."},
        {"read to a host file", [&](DeviceFile& file) { file.Read(target.toStdString(), {}); }, "No data to read."},
        {"write an empty stream",
         [](DeviceFile& file) {
             std::istringstream input;
             file.Write(input, {});
         },
         "No data to write."},
        {"write more than fits",
         [](DeviceFile& file) {
             std::istringstream input(Bytes(65537));
             file.Write(input, {});
         },
         "File size (65537 byte) is larger than device memory (65536 byte)."},
        {"write a missing host file",
         [&](DeviceFile& file) { file.Write(producerDir_.filePath("none").toStdString(), {}); },
         "Couldn't open file: " + producerDir_.filePath("none").toStdString() + ": No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Counted before the DeviceFile exists, so port writes from its constructor, the failed
        // attempt and Size() all add to it.
        const uint64_t writes = Sim<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCWritePort");
        DeviceFile file(nodeMap_, kFile);
        try {
            row.run(file);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        EXPECT_EQ(file.Size(), 0);
        EXPECT_GT(Sim<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCWritePort"), writes);
    }
    // The refused read to a host file must not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(DeviceFileTest, ABadChunkEndsTheTransferAndTheFileIsClosedAfterwards)
{
    const std::string content = Bytes(10);
    struct Row {
        bool write;
        uint32_t goodChunks;
        int32_t result;  // < 0: the chunk fails; else the bytes it claims
        std::string message;
    };
    // In the rows with a result of 3 or 1 the second chunk does not fail outright but claims fewer
    // than its 4 bytes, which must count as a failure too. With 2 good chunks the fault hits the
    // last chunk, which has 2 bytes.
    const std::vector<Row> rows = {
        {false, 0, -1, "Read operation failure."}, {false, 1, 3, "Read operation failure."},
        {false, 2, -1, "Read operation failure."}, {true, 0, -1, "Write operation failure."},
        {true, 1, 1, "Write operation failure."},  {true, 2, -1, "Write operation failure."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.write ? "write" : "read") + " after " + std::to_string(row.goodChunks));
        SetAccessLength(4);
        Put(content);
        ASSERT_EQ(Sim<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kMono, row.goodChunks, row.result), 0);
        std::vector<float> progress;
        bool cutReported = false;
        {
            DeviceFile file(nodeMap_, kFile);
            try {
                if (row.write) {
                    std::istringstream input(content);
                    try {
                        file.Write(input, [&](float percent) { progress.push_back(percent); });
                    } catch (const kestrel_common::TransferIncomplete& cut) {
                        // The camera answers: the failure is the chunk's, and the file holds the chunks before it.
                        EXPECT_EQ(cut.written(), 4 * row.goodChunks);
                        EXPECT_EQ(cut.total(), 10);
                        EXPECT_FALSE(cut.cameraLost());
                        cutReported = true;
                        // Rethrown so that the outer handler compares the message, as it does for
                        // reads.
                        throw;
                    }
                } else {
                    std::ostringstream output;
                    file.Read(output, [&](float percent) { progress.push_back(percent); });
                    // The bytes of the bad chunk are not passed on: after one good chunk and one
                    // that claims 3 bytes, the output is "abcd".
                    EXPECT_EQ(output.str(), content.substr(0, 4 * row.goodChunks));
                }
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), row.message);
            }
            EXPECT_EQ(progress.size(), row.goodChunks);
            EXPECT_EQ(cutReported, row.write);
            EXPECT_EQ(Integer("FileAccessLength")->Value(), 4);
        }
        // Closed by the destructor: the file opens again at once.
        OpenOnTheCamera(kFile, "Read");
        EXPECT_EQ(nodeMap_->LookupNode<EnumerationNode>("FileOperationStatus")->CurrentEntry()->SymbolicValue(),
                  "Success");
        // A fresh DeviceFile closes the file that OpenOnTheCamera() left open, so that the next
        // row's Put() can open it.
        DeviceFile(nodeMap_, kFile).Close();
    }
}

TEST_F(DeviceFileTest, ACommandThatDoesNotCompleteEndsTheTransfer)
{
    Put("slow");
    // Longer than the 500 ms the transfer waits for each command.
    ASSERT_EQ(Sim<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kMono, "FileOperationExecute", uint32_t{700}), 0);
    DeviceFile file(nodeMap_, kFile);
    std::ostringstream output;
    // At 700 ms the first command the read waits for already exceeds the limit, so no byte reaches
    // the output.
    EXPECT_THROW(file.Read(output, {}), kestrel::core::TimeoutException);
    EXPECT_TRUE(output.str().empty());
}

TEST_F(DeviceFileTest, ARefusedDeleteIsAFailure)
{
    Put("keep me");
    OpenOnTheCamera(kFile, "Read");  // the camera refuses to delete an open file
    try {
        DeviceFile(nodeMap_, kFile).Delete();
        FAIL() << "a refused delete reported as done";
    } catch (const std::runtime_error& e) {
        // Both sides are C strings here, so comparing the contents needs STREQ; the EXPECT_EQ
        // checks on messages elsewhere have a std::string on one side.
        EXPECT_STREQ(e.what(), "Delete operation failure.");
    }
    // Once the file is closed, the same delete succeeds, which shows that the open file was the
    // reason for the refusal.
    DeviceFile(nodeMap_, kFile).Close();
    EXPECT_EQ(Get(), "keep me");
    DeviceFile(nodeMap_, kFile).Delete();
    EXPECT_EQ(DeviceFile(nodeMap_, kFile).Size(), 0);
}

// Reports more bytes than it delivers.
class ShortStream : public std::stringbuf {
public:
    ShortStream() : std::stringbuf("abcdefgh") {}

protected:
    // Makes the stream look longer than it is: a seek to the end reports 100, and so does asking
    // for the position right afterwards, while the buffer holds 8 characters. Other seeks through
    // here clear the flag and move the real position.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override
    {
        if (direction == std::ios_base::end || (direction == std::ios_base::cur && atEnd_)) {
            atEnd_ = true;
            return pos_type(100);
        }
        atEnd_ = false;
        return std::stringbuf::seekoff(offset, direction, mode);
    }

private:
    bool atEnd_ = false;
};

TEST_F(DeviceFileTest, TransfersThatCannotAdvanceFailInsteadOfLoopingForEver)
{
    Put("data");
    struct Row {
        const char* what;
        uint32_t accessLength;
        bool write;
        bool shortStream;
        std::string message;
    };
    // A chunk length of 0 would move nothing per round, so the remaining size would not shrink.
    // The short stream claims 100 bytes but fills two chunks of 4 and then runs dry. Its claimed
    // size is below the file's room, so the size check does not catch it first.
    const std::vector<Row> rows = {
        {"read with a zero chunk length", 0, false, false, "Read operation failure."},
        {"write with a zero chunk length", 0, true, false, "Write operation failure."},
        {"write from a stream that ends early", 4, true, true, "Write operation failure."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetAccessLength(row.accessLength);
        DeviceFile file(nodeMap_, kFile);
        try {
            if (row.write) {
                ShortStream shortStream;
                std::stringbuf data("abcdefgh");
                // The cast gives both branches one pointer type. The buffers are declared before
                // the istream, so they outlive it.
                std::istream input(row.shortStream ? static_cast<std::streambuf*>(&shortStream) : &data);
                file.Write(input, {});
            } else {
                std::ostringstream output;
                file.Read(output, {});
            }
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        EXPECT_EQ(Integer("FileAccessLength")->Value(), row.accessLength);
    }
}

TEST_F(DeviceFileTest, AHostFileIsReplacedOnlyByACompleteTransfer)
{
    SetAccessLength(4);
    Put(Bytes(10, 'A'));
    const QString target = producerDir_.filePath("download.bin");
    {
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old content");
    }
    // The first chunk of 4 bytes passes and the second fails, so the read breaks off with part of
    // the data received.
    ASSERT_EQ(Sim<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kMono, 1u, int32_t{-1}), 0);
    EXPECT_THROW(DeviceFile(nodeMap_, kFile).Read(target.toStdString(), {}), std::runtime_error);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old content");
    // Closed before the next read replaces the file, because Windows may refuse to replace a file
    // that is open.
    old.close();
    // No partial or temporary file may remain next to the target.
    EXPECT_EQ(QDir(producerDir_.path()).entryList(QDir::Files), QStringList{"download.bin"});

    // The armed failure was used up by the first read, so this one is expected to go through.
    DeviceFile(nodeMap_, kFile).Read(target.toStdString(), {});
    QFile fresh(target);
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_EQ(fresh.readAll().toStdString(), Bytes(10, 'A'));

    // And uploads from a host file.
    DeviceFile(nodeMap_, kFile).Delete();
    // The delete above emptied the file, so what Get() returns must come from this upload.
    DeviceFile(nodeMap_, kFile).Write(target.toStdString(), {});
    EXPECT_EQ(Get(), Bytes(10, 'A'));
    EXPECT_THROW(DeviceFile(nodeMap_, kFile).Read(producerDir_.filePath("no/such/dir/x").toStdString(), {}),
                 std::runtime_error);
}

TEST_F(DeviceFileTest, ACancelledTransferStopsBeforeItsNextChunk)
{
    const std::string before = Bytes(10, 'A');
    const std::string sent = Bytes(10, 'a');
    const QString target = producerDir_.filePath("download.bin");
    struct Row {
        const char* what;
        bool write;
        bool intoHostFile;
        size_t cancelAfter;  // chunks done when the cancel comes; 0: before the transfer starts
        std::string received;
        std::string onCamera;
    };
    // With chunks of 4, a read cancelled after 2 chunks has delivered "ABCDEFGH". A write
    // cancelled before it starts leaves the old content, but after 1 chunk the camera holds just
    // "abcd", since the old content is already gone.
    const std::vector<Row> rows = {
        {"read", false, false, 0, "", before},
        {"read", false, false, 2, before.substr(0, 8), before},
        {"read into a host file", false, true, 1, "old content", before},
        {"write", true, false, 0, "", before},
        {"write", true, false, 1, "", sent.substr(0, 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " cancelled after " + std::to_string(row.cancelAfter));
        SetAccessLength(4);
        Put(before);
        {
            QFile existing(target);
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write("old content");
        }
        std::atomic<bool> cancel{row.cancelAfter == 0};
        size_t chunks = 0;
        // Counts the chunk and raises the flag exactly at the row's number. For 0 the flag is
        // already set and no progress is expected.
        const auto progress = [&](float) { cancel = ++chunks == row.cancelAfter; };
        std::ostringstream output;
        {
            DeviceFile file(nodeMap_, kFile);
            std::istringstream input(sent);
            if (row.write) {
                EXPECT_THROW(file.Write(input, progress, &cancel), kestrel_common::TransferCancelled);
            } else if (row.intoHostFile) {
                EXPECT_THROW(file.Read(target.toStdString(), progress, &cancel), kestrel_common::TransferCancelled);
            } else {
                EXPECT_THROW(file.Read(output, progress, &cancel), kestrel_common::TransferCancelled);
            }
            EXPECT_EQ(chunks, row.cancelAfter);
            EXPECT_EQ(Integer("FileAccessLength")->Value(), 4);
        }
        if (row.intoHostFile) {
            QFile host(target);
            ASSERT_TRUE(host.open(QIODevice::ReadOnly));
            EXPECT_EQ(host.readAll().toStdString(), row.received);
            EXPECT_EQ(QDir(producerDir_.path()).entryList(QDir::Files), QStringList{"download.bin"});
        } else {
            EXPECT_EQ(output.str(), row.received);
        }
        // Closed by the destructor: the file opens again at once.
        OpenOnTheCamera(kFile, "Read");
        EXPECT_EQ(nodeMap_->LookupNode<EnumerationNode>("FileOperationStatus")->CurrentEntry()->SymbolicValue(),
                  "Success");
        DeviceFile(nodeMap_, kFile).Close();
        EXPECT_EQ(Get(), row.onCamera);
    }
}

TEST_F(DeviceFileTest, ATransferKeepsItsDeviceOpenWhenTheCameraIsClosed)
{
    SetAccessLength(4);
    Put(Bytes(12));
    const QString key = QString::fromStdString(device_->key());
    std::weak_ptr<liblumeyard::Device> watched = device_;
    std::ostringstream output;
    {
        DeviceFile file(device_->nodeMaps()->remoteDeviceNodeMap()->nodeMap(), kFile, device_);
        // With the fixture's own pointers gone, what keeps the device alive once the manager
        // closes it is the DeviceFile, which got it as its third argument.
        nodeMap_.reset();
        device_.reset();
        // Closed from the progress of the first chunk, as a window closing mid-transfer would.
        file.Read(output, [&](float percent) {
            // Chunks of 4 out of 12 bytes report about 33, 67 and 100 percent, so the close comes
            // once, after the first chunk.
            if (percent < 50.f) {
                Manager().closeDevice(key);
            }
        });
        EXPECT_FALSE(watched.expired());
    }
    // Once the DeviceFile is destroyed, nothing may hold the device any longer.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(output.str(), Bytes(12));
}

}  // namespace
}  // namespace lumeyard_device_test
