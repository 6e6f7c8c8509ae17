// An acquisition engine on a simulated camera's first data stream.
#pragma once

#include <memory>
#include <vector>

#include "SimCamera.h"
#include "crumbix/CustomException.h"
#include "liblumeyard/AcquisitionEngine.h"

namespace acquisition_test {

class EngineTest : public SimCameraTest {
protected:
    void TearDown() override
    {
        // The engine goes first because it was built on the base fixture's stream and its callback
        // captures this fixture.
        engine.reset();
        SimCameraTest::TearDown();
    }

    void MakeEngine(std::uint32_t buffers = 10)
    {
        engine = std::make_unique<kestrel_common::AcquisitionEngine>(stream, buffers);
        engine->RegisterCallbackAcquisitionStartStop([this](bool started) {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            startStop_.push_back(started);
        });
    }

    std::vector<bool> StartStopCalls()
    {
        // The list is copied under the lock, so a test can compare it while the callback may still
        // append.
        std::lock_guard<std::mutex> lock(callbackMutex_);
        return startStop_;
    }

    // The next delivered buffer, waiting up to five seconds.
    std::unique_ptr<kestrel_common::ReQueuingBuffer> NextBuffer()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits in slices of 50 ms, so a null result means that no buffer came before the
        // deadline.
        while (std::chrono::steady_clock::now() < end) {
            if (auto buffer = engine->GetBuffer(50)) {
                return buffer;
            }
        }
        return nullptr;
    }

    // Other exception types pass through to the test. A wrong module id is a non-fatal failure, so
    // the status is still returned.
    static crumbix::StatusCode StatusOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const crumbix::CustomModuleException& e) {
            EXPECT_EQ(e.ModuleId(), 2005);
            return e.Status();
        }
        return crumbix::StatusCode::Success;
    }

    // Declared before the mutex and list its callback uses, so member destruction alone would end
    // it after them; TearDown resets it earlier.
    std::unique_ptr<kestrel_common::AcquisitionEngine> engine;

private:
    std::mutex callbackMutex_;
    std::vector<bool> startStop_;
};

}  // namespace acquisition_test
