#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "DeviceWorld.h"
#include "kestrel/core/NodeMap.h"
#include "liblumeyard/DeviceFile.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/NodeMap.h"

namespace lumeyard_device_test {
namespace {

using kestrel::core::nodes::EnumerationNode;
using kestrel_common::DeviceFile;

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

std::string Pattern(size_t count, char first)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    }
    return text;
}

class DeviceFileWalkTest : public DeviceWorld {
protected:
    void SetUp() override
    {
        DeviceWorld::SetUp();
        device_ = Open(kMono);
        ASSERT_NE(device_, nullptr);
        nodeMap_ = device_->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
        // Many short chunks, so that walks fall between them.
        ASSERT_EQ(Sim<PSimCtl_SetFileAccessLength>("SimCtl_SetFileAccessLength", kMono, 16u, 1024u), 0);
    }
    void TearDown() override
    {
        nodeMap_.reset();
        device_.reset();
        DeviceWorld::TearDown();
    }

    void Put(const char* file, const std::string& content)
    {
        DeviceFile deviceFile(nodeMap_, file);
        std::istringstream input(content);
        deviceFile.Write(input, {});
    }
    std::string Get(const char* file)
    {
        DeviceFile deviceFile(nodeMap_, file);
        std::ostringstream output;
        deviceFile.Read(output, {});
        return output.str();
    }

    std::shared_ptr<liblumeyard::Device> device_;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
};

TEST_F(DeviceFileWalkTest, EveryChunkGoesToItsFileWhileAnotherThreadWalksTheFileSelector)
{
    const std::string other = Pattern(200, 'A');
    Put("UserData", other);
    nodeMap_->LookupNode<EnumerationNode>("FileSelector")->SetCurrentEntry(std::string("UserData"));

    const std::string content = Pattern(1500, 'a');
    std::string back;
    {
        SelectorWalker walker(nodeMap_);
        while (walker.walks() == 0) {
            std::this_thread::yield();
        }
        Put("UserFile1", content);
        back = Get("UserFile1");
        EXPECT_GT(walker.walks(), 1);
    }
    EXPECT_EQ(back, content);
    EXPECT_EQ(Get("UserFile1"), content);
    EXPECT_EQ(Get("UserData"), other);
}

}  // namespace
}  // namespace lumeyard_device_test
