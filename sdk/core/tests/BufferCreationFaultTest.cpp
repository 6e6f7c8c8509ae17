// A buffer the library announced whose object cannot be made: the program replaces the
// single-object allocation functions (the array forms stay a matched pair of the runtime's),
// so that the allocation right after the library's announce fails.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "StreamingCamera.h"

namespace {

thread_local bool failAfterAnnounce = false;
thread_local bool failNextAllocation = false;
std::atomic<int> revoked{0};

template <class F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// GCC sees the replaced operators' malloc/free pairing through inlining and warns, wrongly,
// that delete frees memory of a mismatched allocation function.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

extern "C" {

KESTREL_RETURN_CODE KESTREL_DataStream_AllocAndAnnounceBuffer(KESTREL_DATA_STREAM stream, uint64_t size,
                                                              void* userPointer, KESTREL_BUFFER* buffer)
{
    static const auto real =
        Real<decltype(&KESTREL_DataStream_AllocAndAnnounceBuffer)>("KESTREL_DataStream_AllocAndAnnounceBuffer");
    const KESTREL_RETURN_CODE code = real(stream, size, userPointer, buffer);
    if (code == KESTREL_RETURN_CODE_SUCCESS && failAfterAnnounce) {
        failAfterAnnounce = false;
        failNextAllocation = true;
    }
    return code;
}

KESTREL_RETURN_CODE KESTREL_DataStream_RevokeBuffer(KESTREL_DATA_STREAM stream, KESTREL_BUFFER buffer)
{
    static const auto real = Real<decltype(&KESTREL_DataStream_RevokeBuffer)>("KESTREL_DataStream_RevokeBuffer");
    ++revoked;
    return real(stream, buffer);
}

}  // extern "C"

namespace kestrel_core_test {
namespace {

TEST_F(StreamingCameraTest, ABufferWhoseObjectCannotBeMadeIsRevokedAgain)
{
    Open("QVR24050002");
    const auto payload = static_cast<uint64_t>(Integer("PayloadSize"));
    revoked = 0;
    failAfterAnnounce = true;
    EXPECT_THROW(stream->AllocAndAnnounceBuffer(payload, nullptr), std::bad_alloc);
    EXPECT_EQ(revoked.load(), 1);
    EXPECT_TRUE(stream->AnnouncedBuffers().empty());

    // The stream goes on with the buffers it knows; every frame lands in one of them.
    AnnounceAndQueue(2);
    Start();
    for (int i = 0; i < 3; ++i) {
        const auto buffer = NextBuffer();
        ASSERT_NE(buffer, nullptr);
        stream->QueueBuffer(buffer);
    }
    Stop();
}

}  // namespace
}  // namespace kestrel_core_test
