// The producer's functions are called from several threads at once: port reads,
// rescans and hot-plug must neither race nor crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Features.h"
#include "Producer.h"

using namespace lysim_test;

// Three threads each make 300 reads through one open device's port while a fourth adds and removes
// 100 devices on the interface that device belongs to. List rebuilds therefore overlap with reads
// through a handle that was opened before them.
TEST(SimProducerThreads, ConcurrentReadsRescansAndHotPlug)
{
    Producer& p = Producer::Instance();
    OpenedWorld world;
    ASSERT_TRUE(OpenDefaultWorld(&world));
    IF_HANDLE gev = world.gev;
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);

    // Failures are counted across the threads and checked once after the joins, when all 900 reads
    // are done.
    std::atomic<int> readFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                uint8_t bytes[4];
                size_t size = sizeof bytes;
                if (p.GCReadPort(remote, 0x0024, bytes, &size) != GC_ERR_SUCCESS)
                    readFailures++;
                // The null text pointer asks only for the size of the message, so the error state
                // is read alongside the port without needing a buffer.
                GC_ERROR code = 0;
                size_t textSize = 0;
                p.GCGetLastError(&code, nullptr, &textSize);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            SimDeviceConfig config{};
            // The string is a named local because config keeps only the pointer from c_str(), and
            // the removal below needs the same text again.
            const std::string serial = "HOT" + std::to_string(i);
            config.serialNumber = serial.c_str();
            p.SimCtl_AddDevice(kGev, &config, nullptr, 0);
            // One update runs with the new device present and one after its removal, so the list
            // both grows and shrinks under the readers.
            p.IFUpdateDeviceList(gev, nullptr, 0);
            p.SimCtl_RemoveDevice(serial.c_str());
            p.IFUpdateDeviceList(gev, nullptr, 0);
        }
    });
    // The lambdas hold the locals of this test by reference, so every thread must end before the
    // checks read them and before they go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(readFailures.load(), 0);
    uint32_t n = 0;
    ASSERT_EQ(p.IFGetNumDevices(gev, &n), GC_ERR_SUCCESS);
    // The last round removes HOT99 and updates the list again, so no HOT device may be left in the
    // count.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// Frames, waits, stops, flushes and camera commands from several threads at once, then
// a close while a wait runs: nothing may race, hang or crash.
TEST(SimProducerThreads, StreamingSurvivesConcurrentControlAndClose)
{
    Producer& p = Producer::Instance();
    OpenedWorld world;
    ASSERT_TRUE(OpenDefaultWorld(&world));
    IF_HANDLE u3v = world.u3v;
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(p.IFOpenDevice(u3v, kMono, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    Features camera(remote);
    // Each buffer below is 64 * 64 = 4096 bytes, which is one byte for each pixel of this image
    // size. A larger image needs larger buffers.
    ASSERT_EQ(camera.Set("Width", 64), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.Set("Height", 64), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.Set("EventSelector", "ExposureEnd"), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.Set("EventNotification", "On"), GC_ERR_SUCCESS);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
    EVENT_HANDLE frames = nullptr, events = nullptr;
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &frames), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &events), GC_ERR_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64 * 64, nullptr, &b), GC_ERR_SUCCESS);
        ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(p.SimCtl_SetUnthrottled(kMono, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.Execute("AcquisitionStart"), GC_ERR_SUCCESS);

    // A failed wait ends its thread only once this is set. Before that the loops simply wait
    // again.
    std::atomic<bool> closing{false};
    std::atomic<uint64_t> received{0};
    // The limit is tested between waits and cannot interrupt one. It ends a loop whose waits keep
    // returning.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto bounded = [&] { return std::chrono::steady_clock::now() < deadline; };
    std::thread consumer([&] {
        while (bounded()) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            // With an infinite timeout there is no periodic wake-up, so the close itself has to
            // release a wait that is still pending.
            const GC_ERROR status = p.EventGetData(frames, &data, &size, GENTL_INFINITE);
            if (status == GC_ERR_SUCCESS) {
                received++;
                // Handing the buffer back keeps the four buffers in circulation. The result is
                // ignored because stops and flushes run on other threads at the same moment.
                p.DSQueueBuffer(ds, data.BufferHandle);
            } else if (closing) {
                return;
            }
        }
    });
    std::thread listener([&] {
        while (bounded()) {
            uint8_t data[512];
            size_t size = sizeof data;
            if (p.EventGetData(events, data, &size, GENTL_INFINITE) != GC_ERR_SUCCESS && closing)
                return;
        }
    });
    std::thread control([&] {
        for (int i = 0; i < 200 && !closing; ++i) {
            // Even rounds stop the camera and odd rounds start it, so the last round, i = 199,
            // sends a start.
            camera.Execute(i % 2 ? "AcquisitionStart" : "AcquisitionStop");
            p.SimCtl_SetIncompleteFrames(kMono, 1);
            size_t queued = 0, size = sizeof queued;
            INFO_DATATYPE type = 0;
            p.DSGetInfo(ds, STREAM_INFO_NUM_QUEUED, &type, &queued, &size);
            p.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT);
        }
    });
    for (int i = 0; i < 30; ++i) {
        // Even rounds stop normally and odd rounds kill. Each round ends by starting the stream
        // again, so the loop leaves with a start as its last call.
        p.DSStopAcquisition(ds, i % 2 ? ACQ_STOP_FLAGS_KILL : ACQ_STOP_FLAGS_DEFAULT);
        p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT);
        p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The control thread also uses camera, so it has to finish before this thread sends commands
    // through it.
    control.join();
    camera.Execute("AcquisitionStart");
    // Up to 2000 sleeps of a millisecond give the consumer at least two seconds to get a first
    // frame, so the count checked below does not hang on thread scheduling.
    for (int i = 0; i < 2000 && received.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag goes up before the close, so a wait that the close ends finds it set and its thread
    // returns instead of calling again with a closed handle.
    closing = true;
    ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
    consumer.join();
    listener.join();
    // Still being inside the 20 seconds shows that the two loops ended through the close and not
    // through the time limit.
    EXPECT_TRUE(bounded());
    EXPECT_GT(received.load(), 0u);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// A held remote port stalls the accesses to that device only, a let-go serves them, and the
// rest of the producer answers all the while.
TEST(SimProducerThreads, AHeldRemotePortStallsOnlyItsOwnAccesses)
{
    Producer& p = Producer::Instance();
    OpenedWorld world;
    ASSERT_TRUE(OpenDefaultWorld(&world));
    DEV_HANDLE held = nullptr, other = nullptr;
    ASSERT_EQ(p.IFOpenDevice(world.u3v, kMono, DEVICE_ACCESS_CONTROL, &held), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(world.gev, kColour, DEVICE_ACCESS_CONTROL, &other), GC_ERR_SUCCESS);
    PORT_HANDLE heldPort = nullptr, otherPort = nullptr;
    ASSERT_EQ(p.DevGetPort(held, &heldPort), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(other, &otherPort), GC_ERR_SUCCESS);

    // The hold is in place before the reader starts, so its read cannot slip through first.
    ASSERT_EQ(p.SimCtl_HoldRemotePort(kMono, 1), GC_ERR_SUCCESS);
    std::atomic<bool> served{false};
    // This needs no atomic because it is read only after the join. It starts as an error, so only
    // a read that really succeeded can pass the check.
    GC_ERROR heldStatus = GC_ERR_ERROR;
    std::thread reader([&] {
        uint8_t bytes[4];
        size_t size = sizeof bytes;
        heldStatus = p.GCReadPort(heldPort, 0x00100000, bytes, &size);
        served = true;
    });
    // The other camera and the lists answer meanwhile.
    uint8_t bytes[4];
    size_t size = sizeof bytes;
    EXPECT_EQ(p.GCReadPort(otherPort, 0x00100000, bytes, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(p.IFUpdateDeviceList(world.gev, nullptr, 100), GC_ERR_SUCCESS);
    EXPECT_FALSE(served.load()) << "a read through the held port was served";

    // Letting go has to come before the join, which would otherwise wait for a read that is still
    // held.
    ASSERT_EQ(p.SimCtl_HoldRemotePort(kMono, 0), GC_ERR_SUCCESS);
    reader.join();
    EXPECT_EQ(heldStatus, GC_ERR_SUCCESS);
    EXPECT_EQ(p.SimCtl_HoldRemotePort("no such device", 1), GC_ERR_INVALID_ID);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}
