/*
 * Checks that CallAndCheckReturnCode takes no memory through operator new as long as the wrapped
 * call succeeds. The global operator is replaced for the whole test program and counts while a
 * flag is set; AllocationsDuring sets the flag around a piece of work and returns the count. A
 * failing call is measured too, as proof that the counter sees allocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/kestrel_testing.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// GCC sees the replaced operators' malloc/free pairing through inlining and warns, wrongly,
// that delete frees memory of a mismatched allocation function.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (counting.load()) {
        ++allocations;
    }
    // malloc(0) may return null, which would pass for lack of memory, so an empty request takes
    // one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using kestrel::core::CallAndCheckReturnCode;

KESTREL_RETURN_CODE FakePortRead(KESTREL_PORT, uint64_t, void* data, size_t size)
{
    // Needs a size of at least 1; with the four bytes of the test it sets bytes[3].
    static_cast<unsigned char*>(data)[size - 1] = 1;
    return KESTREL_RETURN_CODE_SUCCESS;
}

// The work must not throw, or counting would stay on; the failing case therefore catches inside
// its own lambda.
long AllocationsDuring(const std::function<void()>& work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations.load();
}

TEST(SuccessPathAllocationTest, SuccessfulCallsAllocateNothing)
{
    // Built before counting starts, since making a std::function or a vector may allocate.
    const std::function<int(KESTREL_FLAG*)> isInitialized = [](KESTREL_FLAG* out) {
        return KESTREL_Library_IsInitialized(out);
    };
    KESTREL_FLAG flag = 0;
    std::vector<uint8_t> bytes(4, 0);
    const auto port = reinterpret_cast<KESTREL_PORT>(std::uintptr_t{1});
    kestrel_testing_call_count("KESTREL_Library_IsInitialized");  // the library's first-use set-up, outside the count

    const long counted = AllocationsDuring([&] {
        for (int i = 0; i < 100; ++i) {
            CallAndCheckReturnCode([&] { return isInitialized(&flag); });
            CallAndCheckReturnCode(&FakePortRead, port, 0x10, bytes);
        }
    });
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(bytes[3], 1);

    // The count itself works: a failure composes its text.
    const long failing = AllocationsDuring([] {
        try {
            CallAndCheckReturnCode([] { return KESTREL_RETURN_CODE_ERROR; });
        } catch (const kestrel::core::Exception&) {
        }
    });
    EXPECT_GT(failing, 0);
}

}  // namespace
