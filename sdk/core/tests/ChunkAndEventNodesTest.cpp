/*
 * Checks that a camera's node map serves values from an event or from a buffer's chunks once that
 * item has been handed to it. The data tests set up the nodes first, then queue two buffers,
 * start, wait for one item and pass it to the matching update call. Reading the integer nodes
 * comes last, as their values depend on that call.
 */
#include <gtest/gtest.h>

#include "StreamingCamera.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/Exceptions.h"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;

constexpr const char* kChunkCamera = "QVR24050002";

using ChunkAndEventNodes = StreamingCameraTest;

TEST_F(ChunkAndEventNodes, EmptyBuffersAndEventsAreRefused)
{
    Open(kChunkCamera);
    EXPECT_THROW(nodeMap->UpdateChunkNodes(nullptr), InvalidArgumentException);
    EXPECT_THROW(nodeMap->UpdateEventNodes(nullptr), InvalidArgumentException);
}

TEST_F(ChunkAndEventNodes, TheExposureEndEventFeedsTheEventNodes)
{
    Open(kChunkCamera);
    auto controller = device->EnableEvents(KESTREL_EVENT_TYPE_REMOTE_DEVICE);
    // The notification switch belongs to the selected event, so the selector has to be set first.
    SetEnumeration("EventSelector", "ExposureEnd");
    SetEnumeration("EventNotification", "On");
    AnnounceAndQueue(2);
    Start();
    const auto event = controller->WaitForEvent(kFrameTimeoutMs);
    EXPECT_EQ(event->ID(), 0x9002u);
    nodeMap->UpdateEventNodes(event);
    EXPECT_EQ(Integer("EventExposureEndFrameID"), 1);
    Stop();
}

TEST_F(ChunkAndEventNodes, ChunkNodesReadTheBuffersChunks)
{
    Open(kChunkCamera);
    SetBoolean("ChunkModeActive", true);
    for (const char* chunk : {"Width", "FrameID"}) {
        // Selecting comes before enabling, since ChunkEnable acts on the selected chunk.
        SetEnumeration("ChunkSelector", chunk);
        SetBoolean("ChunkEnable", true);
    }
    AnnounceAndQueue(2);
    Start();
    const auto buffer = NextBuffer();
    ASSERT_TRUE(buffer->HasChunks());
    const auto chunks = buffer->Chunks();
    // Two chunks were enabled, yet three are expected, the first holding 64 * 64 = 4096 bytes.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0]->Size(), 64u * 64u);
    // Each call parses anew and hands out chunk objects of its own.
    EXPECT_NE(buffer->Chunks().front(), chunks.front());
    nodeMap->UpdateChunkNodes(buffer);
    EXPECT_EQ(Integer("ChunkWidth"), 64);
    EXPECT_EQ(Integer("ChunkFrameID"), static_cast<int64_t>(buffer->FrameID()));
    Stop();
}

}  // namespace
}  // namespace kestrel_core_test
