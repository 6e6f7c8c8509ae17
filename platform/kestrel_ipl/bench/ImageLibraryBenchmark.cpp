// Each library operation next to two references of the same run: the same work called
// directly in OpenCV where it has it, and a plain copy of the bytes it reads or writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kestrel_ipl/kestrel_ipl.h"
#include "lumeyard_bench/BenchmarkMain.h"

namespace {

// Times image conversions, in-place transforms, gamma and histograms at two frame sizes, next to
// OpenCV calls and plain copies. Each BM_ function passes its constants to a shared body, which
// prepares the input outside the timed loop, runs the operation inside it and reports pixels as
// the items processed, so the rates of different benchmarks can be compared. The number given at
// registration, 5 or 12, picks the frame size and becomes the end of the benchmark's name, which
// main relies on to choose what to compare.
struct Size {
    int width, height;
};
constexpr Size k5MP{2592, 1944};
constexpr Size k12MP{4000, 3000};

Size SizeOf(const benchmark::State& state)
{
    // Any argument other than 5 selects the 4000 by 3000 frame, so a further size needs a case
    // here as well as in FRAME_SIZES.
    return state.range(0) == 5 ? k5MP : k12MP;
}

std::vector<std::uint8_t> RandomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    // The fixed seed gives the same bytes in each run, so timings do not vary with the image
    // content.
    std::mt19937 generator(7);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Keeps the pixel buffer together with the image built over it. The destructor body runs before
// the members are destroyed, so the image is destructed while the buffer still exists.
struct Frame {
    std::vector<std::uint8_t> bytes;
    KESTREL_IPL_IMAGE image = nullptr;
    Frame(std::uint32_t format, Size size)
    {
        std::uint64_t storage = 0;
        // Width is widened before the multiplication, so the pixel count is formed in 64 bits.
        KESTREL_IPL_PixelFormat_GetStorageSize(format, std::uint64_t(size.width) * size.height, &storage);
        bytes = RandomBytes(storage);
        std::uint64_t bits = 0;
        KESTREL_IPL_PixelFormat_GetBitsPerChannel(format, &bits);
        std::uint64_t one = 0, two = 0;
        KESTREL_IPL_PixelFormat_GetStorageSize(format, 1, &one);
        KESTREL_IPL_PixelFormat_GetStorageSize(format, 2, &two);
        // Finds formats that keep each sample in whole 16-bit units. Twelve bits unpacked need 2
        // bytes for one pixel and 4 for two, which passes; packed, they need 3 bytes for two
        // pixels, which is not twice the whole bytes of one.
        if (bits > 8 && two == 2 * one && one % 2 == 0) {
            for (std::size_t i = 1; i < bytes.size(); i += 2) {
                // Odd indexes hold the high bytes of little-endian samples. For 12 bits the mask
                // is (1 << 4) - 1 = 15, which limits a sample to 4095; for 16 bits it is 255 and
                // changes nothing. Without it, random samples would exceed the format's range.
                bytes[i] &= static_cast<std::uint8_t>((1u << (bits - 8)) - 1);
            }
        }
        // Comes last because it passes the buffer's address: bytes must not be resized or replaced
        // afterwards.
        KESTREL_IPL_Image_ConstructFromBuffer(format, bytes.data(), bytes.size(), size.width, size.height, &image);
    }
    ~Frame() { KESTREL_IPL_Image_Destruct(image); }
};

void SetPixels(benchmark::State& state, Size size)
{
    // To be called after the timed loop, when the iteration count is final. The rate then reads as
    // pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(size.width) * size.height);
}

void Convert(benchmark::State& state, std::uint32_t from, std::uint32_t to)
{
    const Size size = SizeOf(state);
    Frame frame(from, size);
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    KESTREL_IPL_ImageConverter_Construct(&converter);
    for (auto _ : state) {
        KESTREL_IPL_IMAGE out = nullptr;
        if (KESTREL_IPL_ImageConverter_Convert(converter, frame.image, to, &out) != 0) {
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            // The converter is still destructed below.
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        // Each pass receives a new image, so destructing it here keeps memory from growing; its
        // cost is part of the measured time. The converter is built once, outside the timing.
        KESTREL_IPL_Image_Destruct(out);
    }
    KESTREL_IPL_ImageConverter_Destruct(converter);
    SetPixels(state, size);
}

void CopyReference(benchmark::State& state, std::size_t bytesPerPixel)
{
    const Size size = SizeOf(state);
    const std::size_t bytes = bytesPerPixel * size.width * size.height;
    std::vector<std::uint8_t> source = RandomBytes(bytes);
    std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[bytes]);
    // The new array is not initialised. Writing it once beforehand makes the system supply its
    // pages now, not during the first timed copy.
    std::memset(target.get(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(target.get(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    SetPixels(state, size);
}

void OpenCvDemosaic(benchmark::State& state, int type, int code)
{
    const Size size = SizeOf(state);
    cv::Mat source(size.height, size.width, type);
    // The upper bound of randu is exclusive, so 16-bit samples reach 4094 at most and stay within
    // 12 bits.
    cv::randu(source, 0, type == CV_8UC1 ? 255 : 4095);
    cv::Mat target;
    for (auto _ : state) {
        // This assignment shares the pixels without copying them, so the 8-bit case pays for the
        // demosaic alone. In the other case convertTo gives work a buffer of its own, because the
        // type differs, and source stays unchanged for the next pass.
        cv::Mat work = source;
        if (type != CV_8UC1) {
            // Dividing by 16 brings 12 bits down to 8, for example 4080 to 255. Results that round
            // to 256 are clipped to 255. This step is timed too, as part of getting from 12-bit
            // input to 8-bit colour.
            source.convertTo(work, CV_8UC1, 1.0 / 16);
        }
        cv::cvtColor(work, target, code);
        benchmark::ClobberMemory();
    }
    SetPixels(state, size);
}

void Transform(benchmark::State& state, int operation)
{
    const Size size = SizeOf(state);
    Frame frame(0x02180014u, size);  // RGB8
    KESTREL_IPL_IMAGE_TRANSFORMER transformer = nullptr;
    KESTREL_IPL_ImageTransformer_Construct(&transformer);
    for (auto _ : state) {
        // Operation 0 mirrors and any other value rotates. The frame is not reset between passes,
        // so each pass works on the result of the one before.
        const KESTREL_IPL_RETURN_CODE rc =
            operation == 0 ? KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer, frame.image)
                           : KESTREL_IPL_ImageTransformer_RotateInPlace(transformer, frame.image, 90);
        if (rc != 0) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    KESTREL_IPL_ImageTransformer_Destruct(transformer);
    SetPixels(state, size);
}

void OpenCvTransform(benchmark::State& state, int operation)
{
    const Size size = SizeOf(state);
    cv::Mat image(size.height, size.width, CV_8UC3);
    cv::randu(image, 0, 255);
    cv::Mat rotated;
    for (auto _ : state) {
        if (operation == 0) {
            cv::flip(image, image, 1);
        } else {
            cv::rotate(image, rotated, cv::ROTATE_90_CLOCKWISE);
            // rotate writes to a second matrix, so copying back stands for the cost of working in
            // place. Rotated has width and height swapped but the same number of bytes, 2592 *
            // 1944 * 3 = 15116544 for the smaller frame; image keeps its own shape.
            std::memcpy(image.data, rotated.data, image.total() * image.elemSize());
        }
        benchmark::ClobberMemory();
    }
    SetPixels(state, size);
}

void Gamma(benchmark::State& state)
{
    const Size size = SizeOf(state);
    Frame frame(0x02180014u, size);
    KESTREL_IPL_GAMMA_CORRECTOR gamma = nullptr;
    KESTREL_IPL_GammaCorrector_Construct(&gamma);
    const float value = 2.2f;
    // Set once before the loop, so the timing covers the correction itself and not its
    // configuration.
    KESTREL_IPL_GammaCorrector_SetGamma(gamma, &value);
    for (auto _ : state) {
        KESTREL_IPL_GammaCorrector_ApplyInPlace(gamma, frame.image);
        benchmark::ClobberMemory();
    }
    KESTREL_IPL_GammaCorrector_Destruct(gamma);
    SetPixels(state, size);
}

void OpenCvLut(benchmark::State& state)
{
    const Size size = SizeOf(state);
    cv::Mat image(size.height, size.width, CV_8UC3);
    cv::randu(image, 0, 255);
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        // Inverting twice gives the start value again, 255 - (255 - i) = i, so the image does not
        // drift to a few values over many passes.
        table.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255 - i);
    }
    for (auto _ : state) {
        // The table has a single channel, so OpenCV applies it to all three channels of the image.
        cv::LUT(image, table, image);
        benchmark::ClobberMemory();
    }
    SetPixels(state, size);
}

// The bins of every channel add up to the pixels: a histogram that lost or invented
// counts fails the run.
bool CountsEveryPixel(KESTREL_IPL_HISTOGRAM histogram, std::uint64_t pixels)
{
    std::uint64_t channels = 0;
    // Zero channels must fail here, since the loop below would otherwise check nothing and report
    // success.
    if (KESTREL_IPL_Histogram_GetNumChannels(histogram, &channels) != 0 || channels == 0) {
        return false;
    }
    for (std::uint64_t c = 0; c < channels; ++c) {
        std::uint64_t count = 0;
        // With no buffer the call supplies the bin count. A count left at 0 is caught by the next
        // test.
        KESTREL_IPL_Histogram_GetBins(histogram, c, nullptr, &count);
        std::vector<std::uint64_t> bins(count);
        if (count == 0 || KESTREL_IPL_Histogram_GetBins(histogram, c, bins.data(), &count) != 0) {
            return false;
        }
        std::uint64_t total = 0;
        for (const std::uint64_t bin : bins) {
            total += bin;
        }
        // Each channel on its own has to reach the pixel count: 12000000 for the larger frame, not
        // three times that for a colour image.
        if (total != pixels) {
            return false;
        }
    }
    return true;
}

void Histogram(benchmark::State& state, std::uint32_t format)
{
    const Size size = SizeOf(state);
    Frame frame(format, size);
    for (auto _ : state) {
        KESTREL_IPL_HISTOGRAM histogram = nullptr;
        if (KESTREL_IPL_Histogram_Construct(frame.image, &histogram) != 0) {
            state.SkipWithError("histogram failed");
            break;
        }
        benchmark::DoNotOptimize(histogram);
        KESTREL_IPL_Histogram_Destruct(histogram);
    }
    // The check builds one more histogram after the loop, so its cost stays out of the timing.
    KESTREL_IPL_HISTOGRAM checked = nullptr;
    // The order matters: the bins are looked at only if the histogram could be built.
    if (KESTREL_IPL_Histogram_Construct(frame.image, &checked) != 0 ||
        !CountsEveryPixel(checked, std::uint64_t(size.width) * size.height)) {
        state.SkipWithError("the bins do not count every pixel");
    }
    KESTREL_IPL_Histogram_Destruct(checked);
    SetPixels(state, size);
}

// calcHist once per channel: it has no one-pass form for separate channel histograms.
void OpenCvHistogram(benchmark::State& state, int channelCount)
{
    const Size size = SizeOf(state);
    cv::Mat image(size.height, size.width, CV_8UC(channelCount));
    cv::randu(image, 0, 255);
    const int bins[] = {256};
    // The upper limit is exclusive, so 0 to 256 gives each 8-bit value its own bin.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    // Three slots, so channelCount may be 3 at most.
    cv::Mat histogram[3];
    for (auto _ : state) {
        for (int c = 0; c < channelCount; ++c) {
            const int channels[] = {c};
            cv::calcHist(&image, 1, channels, cv::Mat(), histogram[c], 1, bins, ranges);
        }
        benchmark::ClobberMemory();
    }
    // calcHist stores counts as 32-bit floats, which are exact for whole numbers up to 16777216,
    // so even 12000000 pixels in one bin compare exactly.
    if (cv::sum(histogram[channelCount - 1])[0] != double(size.width) * size.height) {
        state.SkipWithError("calcHist did not count every pixel");
    }
    SetPixels(state, size);
}

// Conversions.
void BM_BayerRG8_to_BGR8(benchmark::State& s)
{
    Convert(s, 0x01080009u, 0x02180015u);
}
void BM_BayerRG8_to_BGR8_OpenCV(benchmark::State& s)
{
    OpenCvDemosaic(s, CV_8UC1, cv::COLOR_BayerRGGB2BGR);
}
void BM_BayerRG8_to_RGB8(benchmark::State& s)
{
    Convert(s, 0x01080009u, 0x02180014u);
}
void BM_BayerRG12_to_RGB8(benchmark::State& s)
{
    Convert(s, 0x01100011u, 0x02180014u);
}
void BM_BayerRG12_to_RGB8_OpenCV(benchmark::State& s)
{
    // Takes two steps, down to 8 bits and then demosaic, where the library's benchmark above makes
    // one call.
    OpenCvDemosaic(s, CV_16UC1, cv::COLOR_BayerRGGB2RGB);
}
void BM_BayerRG12_to_BayerRG8(benchmark::State& s)
{
    Convert(s, 0x01100011u, 0x01080009u);
}
void BM_Copy_3BytesPerPixel(benchmark::State& s)
{
    // Matches the bytes of an 8-bit three-channel result, a reference for the cost of writing it.
    CopyReference(s, 3);
}
void BM_Mono12p_to_Mono8(benchmark::State& s)
{
    Convert(s, 0x010C0047u, 0x01080001u);
}
void BM_Mono10g40_to_Mono8(benchmark::State& s)
{
    Convert(s, 0x4000000Fu, 0x01080001u);
}
void BM_BayerRG12g24_to_BayerRG8(benchmark::State& s)
{
    Convert(s, 0x40000011u, 0x01080009u);
}
void BM_Copy_1BytePerPixel(benchmark::State& s)
{
    CopyReference(s, 1);
}
// The bytes an unpacked 10 to 16-bit image holds.
void BM_Copy_2BytesPerPixel(benchmark::State& s)
{
    CopyReference(s, 2);
}
// In-place operations on RGB8.
void BM_MirrorLeftRight(benchmark::State& s)
{
    Transform(s, 0);
}
void BM_MirrorLeftRight_OpenCV(benchmark::State& s)
{
    // The operation number must be the same as in the library's benchmark, or the pair compares
    // different work.
    OpenCvTransform(s, 0);
}
void BM_Rotate90(benchmark::State& s)
{
    Transform(s, 1);
}
void BM_Rotate90_OpenCV(benchmark::State& s)
{
    OpenCvTransform(s, 1);
}
void BM_Gamma(benchmark::State& s)
{
    Gamma(s);
}
void BM_Gamma_OpenCVLut(benchmark::State& s)
{
    // Both sides work on 8-bit three-channel data in place; the table lookup serves as the OpenCV
    // counterpart to the gamma call.
    OpenCvLut(s);
}
void BM_HistogramMono8(benchmark::State& s)
{
    Histogram(s, 0x01080001u);
}
void BM_HistogramMono8_OpenCV(benchmark::State& s)
{
    OpenCvHistogram(s, 1);
}
void BM_HistogramRGB8(benchmark::State& s)
{
    Histogram(s, 0x02180014u);
}
void BM_HistogramRGB8_OpenCV(benchmark::State& s)
{
    OpenCvHistogram(s, 3);
}

}  // namespace

// Starts without an arrow because each registration below writes it before the macro. The two
// arguments make the names end in "/5" and "/12".
#define FRAME_SIZES Arg(5)->Arg(12)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BayerRG8_to_BGR8)->FRAME_SIZES;
BENCHMARK(BM_BayerRG8_to_BGR8_OpenCV)->FRAME_SIZES;
BENCHMARK(BM_BayerRG8_to_RGB8)->FRAME_SIZES;
BENCHMARK(BM_BayerRG12_to_RGB8)->FRAME_SIZES;
BENCHMARK(BM_BayerRG12_to_RGB8_OpenCV)->FRAME_SIZES;
BENCHMARK(BM_BayerRG12_to_BayerRG8)->FRAME_SIZES;
BENCHMARK(BM_Copy_3BytesPerPixel)->FRAME_SIZES;
BENCHMARK(BM_Mono12p_to_Mono8)->FRAME_SIZES;
BENCHMARK(BM_Mono10g40_to_Mono8)->FRAME_SIZES;
BENCHMARK(BM_BayerRG12g24_to_BayerRG8)->FRAME_SIZES;
BENCHMARK(BM_Copy_1BytePerPixel)->FRAME_SIZES;
BENCHMARK(BM_Copy_2BytesPerPixel)->FRAME_SIZES;
BENCHMARK(BM_MirrorLeftRight)->FRAME_SIZES;
BENCHMARK(BM_MirrorLeftRight_OpenCV)->FRAME_SIZES;
BENCHMARK(BM_Rotate90)->FRAME_SIZES;
BENCHMARK(BM_Rotate90_OpenCV)->FRAME_SIZES;
BENCHMARK(BM_Gamma)->FRAME_SIZES;
BENCHMARK(BM_Gamma_OpenCVLut)->FRAME_SIZES;
BENCHMARK(BM_HistogramMono8)->FRAME_SIZES;
BENCHMARK(BM_HistogramMono8_OpenCV)->FRAME_SIZES;
BENCHMARK(BM_HistogramRGB8)->FRAME_SIZES;
BENCHMARK(BM_HistogramRGB8_OpenCV)->FRAME_SIZES;

int main(int argc, char** argv)
{
    // Rebuilds registered names from function names, such as "BM_HistogramRGB8/5". Renaming a
    // function or dropping Arg(5) therefore has to be followed here.
    const auto at5MP = [](const char* subject, const char* reference, double goal) {
        return lumeyard_bench::Ratio{std::string(subject) + "/5", std::string(reference) + "/5", goal};
    };
    // The smoke run takes the 5 MP frames only.
    return lumeyard_bench::RunBenchmarks(argc, argv, {at5MP("BM_HistogramRGB8", "BM_HistogramRGB8_OpenCV", 1.2)},
                                         "/5$");
}
