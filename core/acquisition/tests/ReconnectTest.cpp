/*
 * Checks how the engine's reconnect handler reacts to the loss and return of a camera. Events come
 * either from a simulated disconnect and reconnect or from hand-made payloads sent with Fire. The
 * handler passes the connection state to a registered callback, which records it under a lock, and
 * restarts the camera only if an acquisition is running. Because events are handled
 * asynchronously, tests wait until the recorded states match before they go on. The remaining
 * tests cover when the handler listens and its destruction under load.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineFixture.h"

namespace acquisition_test {
namespace {

using namespace std::chrono_literals;

class ReconnectTest : public EngineTest {
protected:
    void MakeListeningEngine()
    {
        // The feature is switched on before the engine exists, so the handler must pick up the
        // value at its creation; the assertion below confirms it.
        ReconnectEnable()->SetValue(true);
        MakeEngine();
        engine->GetReconnectHandler().RegisterCallback([this](bool connected) {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(connected);
        });
        ASSERT_TRUE(engine->GetReconnectHandler().IsListening());
    }
    std::vector<bool> Heard()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    void Fire(const std::vector<std::uint8_t>& data)
    {
        ASSERT_EQ(Sim().Call<PSimCtl_FireEvent>("SimCtl_FireEvent", Serial().c_str(), 1000, uint64_t{0}, data.data(),
                                                uint64_t{data.size()}),
                  0);
    }
    // Builds the event data: eight bytes of stamp followed by two bytes of state, in the byte
    // order of the host. A size of 9 cuts the state in half and makes the payload too short.
    static std::vector<std::uint8_t> Payload(std::uint64_t stamp, std::uint16_t state, std::size_t size = 10)
    {
        std::vector<std::uint8_t> data(10);
        std::memcpy(data.data(), &stamp, 8);
        std::memcpy(data.data() + 8, &state, 2);
        data.resize(size);
        return data;
    }

private:
    std::mutex mutex_;
    std::vector<bool> heard_;
};

TEST_F(ReconnectTest, ARunningAcquisitionGoesOnAfterTheDeviceComesBack)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeListeningEngine();
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    ASSERT_NE(NextBuffer(), nullptr);
    ASSERT_EQ(Sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", Serial().c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return Heard() == std::vector<bool>{false}; }));
    ASSERT_EQ(Sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", Serial().c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return Heard() == (std::vector<bool>{false, true}); }));
    // Empties the queue of frames filled before the disconnect, so that the next buffer can only
    // come from the restarted stream.
    while (engine->GetBuffer(0)) {
    }
    // Errors collected during the interruption are dropped, or they could surface in place of the
    // new frame.
    engine->ClearExceptions();
    auto buffer = NextBuffer();
    ASSERT_NE(buffer, nullptr);
    // The buffer goes back to the engine before the acquisition stops.
    buffer.reset();
    engine->StopAcquisition();
}

// Events that reach a stopped camera: the callbacks hear the state, and the camera is not
// started behind the user's back.
TEST_F(ReconnectTest, EventsOnAStoppedCameraReachTheCallbacksOnly)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::vector<bool> heard;
    };
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeListeningEngine();
    // The first two payloads must be ignored, so only their markers are heard. Over all four cases
    // the record grows to false four times, then true, then false.
    const std::vector<Case> cases = {
        {"zero first word", Payload(0, 1), {}},
        {"short payload", Payload(7, 1, 9), {}},
        {"state 0", Payload(7, 0), {false}},
        {"state 1", Payload(7, 1), {true}},
    };
    std::vector<bool> expected;
    for (const auto& c : cases) {
        Fire(c.data);
        // A marker event (state 2, not connected) shows that the one before was handled.
        Fire(Payload(9, 2));
        expected.insert(expected.end(), c.heard.begin(), c.heard.end());
        expected.push_back(false);
        // Waits for at least the expected count, then compares exactly, so an ignored event that
        // was heard after all fails as an extra entry.
        EXPECT_TRUE(WaitUntil([&] { return Heard().size() >= expected.size(); })) << c.name;
        EXPECT_EQ(Heard(), expected) << c.name;
    }
    // Had the handler sent "AcquisitionStart", a started stream would now receive frames.
    engine->ReconfigureBuffers();
    // Only the host side is started here. The camera itself gets no start command, so the wait
    // must run out and throw.
    stream->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);
    EXPECT_THROW(stream->WaitForFinishedBuffer(150), kestrel::core::Exception);
    stream->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
}

TEST_F(ReconnectTest, AFailedRestartIsReportedAndListeningGoesOn)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeListeningEngine();
    engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
    // The delayed start command makes the restart fail, while the acquisition begun above still
    // counts as running.
    ASSERT_EQ(Sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", Serial().c_str(), "AcquisitionStart", 700u),
              0);
    crumbix::log::Journal::Instance().TakeAll();
    Fire(Payload(5, 1));
    // The callback hears true even though the restart failed: the state reports the connection,
    // not the acquisition.
    ASSERT_TRUE(WaitUntil([&] { return Heard() == std::vector<bool>{true}; }));
    const auto entries = crumbix::log::Journal::Instance().TakeAll();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().channel, "kestrel_common_TrDev");
    EXPECT_EQ(entries.front().level, crumbix::log::Level::Exception);
    ASSERT_EQ(Sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", Serial().c_str(), "AcquisitionStart", 0u),
              0);
    // A second event proves that the failure did not end the handler's listening.
    Fire(Payload(6, 0));
    ASSERT_TRUE(WaitUntil([&] { return Heard() == (std::vector<bool>{true, false}); }));
    EXPECT_TRUE(engine->GetReconnectHandler().IsListening());
    engine->StopAcquisition();
}

// A writer of the feature has the handler listen before it writes; once the write is done,
// listening follows the value the node took, so a refused write leaves nobody listening.
TEST_F(ReconnectTest, ListeningAheadOfAWriteFollowsTheNodeOnceItIsDone)
{
    Open(kMonoCamera);
    MakeEngine();
    auto& handler = engine->GetReconnectHandler();
    // The feature is off in this test, so any listening below comes from ListenAhead alone.
    ASSERT_FALSE(handler.IsListening());
    handler.ListenAhead();
    EXPECT_TRUE(handler.IsListening());
    // No write took place, which stands for a refused one: the node is still false and listening
    // must end.
    handler.FollowReconnectEnable();
    EXPECT_FALSE(handler.IsListening());
}

TEST_F(ReconnectTest, TheFeatureSwitchesListeningAndDestructionWhileEventsArriveIsClean)
{
    Open(kMonoCamera);
    MakeListeningEngine();
    ReconnectEnable()->SetValue(false);
    // Listening follows the feature with some delay, hence the wait after each write.
    ASSERT_TRUE(WaitUntil([&] { return !engine->GetReconnectHandler().IsListening(); }));
    ReconnectEnable()->SetValue(true);
    ASSERT_TRUE(WaitUntil([&] { return engine->GetReconnectHandler().IsListening(); }));
    std::atomic<bool> firing{true};
    auto firer = std::async(std::launch::async, [&] {
        while (firing) {
            const auto data = Payload(3, 0);
            Sim().Call<PSimCtl_FireEvent>("SimCtl_FireEvent", Serial().c_str(), 1000, uint64_t{0}, data.data(),
                                          uint64_t{data.size()});
            // Writing the feature as well makes its change notification, and not only the events,
            // collide with the destruction.
            ReconnectEnable()->SetValue(true);
        }
    });
    std::this_thread::sleep_for(30ms);
    // The engine is destroyed while the other thread keeps firing. The flag is cleared only
    // afterwards, so events arrive before, during and after the destruction.
    engine.reset();
    firing = false;
    // Joins the thread before the fixture releases the device it uses, and rethrows anything it
    // threw.
    firer.get();
}

}  // namespace
}  // namespace acquisition_test
