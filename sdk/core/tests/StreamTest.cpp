/*
 * Tests streaming through the binding against simulated cameras: buffers going round the queues,
 * acquisition modes, lost and incomplete frames, aborted waits, device events and the release of
 * library objects. A typical test opens a camera, announces and queues buffers, starts and takes
 * frames with NextBuffer; a frame's buffer stays with the test until it is queued again. The
 * fixture holds the device, node map and stream. Faults are brought about through the producer's
 * control functions or kestrel_testing_fail_once, and releases are checked by comparing call
 * counts before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "StreamingCamera.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/Exceptions.h"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;
using namespace std::chrono_literals;

constexpr const char* kMonoCamera = "QVR24050002";    // USB3 Vision
constexpr const char* kColourCamera = "QVR24050001";  // GigE Vision

using StreamBinding = StreamingCameraTest;

// Runs `wait` on a thread of its own and `end` here, once the thread is about to wait:
// true when the wait ended with AbortedException within a bound.
template <class Wait, class End>
bool EndsWithAbort(Wait wait, End end)
{
    // Raised just before wait() is called, as nothing can report from inside it. The short sleep
    // below gives the thread time to get from the flag into the wait.
    std::atomic<bool> waiting{false};
    auto waiter = std::async(std::launch::async, [&] {
        waiting = true;
        try {
            wait();
        } catch (const AbortedException&) {
            return true;
        }
        return false;
    });
    while (!waiting) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);
    end();
    // The future of std::async joins its thread when destroyed, so simply returning after a hung
    // wait would hang here too.
    if (waiter.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the wait did not end";
        // The waiter holds references into this frame: it must not outlive it.
        std::abort();
    }
    return waiter.get();
}

TEST_F(StreamBinding, FramesComeBackAsTheAnnouncedObjectsWithRisingIdsAndTimes)
{
    Open(kMonoCamera);
    EXPECT_FALSE(stream->Key().empty());
    EXPECT_EQ(stream->ParentDevice(), device);
    // The stream is a module with a node map of its own.
    EXPECT_FALSE(stream->NodeMaps().empty());
    const auto buffers = AnnounceAndQueue(4);
    EXPECT_EQ(stream->AnnouncedBuffers(), buffers);
    for (const auto& buffer : buffers) {
        EXPECT_TRUE(buffer->IsQueued());
        EXPECT_EQ(buffer->ParentDataStream(), stream);
        EXPECT_EQ(buffer->Size(), static_cast<uint64_t>(Integer("PayloadSize")));
    }
    EXPECT_FALSE(stream->IsGrabbing());
    Start();
    EXPECT_TRUE(stream->IsGrabbing());

    uint64_t lastTime = 0;
    // Four buffers serve eight frames, so ids 5 to 8 can arrive only because each buffer is queued
    // again at the end of its round.
    for (uint64_t expectedId = 1; expectedId <= 8; ++expectedId) {
        const auto buffer = NextBuffer();
        // Pointers are compared: the wait has to return the very objects AllocAndAnnounceBuffer
        // gave, not new wrappers of the same memory.
        ASSERT_NE(std::find(buffers.begin(), buffers.end(), buffer), buffers.end());
        EXPECT_FALSE(buffer->IsQueued());
        EXPECT_TRUE(buffer->HasImage());
        EXPECT_FALSE(buffer->IsIncomplete());
        EXPECT_EQ(buffer->FrameID(), expectedId);
        EXPECT_EQ(buffer->Width(), 64u);
        EXPECT_EQ(buffer->Height(), 64u);
        EXPECT_EQ(buffer->PixelFormat() & 0xFFFFFFFFu, 0x01080001u);
        const uint64_t time = Timestamp(*buffer);
        EXPECT_GT(time, lastTime);
        lastTime = time;
        const auto leader = buffer->Info(KESTREL_BUFFER_INFO_LEADER_STATUS);
        EXPECT_EQ(leader.first, KESTREL_INFO_DATA_TYPE_UINT16);
        EXPECT_EQ(leader.second, std::vector<uint8_t>(2, 0));
        stream->QueueBuffer(buffer);
    }
    Stop();
    EXPECT_FALSE(stream->IsGrabbing());
    EXPECT_EQ(stream->NumUnderrun(), 0u);

    // Empties the queues before anything is revoked, since the loop above queued its buffers
    // again.
    stream->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
    stream->RevokeBuffer(buffers[1]);
    EXPECT_EQ(stream->AnnouncedBuffers(), (std::vector<std::shared_ptr<Buffer>>{buffers[0], buffers[2], buffers[3]}));
    // The test's shared pointer keeps the Buffer object alive after the revoke, but it no longer
    // belongs to a stream and says so by throwing.
    EXPECT_THROW(buffers[1]->ParentDataStream(), InternalErrorException);
    stream->RevokeAllBuffers();
    EXPECT_TRUE(stream->AnnouncedBuffers().empty());
    for (const auto& buffer : buffers) {
        EXPECT_THROW(buffer->ParentDataStream(), InternalErrorException);
    }
    stream->RevokeAllBuffers();
}

TEST_F(StreamBinding, EmptyBuffersAreRefusedBeforeTheSdkIsAsked)
{
    Open(kMonoCamera);
    // Each call is checked on its own, so the null pointer has to be refused by both.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { stream->QueueBuffer(nullptr); },
             [&] { stream->RevokeBuffer(nullptr); },
         }) {
        EXPECT_THROW(call(), InvalidArgumentException);
    }
}

// The camera ends SingleFrame and MultiFrame acquisitions by itself; the stream stays
// started, so the next wait runs into its time-out.
TEST_F(StreamBinding, SingleFrameAndMultiFrameDeliverTheirCount)
{
    Open(kMonoCamera);
    AnnounceAndQueue(6);
    const struct {
        const char* mode;
        int64_t frames;
    } rows[] = {{"SingleFrame", 1}, {"MultiFrame", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        SetEnumeration("AcquisitionMode", row.mode);
        // Set for both rows: SingleFrame has to end after one frame although the count says 3.
        SetInteger("AcquisitionFrameCount", 3);
        // The loop below never queues a buffer again, so those the first row took out are brought
        // back here and each row starts with all six.
        stream->Flush(KESTREL_FLUSH_MODE_ALL_TO_INPUT);
        Start();
        for (int64_t i = 1; i <= row.frames; ++i) {
            EXPECT_EQ(NextBuffer()->FrameID(), static_cast<uint64_t>(i));
        }
        EXPECT_THROW(stream->WaitForFinishedBuffer(300), TimeoutException);
        Stop();
    }
}

TEST_F(StreamBinding, AnEmptyInputQueueCountsUnderrunsAndLeavesIdGaps)
{
    Open(kMonoCamera);
    SimulatedProducer::Get().Function<PSimCtl_SetUnthrottled>("SimCtl_SetUnthrottled")(DeviceId().c_str(), 1);
    const auto buffers = AnnounceAndQueue(1);
    Start();
    // The only buffer is now in the test's hands, so the running camera has nowhere to put its
    // next frames.
    const auto first = NextBuffer();
    EXPECT_EQ(first->FrameID(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (stream->NumUnderrun() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const uint64_t underruns = stream->NumUnderrun();
    ASSERT_GT(underruns, 0u);
    stream->QueueBuffer(first);
    // Frame 1 was delivered and at least one frame after it was dropped, which used up id 2 or
    // more, so the next one delivered has id 3 at the lowest.
    EXPECT_GT(NextBuffer()->FrameID(), 2u);
    Stop();
}

TEST_F(StreamBinding, IncompleteFramesAreMarked)
{
    Open(kMonoCamera);
    SimulatedProducer::Get().Function<PSimCtl_SetIncompleteFrames>("SimCtl_SetIncompleteFrames")(DeviceId().c_str(), 1);
    AnnounceAndQueue(3);
    Start();
    const auto incomplete = NextBuffer();
    EXPECT_TRUE(incomplete->IsIncomplete());
    const auto complete = NextBuffer();
    EXPECT_FALSE(complete->IsIncomplete());
    // An incomplete frame uses up an id like a whole one: 1, then 2.
    EXPECT_EQ(complete->FrameID(), incomplete->FrameID() + 1);
    Stop();
}

// A kill before the wait and a stop or kill during it end the wait: stop-then-join
// never hangs, however the two threads meet.
TEST_F(StreamBinding, KillsAndStopsEndWaitsWithoutHanging)
{
    Open(kMonoCamera);
    AnnounceAndQueue(2);
    // Only the stream is started, not the camera, so no frame can arrive to end a wait by other
    // means.
    stream->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);

    stream->KillWait();
    EXPECT_THROW(stream->WaitForFinishedBuffer(KESTREL_INFINITE), AbortedException);

    // Kill comes first because it leaves the stream started; after the stop, the other row would
    // have no running stream to wait on.
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop" : "kill");
        EXPECT_TRUE(EndsWithAbort([&] { stream->WaitForFinishedBuffer(KESTREL_INFINITE); },
                                  [&] {
                                      if (byStop) {
                                          stream->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
                                      } else {
                                          stream->KillWait();
                                      }
                                  }));
    }
}

TEST_F(StreamBinding, DestroyingAGrabbingStreamStopsAndRevokes)
{
    Open(kMonoCamera);
    const auto buffers = AnnounceAndQueue(3);
    Start();
    const auto held = NextBuffer();
    // Buffers held by the test, one of them outside the queues, do not keep the stream alive, so
    // this reset ends it in the middle of acquisition.
    stream.reset();
    for (const auto& buffer : buffers) {
        EXPECT_THROW(buffer->ParentDataStream(), InternalErrorException);
    }
    // A stream opened again from the same descriptor streams as before.
    stream = device->DataStreams().front()->OpenDataStream();
    AnnounceAndQueue(2);
    // The camera never got AcquisitionStop in this test, so only the stream is started. Frame ids
    // nevertheless begin at 1 again.
    stream->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);
    EXPECT_EQ(NextBuffer()->FrameID(), 1u);
    Stop();
}

// Remote-device events in the two transport layouts: U3V little-endian with the time
// stamp at 4, GEV big-endian with block id at 6 and the time stamp at 8.
TEST_F(StreamBinding, RemoteDeviceEventsOfBothLayouts)
{
    // Header is the number of bytes before the payload: the eight-byte time stamp ends at 4 + 8 =
    // 12 in the U3V layout and at 8 + 8 = 16 in the GEV one. With five bytes of payload the data
    // is 17 or 21 bytes long.
    const struct {
        const char* serial;
        size_t header;
    } rows[] = {{kMonoCamera, 12}, {kColourCamera, 16}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        Open(row.serial);
        {
            auto controller = device->EnableEvents(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
            const uint8_t payload[] = {1, 2, 3, 4, 5};
            ASSERT_EQ(SimulatedProducer::Get().Function<PSimCtl_FireEvent>("SimCtl_FireEvent")(
                          DeviceId().c_str(), KESTREL_EVENT_TYPE_REMOTE_DEVICE, 0x9006, payload, sizeof payload),
                      0);
            const auto event = controller->WaitForEvent(kFrameTimeoutMs);
            EXPECT_EQ(event->Type(), KESTREL_EVENT_TYPE_REMOTE_DEVICE);
            EXPECT_EQ(event->ID(), 0x9006u);
            const auto data = event->Data();
            ASSERT_EQ(data.size(), row.header + sizeof payload);
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + static_cast<long>(row.header), data.end()),
                      std::vector<uint8_t>(std::begin(payload), std::end(payload)));
            // The event id lies at bytes 2 and 3 in both layouts and differs only in byte order:
            // 0x9006 is 90 06 for GEV and 06 90 for U3V.
            const uint16_t idBytes = row.header == 16 ? static_cast<uint16_t>(data[2] << 8 | data[3])
                                                      : static_cast<uint16_t>(data[3] << 8 | data[2]);
            EXPECT_EQ(idBytes, 0x9006);

            controller->KillWait();
            EXPECT_THROW(controller->WaitForEvent(KESTREL_INFINITE), AbortedException);
        }
        // Dropped from the stream up to the device, in the order TearDown uses, before the next
        // row opens its camera into the same members.
        stream.reset();
        nodeMap.reset();
        device.reset();
    }
}

TEST_F(StreamBinding, DisconnectAndReconnectSendReconnectEvents)
{
    Open(kMonoCamera);
    auto controller = device->EnableEvents(KESTREL_EVENT_TYPE_CUSTOM_ID);
    auto& producer = SimulatedProducer::Get();
    // The raw data is ten bytes: an eight-byte time stamp, then a two-byte state, 0 for lost and 1
    // for back. The copies rely on that size, so it is asserted before each call.
    const auto stateOf = [](const std::vector<uint8_t>& raw) {
        uint64_t stamp = 0;
        uint16_t state = 0;
        std::memcpy(&stamp, raw.data(), 8);
        std::memcpy(&state, raw.data() + 8, 2);
        EXPECT_NE(stamp, 0u);
        return state;
    };

    ASSERT_EQ(producer.Function<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice")(DeviceId().c_str()), 0);
    auto lost = controller->WaitForEvent(kFrameTimeoutMs);
    EXPECT_EQ(lost->Type(), KESTREL_EVENT_TYPE_CUSTOM_ID);
    auto raw = lost->RawData();
    ASSERT_EQ(raw.size(), 10u);
    EXPECT_EQ(stateOf(raw), 0);
    // Writes always reach the camera, which is away.
    EXPECT_THROW(SetInteger("Width", 72), Exception);

    ASSERT_EQ(producer.Function<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice")(DeviceId().c_str()), 0);
    auto back = controller->WaitForEvent(kFrameTimeoutMs);
    raw = back->RawData();
    ASSERT_EQ(raw.size(), 10u);
    EXPECT_EQ(stateOf(raw), 1);
    SetInteger("Width", 72);
    EXPECT_EQ(Integer("Width"), 72);
}

TEST_F(StreamBinding, AKillDuringAnEventWaitEndsIt)
{
    Open(kMonoCamera);
    auto controller = device->EnableEvents(KESTREL_EVENT_TYPE_CUSTOM_ID);
    // Nothing disconnects the camera here, so the kill is what has to end the wait.
    EXPECT_TRUE(EndsWithAbort([&] { controller->WaitForEvent(KESTREL_INFINITE); }, [&] { controller->KillWait(); }));
}

// The library's answers are taken as they come; failures leave the bookkeeping as it was.
TEST_F(StreamBinding, FailedCallsLeaveTheAnnouncedBuffersAsTheyWere)
{
    Open(kMonoCamera);
    const auto buffers = AnnounceAndQueue(2);
    // Only the next call of the named function fails, with this code and text; the calls after it
    // run as usual.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_DataStream_AllocAndAnnounceBuffer", KESTREL_RETURN_CODE_BAD_ALLOC,
                                        "no memory"),
              0);
    EXPECT_THROW(stream->AllocAndAnnounceBuffer(64, nullptr), BadAllocException);
    EXPECT_EQ(stream->AnnouncedBuffers(), buffers);

    // Flushed first, so that the revoke has no reason to fail but the one set on the next line.
    stream->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_DataStream_RevokeBuffer", KESTREL_RETURN_CODE_ERROR, "refused"), 0);
    EXPECT_THROW(stream->RevokeAllBuffers(), InternalErrorException);
    // The very first revoke failed, so both buffers have to be listed still, in their old order.
    EXPECT_EQ(stream->AnnouncedBuffers(), buffers);
    EXPECT_EQ(buffers[0]->ParentDataStream(), stream);

    // The destructor swallows a failed flush and still revokes and releases.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_DataStream_Flush", KESTREL_RETURN_CODE_ERROR, "refused"), 0);
    const uint64_t destructs = kestrel_testing_call_count("KESTREL_DataStream_Destruct");
    EXPECT_NO_THROW(stream.reset());
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_DataStream_Destruct"), destructs + 1);
}

TEST_F(StreamBinding, InfosChunksAndEventsAreReadInTwoCallsAndReleasedOnce)
{
    Open(kMonoCamera);
    // Transfer status answered with no bytes at all.
    ASSERT_EQ(SimulatedProducer::Get().Function<PSimCtl_SetTransferStatusFormat>("SimCtl_SetTransferStatusFormat")(
                  DeviceId().c_str(), KESTREL_INFO_DATA_TYPE_UINT16, 0),
              0);
    // Switched on before AnnounceAndQueue, which reads PayloadSize, so the buffers get the size
    // that holds with chunks on.
    SetBoolean("ChunkModeActive", true);
    AnnounceAndQueue(2);
    Start();
    const auto buffer = NextBuffer();
    const uint64_t infoCalls = kestrel_testing_call_count("KESTREL_Buffer_GetInfo");
    const auto info = buffer->Info(KESTREL_BUFFER_INFO_TRAILER_STATUS);
    // One call asks for the size and one for the content, and the second is made even though the
    // size is 0.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Buffer_GetInfo"), infoCalls + 2);
    EXPECT_EQ(info.first, KESTREL_INFO_DATA_TYPE_UINT16);
    EXPECT_TRUE(info.second.empty());

    const uint64_t chunkReleases = kestrel_testing_call_count("KESTREL_BufferChunk_Destruct");
    {
        const auto first = buffer->Chunks();
        const auto second = buffer->Chunks();
        ASSERT_FALSE(first.empty());
        // Each Chunks() call makes objects of its own for the same chunks: different pointers,
        // equal ids.
        EXPECT_NE(first.front(), second.front());
        EXPECT_EQ(first.front()->ID(), second.front()->ID());
        EXPECT_EQ(kestrel_testing_call_count("KESTREL_BufferChunk_Destruct"), chunkReleases);
    }
    // Two calls to Chunks() lead to two releases, and to none while their results are in scope.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_BufferChunk_Destruct"), chunkReleases + 2);
    Stop();

    auto controller = device->EnableEvents(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
    ASSERT_EQ(SimulatedProducer::Get().Function<PSimCtl_FireEvent>("SimCtl_FireEvent")(
                  DeviceId().c_str(), KESTREL_EVENT_TYPE_REMOTE_DEVICE, 0x9001, nullptr, 0),
              0);
    const uint64_t eventReleases = kestrel_testing_call_count("KESTREL_Event_Destruct");
    {
        auto event = controller->WaitForEvent(kFrameTimeoutMs);
        // Both the moved-from and the new owner end with this block, yet the event must be
        // released once only.
        const auto moved = std::move(event);
        EXPECT_EQ(moved->ID(), 0x9001u);
        EXPECT_EQ(kestrel_testing_call_count("KESTREL_Event_Destruct"), eventReleases);
    }
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Event_Destruct"), eventReleases + 1);
}

}  // namespace
}  // namespace kestrel_core_test
