#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "DeviceFileFixture.h"

namespace lumeyard_device_test {
namespace {

using kestrel::core::nodes::EnumerationNode;

// Walks "FileSelector" the way the camera's properties cache does: under the node map's lock,
// every entry in turn, then back to the entry its cache held, which is the one it saw first:
// a transfer that chose its file once would find the selector moved between its chunks.
class SelectorWalker {
public:
    explicit SelectorWalker(std::shared_ptr<kestrel::core::NodeMap> nodeMap)
        : nodeMap_(std::move(nodeMap)), thread_([this] { run(); })
    {
    }
    ~SelectorWalker()
    {
        stop_ = true;
        thread_.join();
    }
    SelectorWalker(const SelectorWalker&) = delete;
    SelectorWalker& operator=(const SelectorWalker&) = delete;

    int walks() const { return walks_; }

private:
    void run()
    {
        const auto selector = nodeMap_->LookupNode<EnumerationNode>("FileSelector");
        const auto remembered = selector->CurrentEntry();
        while (!stop_) {
            {
                const auto lock = nodeMap_->Lock();
                for (const auto& entry : selector->Entries()) {
                    selector->SetCurrentEntry(entry->Value());
                }
                if (remembered) {
                    selector->SetCurrentEntry(remembered->Value());
                }
            }
            ++walks_;
            std::this_thread::yield();
        }
    }

    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
    std::atomic<bool> stop_{false};
    std::atomic<int> walks_{0};
    std::thread thread_;
};

class DeviceFileWalkTest : public DeviceFileFixture {
protected:
    void SetUp() override
    {
        DeviceFileFixture::SetUp();
        // Many short chunks, so that walks fall between them.
        ASSERT_EQ(Sim<PSimCtl_SetFileAccessLength>("SimCtl_SetFileAccessLength", kMono, 16u, 1024u), 0);
    }
};

TEST_F(DeviceFileWalkTest, EveryChunkGoesToItsFileWhileAnotherThreadWalksTheFileSelector)
{
    const std::string other = Bytes(200, 'A');
    Put(other, "UserData");
    nodeMap_->LookupNode<EnumerationNode>("FileSelector")->SetCurrentEntry(std::string("UserData"));

    const std::string content = Bytes(1500);
    std::string back;
    {
        SelectorWalker walker(nodeMap_);
        while (walker.walks() == 0) {
            std::this_thread::yield();
        }
        Put(content);
        back = Get();
        EXPECT_GT(walker.walks(), 1);
    }
    EXPECT_EQ(back, content);
    EXPECT_EQ(Get(), content);
    EXPECT_EQ(Get("UserData"), other);
}

}  // namespace
}  // namespace lumeyard_device_test
