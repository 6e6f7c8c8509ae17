/*
 * Checks how the library behaves across threads and over time: the last error belongs to each
 * thread, one set of handles serves several workers while the gamma keeps changing, and image
 * memory is given back after use stops. Worker threads only count problems in atomics, and the
 * main thread checks the totals after joining them. The memory test runs on one thread and polls
 * the process's heap and resident sizes until they come back near their starting level or a time
 * limit passes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "testing/MemoryInUse.h"

using namespace kestrel_ipl_test;

TEST(KestrelIplThreads, EachThreadReadsItsOwnLastError)
{
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        // t is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &mismatches] {
            const std::uint32_t code = 0x7100000u + t;
            char expected[16];
            // Thread 2 looks for "0x07100002", a text no other thread's error contains. Ten
            // characters and the terminator fit the buffer.
            std::snprintf(expected, sizeof expected, "0x%08X", code);
            for (int i = 0; i < 300; ++i) {
                KESTREL_IPL_IMAGE image = nullptr;
                KESTREL_IPL_Image_Construct(code, 1, 1, &image);
                // Gives the other threads a chance to fail between this thread's error and its
                // reading of it. Without the pause, an error shared between threads would be
                // caught less often.
                std::this_thread::yield();
                if (LastErrorText().find(expected) == std::string::npos) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(KestrelIplThreads, SharedHandlesServeConcurrentFrames)
{
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    KESTREL_IPL_IMAGE_TRANSFORMER transformer = nullptr;
    KESTREL_IPL_GAMMA_CORRECTOR gamma = nullptr;
    ASSERT_EQ(KESTREL_IPL_ImageConverter_Construct(&converter), 0);
    ASSERT_EQ(KESTREL_IPL_ImageTransformer_Construct(&transformer), 0);
    ASSERT_EQ(KESTREL_IPL_GammaCorrector_Construct(&gamma), 0);

    // A flat mosaic stays one colour through every step, so each result has only
    // the values one of the gamma settings gives.
    const float settings[] = {1.0f, 2.2f, 0.5f};
    std::set<std::uint32_t> allowedRed;
    for (float g : settings) {
        // The red input of 120 becomes 120 at gamma 1, 181 at 2.2 and 56 at 0.5. Any other result
        // means that a frame did not get one whole setting.
        allowedRed.insert(static_cast<std::uint32_t>(std::lround(255 * std::pow(120 / 255.0, 1.0 / g))));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Changes the shared gamma for as long as the workers run. The first setting equals the
    // corrector's initial gamma of 1, so frames corrected before the first change also give an
    // allowed value.
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i) {
            KESTREL_IPL_GammaCorrector_SetGamma(gamma, &settings[i % 3]);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            // Each frame has its own images; only the three handles are shared between workers.
            for (int frame = 0; frame < 25; ++frame) {
                ImagePtr mosaic = MakeImage(KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8, 64, 48);
                // Red sites, at even x and even y, hold 120, blue sites, at odd x and odd y, hold
                // 10, and the green sites between them hold 60.
                Fill(mosaic, [](std::uint64_t x, std::uint64_t y, std::uint64_t) {
                    return (x & 1) == 0 && (y & 1) == 0 ? 120u : (x & 1) && (y & 1) ? 10u : 60u;
                });
                KESTREL_IPL_IMAGE converted = nullptr;
                if (KESTREL_IPL_ImageConverter_Convert(converter, mosaic.get(), KESTREL_IPL_PIXEL_FORMAT_RGB8,
                                                       &converted) != 0) {
                    ++failures;
                    continue;
                }
                // Takes ownership at once, so the failure path below releases the converted image
                // as well.
                ImagePtr rgb(converted);
                if (KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer, rgb.get()) != 0 ||
                    KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, rgb.get(), 90) != 0 ||
                    KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, rgb.get()) != 0) {
                    ++failures;
                    continue;
                }
                // The quarter turn makes 64x48 into 48x64. Size is tested first, so the corner
                // (47, 63) is read only when it exists; otherwise Sample could throw, and an
                // exception leaving a thread ends the process. Equal opposite corners show that
                // one curve served the whole frame.
                if (WidthOf(rgb) != 48 || HeightOf(rgb) != 64 || !allowedRed.count(Sample(rgb, 47, 63, 0)) ||
                    Sample(rgb, 0, 0, 0) != Sample(rgb, 47, 63, 0)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // The setter stops only after the workers finish, so the gamma can change during any frame. It
    // is joined before the handles are destroyed, as it still uses the corrector.
    stop = true;
    setter.join();
    EXPECT_EQ(failures.load(), 0);

    KESTREL_IPL_GammaCorrector_Destruct(gamma);
    KESTREL_IPL_ImageTransformer_Destruct(transformer);
    KESTREL_IPL_ImageConverter_Destruct(converter);
}

// Images made frame after frame reuse the memory of those released before them, but once no
// frame has come for a while that memory goes back: after every stream of a cycle has ended
// the process holds no more than before it, cycle after cycle. Large frames are mapped past
// the allocator except under AddressSanitizer, so both figures are watched.
TEST(KestrelIplThreads, IdleImageMemoryGoesBackAfterTheFramesStop)
{
    // 8 MiB. The six frames alive together take at least 6 * 4 = 24 MiB, so keeping even one set
    // of them would exceed the slack.
    constexpr std::size_t kSlack = std::size_t(8) << 20;
    const auto held = [] { return std::make_pair(testsupport::heapInUse(), testsupport::residentBytes()); };
    const auto within = [&](const std::pair<std::size_t, std::size_t>& now,
                            const std::pair<std::size_t, std::size_t>& before) {
#if defined(__SANITIZE_ADDRESS__)
        // Its quarantine keeps freed memory resident.
        return now.first <= before.first + kSlack;
#else
        return now.first <= before.first + kSlack && now.second <= before.second + kSlack;
#endif
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto before = held();
        for (int frame = 0; frame < 3; ++frame) {
            // Owned by this pass of the loop: six images exist at once, and all are released
            // before the next pass makes its own.
            std::vector<ImagePtr> frames;
            for (int camera = 0; camera < 6; ++camera) {
                // The second cycle uses a height of 2112 in place of 2048, so its buffers differ
                // in size from those of the first.
                frames.push_back(MakeImage(KESTREL_IPL_PIXEL_FORMAT_MONO8, 2048, 2048 + 64 * cycle));
                std::uint8_t* data = nullptr;
                ASSERT_EQ(KESTREL_IPL_Image_GetData(frames.back().get(), &data), 0);
                // Writing every byte makes the pages resident; mapped pages that are never touched
                // might not show in the figure.
                std::memset(data, frame, 2048 * (2048 + 64 * cycle));
            }
        }
        auto now = held();
        // Waits up to five seconds for the memory to go back and stops early once it has. The
        // steady clock keeps changes to the system time from altering the wait.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!within(now, before) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = held();
        }
        EXPECT_TRUE(within(now, before)) << "cycle " << cycle << ": before " << before.first << " bytes allocated, "
                                         << before.second << " resident; five seconds after the last frame "
                                         << now.first << " and " << now.second;
    }
}
