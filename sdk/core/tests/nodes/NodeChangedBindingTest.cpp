// Node-changed callbacks through the binding.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BindingTestCamera.h"

namespace kestrel::core::test {
namespace {

using namespace kestrel::core::nodes;
using Callbacks = BindingTestCamera;

class Latch {
public:
    void Hit(const std::shared_ptr<Node>& node)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = node;
        ++hits_;
        cv_.notify_all();
    }
    bool WaitFor(int hits)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return hits_ >= hits; });
    }
    int Hits()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return hits_;
    }
    std::shared_ptr<Node> Last()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Node> last_;
    int hits_ = 0;
};

TEST_F(Callbacks, DeliverTheNodeObjectUntilUnregistered)
{
    const auto payload = map->LookupNode("PayloadSize");
    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    Latch latch;
    Latch marker;
    const auto handle = payload->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { latch.Hit(n); });
    const auto markerHandle = exposure->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) { marker.Hit(n); });
    map->LookupNode<IntegerNode>("Width")->SetValue(512);
    ASSERT_TRUE(latch.WaitFor(1));
    EXPECT_EQ(latch.Last(), payload);

    payload->UnregisterChangedCallback(handle);
    map->LookupNode<IntegerNode>("Width")->SetValue(256);
    exposure->SetValue(900);
    ASSERT_TRUE(marker.WaitFor(1));
    EXPECT_EQ(latch.Hits(), 1);
    exposure->UnregisterChangedCallback(markerHandle);  // before the marker goes out of scope
}

TEST_F(Callbacks, AThrowingCallbackStaysInsideTheTrampoline)
{
    const auto payload = map->LookupNode("PayloadSize");
    Latch latch;
    std::atomic<int> calls{0};
    const auto handle = payload->RegisterChangedCallback([&](const std::shared_ptr<Node>& n) {
        if (calls.fetch_add(1) == 0) {
            throw std::runtime_error("first call fails");
        }
        latch.Hit(n);
    });
    map->LookupNode<IntegerNode>("Width")->SetValue(512);
    for (int i = 0; i < 2500 && calls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(calls.load(), 1);
    map->LookupNode<IntegerNode>("Width")->SetValue(256);
    EXPECT_TRUE(latch.WaitFor(1));
    payload->UnregisterChangedCallback(handle);
}

TEST_F(Callbacks, ARegistrationKeepsItsNodeAlive)
{
    std::weak_ptr<Node> watched;
    KESTREL_CALLBACK_HANDLE handle = 0;
    {
        const auto payload = map->LookupNode("PayloadSize");
        watched = payload;
        handle = payload->RegisterChangedCallback([](const std::shared_ptr<Node>&) {});
    }
    map.reset();
    auto node = watched.lock();
    ASSERT_TRUE(node);
    node->UnregisterChangedCallback(handle);
    node.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace kestrel::core::test
