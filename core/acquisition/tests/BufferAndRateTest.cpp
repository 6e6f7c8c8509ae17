/*
 * Checks two helpers of the acquisition path: the counter that turns tick stamps into a frame
 * rate, and the wrapper that gives a stream buffer back when its holder is done. The counter is
 * fed explicit stamps, so the expected rates are exact and no test has to wait. The wrapper works
 * on buffers of a simulated camera: a test opens the camera, announces a buffer, wraps it and
 * counts the callback's calls. Whichever way the buffer goes back, that count must end at one per
 * wrapper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SimCamera.h"
#include "kestrel/core/Buffer.h"
#include "liblumeyard/FrameRateCounter.h"
#include "liblumeyard/ReQueuingBuffer.h"

namespace acquisition_test {
namespace {

using kestrel_common::FrameRateCounter;
using kestrel_common::ReQueuingBuffer;

constexpr std::int64_t kMs = 1000000;

TEST(FrameRateCounter, RateCoversTheNewestStampsOfItsWindow)
{
    struct Case {
        const char* name;
        std::uint64_t window;
        std::vector<std::int64_t> stamps;
        // Ticks less one, divided by the span from the oldest to the newest stamp in the window:
        // two ticks 20 ms apart give 1 / 0.020 s = 50. A single tick or a zero span gives 0.
        double rate;
    };
    const std::vector<Case> cases = {
        {"one tick", 50, {0}, 0.0},
        {"two ticks 20 ms apart", 50, {0, 20 * kMs}, 50.0},
        {"equal stamps stay finite", 50, {5 * kMs, 5 * kMs, 5 * kMs}, 0.0},
        // The fourth stamp pushes the first out of a window of three.
        {"window of three", 3, {0, 10 * kMs, 20 * kMs, 520 * kMs}, 2 * 1000.0 / 510.0},
    };
    for (const auto& c : cases) {
        FrameRateCounter counter(c.window);
        std::uint64_t count = 0;
        for (const auto stamp : c.stamps) {
            count = counter.TickAt(stamp);
        }
        // The count runs over all ticks, not just those in the window: four with a window of
        // three.
        EXPECT_EQ(count, c.stamps.size()) << c.name;
        EXPECT_TRUE(std::isfinite(counter.Rate())) << c.name;
        EXPECT_NEAR(counter.Rate(), c.rate, 1e-9) << c.name;
    }
}

TEST(FrameRateCounter, ResetStartsAgainAndTheRateHoldsWhileNoTickComes)
{
    FrameRateCounter counter(50);
    counter.TickAt(0);
    counter.TickAt(20 * kMs);
    EXPECT_DOUBLE_EQ(counter.Rate(), 50.0);
    EXPECT_DOUBLE_EQ(counter.Rate(), 50.0);
    counter.Reset();
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(counter.TickAt(40 * kMs), 1u);
    // Had the stamps at 0 and 20 ms survived the reset, this would still read 50.
    EXPECT_DOUBLE_EQ(counter.Rate(), 0.0);
}

class ReQueuingBufferTest : public SimCameraTest {
protected:
    // The buffer is announced but not queued, so a test decides whether it is queued before it is
    // wrapped. Call Open first.
    std::shared_ptr<kestrel::core::Buffer> Announce()
    {
        return stream->AllocAndAnnounceBuffer(static_cast<uint64_t>(Integer("PayloadSize")), nullptr);
    }
};

TEST_F(ReQueuingBufferTest, ReleasesOnceWhateverTheRoute)
{
    Open(kMonoCamera);
    struct Case {
        const char* name;
        bool queuedBefore;
        int explicitRequeues;
    };
    for (const Case c : {Case{"destruction only", false, 0}, Case{"requeue twice, then destruction", false, 2},
                         Case{"already queued", true, 1}}) {
        auto buffer = Announce();
        if (c.queuedBefore) {
            stream->QueueBuffer(buffer);
        }
        int calls = 0;
        {
            ReQueuingBuffer wrapper(buffer, [&calls] { ++calls; });
            EXPECT_EQ(wrapper.Buffer(), buffer) << c.name;
            // The first Requeue empties the wrapper, so a second one and the destructor must
            // neither queue nor call back again.
            for (int i = 0; i < c.explicitRequeues; ++i) {
                wrapper.Requeue();
                EXPECT_FALSE(wrapper.Buffer()) << c.name;
            }
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_TRUE(buffer->IsQueued()) << c.name;
        // Queued once: a second queueing of a queued buffer would have failed.
        stream->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
        stream->RevokeBuffer(buffer);
    }
}

// A buffer whose stream is gone cannot be queued, yet the holder lets go of it and the
// engine hears that it came back.
TEST_F(ReQueuingBufferTest, AFailedRequeueStillRunsTheCallbackOnce)
{
    Open(kMonoCamera);
    auto first = Announce();
    auto second = Announce();
    int calls = 0;
    auto explicitWrapper = std::make_unique<ReQueuingBuffer>(first, [&calls] { ++calls; });
    auto droppedWrapper = std::make_unique<ReQueuingBuffer>(second, [&calls] { ++calls; });
    stream.reset();
    EXPECT_THROW(explicitWrapper->Requeue(), kestrel::core::Exception);
    EXPECT_FALSE(explicitWrapper->Buffer());
    EXPECT_EQ(calls, 1);
    // The destructor meets the same failure but has to keep it inside, since an exception leaving
    // a destructor ends the program.
    EXPECT_NO_THROW(droppedWrapper.reset());
    EXPECT_EQ(calls, 2);
    explicitWrapper.reset();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace acquisition_test
