// Buffers whose values no camera should send: the program stands in for a few of the
// SDK's buffer queries (its definitions take the place of the library's for the binding)
// and answers with faulty values for a real buffer of a simulated camera.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "StreamingCamera.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/ipl/ImageFromBuffer.h"

namespace {

constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();

struct Fakes {
    std::atomic<int64_t> width{kUnset};
    std::atomic<int64_t> height{kUnset};
    std::atomic<int64_t> imageOffset{kUnset};
    std::atomic<int64_t> numChunks{kUnset};
    // Size of every chunk with this id.
    std::atomic<int64_t> chunkId{kUnset};
    std::atomic<int64_t> chunkSize{kUnset};
    // Every integer node's value.
    std::atomic<int64_t> integerValue{kUnset};
    // The node an enumeration entry stands for, when set: one that is no entry.
    std::atomic<KESTREL_NODE> entryAsNode{nullptr};

    void Clear()
    {
        for (auto* value : {&width, &height, &imageOffset, &numChunks, &chunkId, &chunkSize, &integerValue}) {
            *value = kUnset;
        }
        entryAsNode = nullptr;
    }
};

Fakes fakes;

template <class F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Answers `fake` when it is set, else what the library answers.
template <class Handle, class Out>
KESTREL_RETURN_CODE Answer(const std::atomic<int64_t>& fake, KESTREL_RETURN_CODE (*real)(Handle, Out*), Handle handle,
                           Out* out)
{
    const int64_t value = fake;
    if (value == kUnset || out == nullptr) {
        return real(handle, out);
    }
    *out = static_cast<Out>(value);
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace

extern "C" {

KESTREL_RETURN_CODE KESTREL_Buffer_GetWidth(KESTREL_BUFFER buffer, uint64_t* width)
{
    static const auto real = Real<decltype(&KESTREL_Buffer_GetWidth)>("KESTREL_Buffer_GetWidth");
    return Answer(fakes.width, real, buffer, width);
}

KESTREL_RETURN_CODE KESTREL_Buffer_GetHeight(KESTREL_BUFFER buffer, uint64_t* height)
{
    static const auto real = Real<decltype(&KESTREL_Buffer_GetHeight)>("KESTREL_Buffer_GetHeight");
    return Answer(fakes.height, real, buffer, height);
}

KESTREL_RETURN_CODE KESTREL_Buffer_GetImageOffset(KESTREL_BUFFER buffer, uint64_t* offset)
{
    static const auto real = Real<decltype(&KESTREL_Buffer_GetImageOffset)>("KESTREL_Buffer_GetImageOffset");
    return Answer(fakes.imageOffset, real, buffer, offset);
}

KESTREL_RETURN_CODE KESTREL_Buffer_GetNumChunks(KESTREL_BUFFER buffer, uint64_t* count)
{
    static const auto real = Real<decltype(&KESTREL_Buffer_GetNumChunks)>("KESTREL_Buffer_GetNumChunks");
    return Answer(fakes.numChunks, real, buffer, count);
}

KESTREL_RETURN_CODE KESTREL_BufferChunk_GetSize(KESTREL_BUFFER_CHUNK chunk, uint64_t* size)
{
    static const auto real = Real<decltype(&KESTREL_BufferChunk_GetSize)>("KESTREL_BufferChunk_GetSize");
    static const auto realId = Real<decltype(&KESTREL_BufferChunk_GetID)>("KESTREL_BufferChunk_GetID");
    uint64_t id = 0;
    if (fakes.chunkId == kUnset || realId(chunk, &id) != 0 || static_cast<int64_t>(id) != fakes.chunkId) {
        return real(chunk, size);
    }
    return Answer(fakes.chunkSize, real, chunk, size);
}

KESTREL_RETURN_CODE KESTREL_IntegerNode_GetValue(KESTREL_INTEGER_NODE node, int32_t cachePolicy, int64_t* value)
{
    static const auto real = Real<decltype(&KESTREL_IntegerNode_GetValue)>("KESTREL_IntegerNode_GetValue");
    const int64_t fake = fakes.integerValue;
    if (fake == kUnset || value == nullptr) {
        return real(node, cachePolicy, value);
    }
    *value = fake;
    return KESTREL_RETURN_CODE_SUCCESS;
}

KESTREL_RETURN_CODE KESTREL_EnumerationEntryNode_ToNode(KESTREL_ENUMERATION_ENTRY_NODE entry, KESTREL_NODE* node)
{
    static const auto real =
        Real<decltype(&KESTREL_EnumerationEntryNode_ToNode)>("KESTREL_EnumerationEntryNode_ToNode");
    const KESTREL_NODE fake = fakes.entryAsNode;
    if (fake == nullptr || node == nullptr) {
        return real(entry, node);
    }
    *node = fake;
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // extern "C"

namespace kestrel_core_test {
namespace {

using namespace kestrel::core;
namespace ipl = kestrel::ipl;

constexpr const char* kMonoCamera = "QVR24050002";
constexpr int64_t kImageChunkId = 1;

class FaultyBufferTest : public StreamingCameraTest {
protected:
    void TearDown() override
    {
        fakes.Clear();
        StreamingCameraTest::TearDown();
    }

    // One frame held by the test; its image is made later, under the fakes.
    std::shared_ptr<Buffer> GrabOne()
    {
        AnnounceAndQueue(2);
        Start();
        auto buffer = NextBuffer();
        Stop();
        return buffer;
    }

    template <class Set>
    std::string RefusalWith(const std::shared_ptr<Buffer>& buffer, Set set)
    {
        set();
        std::string text;
        try {
            ipl::ImageFromBuffer(buffer);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidCastException& error) {
            text = error.what();
        }
        fakes.Clear();
        return text;
    }
};

TEST_F(FaultyBufferTest, ImageBuffersWithValuesOutsideTheirMemoryAreRefused)
{
    Open(kMonoCamera);
    SetBoolean("ChunkModeActive", true);
    SetEnumeration("ChunkSelector", "LineInfo");
    SetBoolean("ChunkEnable", true);
    const auto buffer = GrabOne();
    ASSERT_EQ(ipl::ImageFromBuffer(buffer).Height(), 64u);
    const auto size = static_cast<int64_t>(buffer->Size());

    EXPECT_NE(RefusalWith(buffer,
                          [] {
                              fakes.chunkId = KESTREL_CHUNK_ID_LINE_INFO;
                              fakes.chunkSize = 7;
                          })
                  .find("fewer than 8"),
              std::string::npos);
    EXPECT_NE(RefusalWith(buffer, [] { fakes.height = 0; }).find("height of 0"), std::string::npos);
    EXPECT_NE(RefusalWith(buffer, [] { fakes.height = 32; }).find("outside"), std::string::npos);
    EXPECT_NE(RefusalWith(buffer, [&] { fakes.imageOffset = size + 1; }).find("beyond"), std::string::npos);
    // Inside the buffer, but too little is left for the image.
    EXPECT_NE(RefusalWith(buffer, [&] { fakes.imageOffset = size - 100; }).find("smaller"), std::string::npos);
    EXPECT_NE(RefusalWith(buffer, [] { fakes.width = int64_t{1} << 62; }).find("too large"), std::string::npos);
}

TEST_F(FaultyBufferTest, ChunkOnlyBuffersWithFaultyChunksAreRefused)
{
    Update();
    SimulatedProducer::Get().SetDeviceVariants(kMonoCamera, SIM_VARIANT_CHUNK_ONLY);
    Open(kMonoCamera);
    const auto buffer = GrabOne();
    ASSERT_EQ(ipl::ImageFromBuffer(buffer).Width(), 64u);

    EXPECT_EQ(RefusalWith(buffer, [] { fakes.numChunks = 0; }), "Buffer has no chunks.");
    EXPECT_EQ(RefusalWith(buffer,
                          [] {
                              fakes.chunkId = kImageChunkId;
                              fakes.chunkSize = 64 * 64 - 1;
                          }),
              "The buffer's first chunk's size (4095) is smaller than the expected data size (4096).");
    EXPECT_NE(RefusalWith(buffer, [] { fakes.integerValue = -1; }).find("not positive"), std::string::npos);
    EXPECT_NE(RefusalWith(buffer, [] { fakes.integerValue = int64_t{1} << 33; }).find("too large"), std::string::npos);
    // A current entry that turns out to be no entry node.
    const KESTREL_NODE format = nodeMap->LookupNode("ChunkPixelFormat")->NodeHandle();
    EXPECT_EQ(RefusalWith(buffer, [&] { fakes.entryAsNode = format; }),
              "Buffer's ChunkPixelFormat has no current entry.");
}

}  // namespace
}  // namespace kestrel_core_test
