#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "img/gui/QImageConversion.h"
#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageTransformer.h"

namespace ipl = kestrel::ipl;

TEST(IplBindingThreads, CamerasShareTheToolkitConverter)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 20; ++i) {
                ipl::Image frame(0x01100011u, 32, 16);  // BayerRG12
                auto* words = reinterpret_cast<std::uint16_t*>(frame.Data());
                for (int p = 0; p < 32 * 16; ++p) {
                    words[p] = static_cast<std::uint16_t>((p * 13 + t) & 0x0FFF);
                }
                try {
                    const QImage image = img::gui::ConvertToQImage(frame);
                    if (image.format() != QImage::Format_Grayscale8 || image.width() != 32 ||
                        image.constScanLine(15)[31] != (((32 * 16 - 1) * 13 + t) & 0x0FFF) >> 4) {
                        ++failures;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(IplBindingThreads, GammaChangesWhileFramesAreCorrected)
{
    ipl::GammaCorrector gamma;
    const ipl::ImageConverter converter;
    const ipl::ImageTransformer transformer;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread gui([&] {
        const float values[] = {0.5f, 1.0f, 2.0f, 100.0f};
        for (int i = 0; !stop.load(); ++i) {
            try {
                gamma.SetGamma(values[i % 4]);
            } catch (const ipl::OutOfRangeException&) {
                // the refused value leaves the previous one in place
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; ++t) {
        pool.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                try {
                    ipl::Image raw(0x01080009u, 16, 8);
                    ipl::Image frame = converter.Convert(raw, 0x02180014u);
                    transformer.MirrorUpDownInPlace(frame);
                    gamma.ApplyInPlace(frame);
                    if (frame.Width() != 16 || frame.PixelFormat() != 0x02180014u) {
                        ++failures;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    stop = true;
    gui.join();
    EXPECT_EQ(failures.load(), 0);
}
