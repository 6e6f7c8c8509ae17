#include <gtest/gtest.h>

#include <future>
#include <set>

#include "EngineFixture.h"
#include "kestrel/core/Buffer.h"

namespace acquisition_test {
namespace {

using crumbix::StatusCode;
using namespace std::chrono_literals;

TEST_F(EngineTest, AStartWhileGrabbingIsRefusedAndLeavesTheAcquisitionAlone)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeEngine();
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    ASSERT_NE(NextBuffer(), nullptr);
    EXPECT_EQ(StatusOf([&] { engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit); }),
              StatusCode::AccessDenied);
    EXPECT_EQ(StatusOf([&] { engine->RegisterCallbackAcquisitionStartStop([](bool) {}); }), StatusCode::AccessDenied);
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_NE(NextBuffer(), nullptr);
    engine->StopAcquisition();
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(StartStopCalls(), (std::vector<bool>{true, false}));
    EXPECT_EQ(engine->HandedOutBuffers(), 0u);
}

TEST_F(EngineTest, TheAcquisitionModeLimitsTheFramesOfOneStart)
{
    struct Case {
        const char* mode;
        int64_t frameCount;
        std::uint64_t expected;
    };
    Open(kMonoCamera);
    Unthrottle();
    MakeEngine();
    engine->SetOutputMode(0);
    for (const Case c : {Case{"SingleFrame", 1, 1}, Case{"MultiFrame", 3, 3}}) {
        SetEnumeration("AcquisitionMode", c.mode);
        SetInteger("AcquisitionFrameCount", c.frameCount);
        engine->ResetStatistics();
        engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
        std::uint64_t taken = 0;
        while (auto buffer = engine->GetBuffer(300)) {
            ++taken;
        }
        EXPECT_EQ(taken, c.expected) << c.mode;
        EXPECT_EQ(engine->Statistics().acquiredFrames, c.expected) << c.mode;
        // The stream keeps grabbing until the stop; only the engine's thread has ended.
        EXPECT_TRUE(engine->IsRunning()) << c.mode;
        engine->StopAcquisition();
    }
}

TEST_F(EngineTest, BuffersAreReusedWhileTheyFitAndAnnouncedAnewWhenThePayloadChanges)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeEngine(4);
    const auto announced = [&] {
        auto buffers = stream->AnnouncedBuffers();
        return std::set<std::shared_ptr<kestrel::core::Buffer>>(buffers.begin(), buffers.end());
    };
    const auto cycle = [&] {
        engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
        EXPECT_NE(NextBuffer(), nullptr);
        engine->StopAcquisition();
    };
    cycle();
    const auto first = announced();
    EXPECT_EQ(first.size(), 4u);
    cycle();
    EXPECT_EQ(announced(), first);
    SetInteger("Width", 128);
    cycle();
    const auto second = announced();
    EXPECT_EQ(second.size(), 4u);
    for (const auto& buffer : second) {
        EXPECT_EQ(first.count(buffer), 0u);
        EXPECT_EQ(buffer->Size(), static_cast<uint64_t>(Integer("PayloadSize")));
    }
}

TEST_F(EngineTest, InNewestOnlyModeASlowConsumerGetsTheNewestFrame)
{
    Open(kMonoCamera);
    SetFramePeriod(1000);
    MakeEngine();
    engine->SetOutputMode(1);
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    std::uint64_t lastId = 0;
    std::uint64_t acquiredAtTake = 0;
    for (int i = 0; i < 5; ++i) {
        // The consumer is slow by frames, not by time: a loaded machine may grab few in 20 ms.
        ASSERT_TRUE(WaitUntil([&] { return engine->Statistics().acquiredFrames >= acquiredAtTake + 4; }));
        auto buffer = NextBuffer();
        ASSERT_NE(buffer, nullptr);
        // Frames keep coming every millisecond, so an empty queue right after the take cannot
        // be asserted; the skipped frame ids show that older frames were dropped.
        acquiredAtTake = engine->Statistics().acquiredFrames;
        const auto id = buffer->Buffer()->FrameID();
        EXPECT_GT(id, lastId + 1);
        lastId = id;
    }
    engine->StopAcquisition();
    const auto statistics = engine->Statistics();
    EXPECT_GT(statistics.acquiredFrames, statistics.deliveredFrames + 10);
    EXPECT_EQ(statistics.deliveredFrames, 5u);
    EXPECT_GT(statistics.acquiredFps, 0.0);
}

// A consumer that keeps a buffer makes the stop give up after 500 ms; when the buffer
// comes back later, the count of handed-out buffers does not wrap, and the next start
// with a new payload size re-announces only once every buffer is back.
TEST_F(EngineTest, ABufferHeldPastTheStopTimesOutWithoutCorruptingTheCount)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeEngine(4);
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    auto held = NextBuffer();
    ASSERT_NE(held, nullptr);
    // Buffers waiting in the engine's list count as handed out too, until the stop.
    EXPECT_GE(engine->HandedOutBuffers(), 1u);
    EXPECT_EQ(StatusOf([&] { engine->StopAcquisition(); }), StatusCode::Timeout);
    EXPECT_EQ(engine->HandedOutBuffers(), 1u);

    auto returner = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        held.reset();
    });
    SetInteger("Width", 96);
    // The start waits for the held buffer before it revokes the old set.
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    returner.get();
    EXPECT_EQ(stream->AnnouncedBuffers().front()->Size(), static_cast<uint64_t>(Integer("PayloadSize")));
    EXPECT_NE(NextBuffer(), nullptr);
    engine->StopAcquisition();
    EXPECT_EQ(engine->HandedOutBuffers(), 0u);
}

// A device that disappears fails every wait; the thread stores the newest 20 failures,
// pauses between them instead of spinning, and reports them once.
TEST_F(EngineTest, ThreadFailuresAreKeptReportedOnceAndDoNotSpin)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeEngine();
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    ASSERT_NE(NextBuffer(), nullptr);
    ASSERT_EQ(Sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", Serial().c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return engine->Statistics().exceptionCount >= 21; }, 10s));
    Sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(Sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "EventGetData"), 20u);

    auto statistics = engine->Statistics();
    EXPECT_EQ(statistics.exceptions.size(), kestrel_common::AcquisitionEngine::kMaxStoredExceptions);
    // Frames delivered before the loss are still there; a time-out of 0 never reports.
    while (engine->GetBuffer(0)) {
    }
    EXPECT_EQ(engine->GetBuffer(0), nullptr);
    const auto reported = engine->Statistics().exceptionCount;
    EXPECT_THROW(engine->GetBuffer(-1), kestrel_common::AcquisitionException);
    // The report starts the count again; the thread, still failing, adds one per pause of up
    // to 100 ms, which a loaded sanitizer run may let pass before the next line.
    EXPECT_LT(engine->Statistics().exceptionCount, reported);
    engine->ClearExceptions();
    EXPECT_TRUE(engine->Statistics().exceptions.empty());
    EXPECT_NO_THROW(engine->StopAcquisition());
}

TEST_F(EngineTest, AStopWithoutAStartStillReportsAndAResetKeepsTheUnderrunCount)
{
    Open(kMonoCamera);
    MakeEngine();
    engine->StopAcquisition();
    engine->StopAcquisition();
    EXPECT_EQ(StartStopCalls(), (std::vector<bool>{false, false}));

    // Ten buffers, none given back, at full speed: the stream runs dry.
    Unthrottle();
    engine->SetOutputMode(0);
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    std::vector<std::unique_ptr<kestrel_common::ReQueuingBuffer>> kept;
    while (kept.size() < 10) {
        auto buffer = NextBuffer();
        ASSERT_NE(buffer, nullptr);
        kept.push_back(std::move(buffer));
    }
    ASSERT_TRUE(WaitUntil([&] { return stream->NumUnderrun() > 0; }));
    kept.erase(kept.begin());
    ASSERT_TRUE(WaitUntil([&] { return engine->Statistics().underrunFrames > 0; }));
    const auto before = engine->Statistics().underrunFrames;
    engine->ResetStatistics();
    const auto after = engine->Statistics();
    EXPECT_EQ(after.acquiredFrames, 0u);
    EXPECT_GE(after.underrunFrames, before);
    kept.clear();
    engine->StopAcquisition();
}

// Start and stop in quick succession, with frames at full speed: every stop joins the
// engine's thread, however the stop meets the thread's wait.
TEST_F(EngineTest, StartAndStopInQuickSuccessionNeverHang)
{
    Open(kMonoCamera);
    Unthrottle();
    MakeEngine();
    auto run = std::async(std::launch::async, [&] {
        for (int i = 0; i < 60; ++i) {
            engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
            if (i % 3 == 0) {
                engine->GetBuffer(1);
            }
            engine->StopAcquisition();
        }
    });
    if (run.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "a stop did not return";
        std::abort();
    }
    EXPECT_NO_THROW(run.get());
    EXPECT_EQ(engine->HandedOutBuffers(), 0u);
}

}  // namespace
}  // namespace acquisition_test
