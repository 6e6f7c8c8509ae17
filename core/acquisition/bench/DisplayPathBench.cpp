// What the display path costs per 5 MP frame, from a delivered camera buffer to the
// display image (conversion, transformations, gamma, toolkit image, histogram), next to
// the image library's bare conversion of the same frame, on one core.
// Run bin/lumeyard_display_path_bench [calls] by hand in a release build; "--smoke" makes one
// call of each and checks the frame and its histogram instead.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchCamera.h"
#include "CurveLookUp.h"
#include "img/gui/QImageConversion.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "kestrel/ipl/Histogram.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageFromBuffer.h"
#include "kestrel/ipl/ImageTransformer.h"
#include "liblumeyard/HistogramDataCollector.h"
#include "lumeyard_bench/Smoke.h"

namespace {

using namespace acquisition_bench;
using kestrel::core::nodes::CommandNode;
using kestrel::core::nodes::EnumerationNode;
using kestrel::core::nodes::IntegerNode;

constexpr std::uint32_t kMono8 = 0x01080001u;
constexpr std::uint32_t kRGB8 = 0x02180014u;

int rounds = 5;

// Seconds of this thread's CPU per call, the best of several rounds.
double CpuPerCall(const std::function<void()>& call, int calls)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < calls; ++i) {
            call();
        }
        best = std::min(best, (ThreadCpuSeconds() - start) / calls);
    }
    return best;
}

// The display image has the frame's size and the histogram counts each of its pixels once
// per channel.
void CheckFrame(lumeyard_bench::Checks& checks, const char* format, const kestrel::ipl::Image& image,
                std::uint64_t width, std::uint64_t height)
{
    const std::string name(format);
    checks.Expect(image.Width() == width && image.Height() == height, name + ": the display image lost its size");
    const kestrel::ipl::Histogram histogram(image);
    const auto channels = histogram.Channels();
    checks.Expect(!channels.empty(), name + ": the histogram has no channel");
    for (const auto& channel : channels) {
        std::uint64_t counted = 0;
        for (const auto bin : channel.bins) {
            counted += bin;
        }
        checks.Expect(counted == width * height && channel.pixelCount == width * height,
                      name + ": the histogram does not count every pixel");
    }
}

// The 8-bit curve of that gamma value, as the image library makes it.
std::vector<std::uint8_t> ByteCurve(float gamma)
{
    std::vector<std::uint8_t> table(256);
    for (int v = 0; v < 256; ++v) {
        table[v] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)));
    }
    return table;
}

// The goal of the display at a gamma other than 1 depends on the fastest lookup the
// processor has: with byte permutes the curve nearly vanishes, with 16-entry shuffles it
// costs about as much as a copy of the output again, for a mono frame several.
double GammaGoal(bool mono)
{
    return kestrel_ipl::RunnablePaths().back() == kestrel_ipl::LookUpPath::Vbmi ? 1.3 : mono ? 5.0 : 2.0;
}

// The curve pass on every lookup path this processor runs. For Mono8 the pass over the
// frame next to the bare conversion, a copy. For the others the conversion puts each band of
// 32 rows through the curve while the band is in the cache, so the pass is timed band by band
// on one band, and added to the bare conversion.
void PrintPaths(const char* format, bool mono, float gammaValue, kestrel::ipl::Image& converted, double bytes,
                double bare, int calls)
{
    const std::vector<std::uint8_t> table = ByteCurve(gammaValue);
    std::uint8_t* data = converted.Data();
    const auto frameBytes = static_cast<std::uint64_t>(bytes);
    const std::uint64_t bandBytes = std::min<std::uint64_t>(frameBytes, frameBytes / converted.Height() * 32);
    for (const kestrel_ipl::LookUpPath path : kestrel_ipl::RunnablePaths()) {
        const char* name = kestrel_ipl::PathName(path);
        if (mono) {
            const double pass =
                CpuPerCall([&] { kestrel_ipl::LookUpBytes(path, table.data(), data, data, frameBytes, false); }, calls);
            std::printf("  %-10s curve pass %s: %.0f bytes/ms, %.2f x the copy\n", format, name, bytes / (pass * 1e3),
                        pass / bare);
            continue;
        }
        const double pass = CpuPerCall(
            [&] {
                for (std::uint64_t done = 0; done < frameBytes; done += bandBytes) {
                    kestrel_ipl::LookUpBytes(path, table.data(), data, data, std::min(bandBytes, frameBytes - done),
                                             false);
                }
            },
            calls);
        std::printf(
            "  %-10s curve pass %s: %.0f bytes/ms in cached bands; the conversion with it about %.2f x the "
            "bare conversion\n",
            format, name, bytes / (pass * 1e3), (bare + pass) / bare);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = lumeyard_bench::TakeSmokeFlag(argc, argv);
    const int calls = smoke ? 1 : argc > 1 ? std::atoi(argv[1]) : 10;
    if (smoke) {
        rounds = 1;
    }
    lumeyard_bench::Checks checks;
    std::vector<std::string> figures;
    StartSdk();
    {
        auto device = Descriptor("QVR24050001")->OpenDevice(kestrel::core::DeviceAccessType::Control);
        auto nodeMap = device->RemoteDevice()->NodeMaps().at(0);
        auto stream = device->DataStreams().at(0)->OpenDataStream();
        NodeOf<IntegerNode>(nodeMap, "Width")->SetValue(2448);
        NodeOf<IntegerNode>(nodeMap, "Height")->SetValue(2048);
        kestrel::ipl::ImageConverter converter;
        kestrel::ipl::ImageTransformer transformer;
        kestrel::ipl::GammaCorrector gamma;

        // Columns: the bare conversion; the display path without and with the histogram (the
        // histogram runs only while a histogram view is on); with a mirror as well; the ratios
        // of the three to the bare conversion.
        std::printf("%-12s %12s %12s %12s %12s %8s %8s %8s\n", "format", "bare ms", "display ms", "+histo ms",
                    "+mirror ms", "ratio", "+histo", "+mirror");
        struct Format {
            const char* name;
            std::uint32_t output;
        };
        for (const float gammaValue : {1.0f, 1.2f})
            for (const Format format :
                 {Format{"Mono8", kMono8}, Format{"BayerRG8", kRGB8}, Format{"BayerRG12p", kRGB8}}) {
                gamma.SetGamma(gammaValue);
                NodeOf<EnumerationNode>(nodeMap, "PixelFormat")->SetCurrentEntry(std::string(format.name));
                const auto payload = static_cast<std::uint64_t>(NodeOf<IntegerNode>(nodeMap, "PayloadSize")->Value());
                stream->Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
                stream->RevokeAllBuffers();
                auto buffer = stream->AllocAndAnnounceBuffer(payload, nullptr);
                stream->QueueBuffer(buffer);
                stream->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);
                NodeOf<CommandNode>(nodeMap, "AcquisitionStart")->Execute();
                auto filled = stream->WaitForFinishedBuffer(5000);
                checks.Expect(filled && !filled->IsIncomplete(), std::string(format.name) + ": no complete frame");
                NodeOf<CommandNode>(nodeMap, "AcquisitionStop")->Execute();
                stream->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);

                const double bare = CpuPerCall(
                    [&] {
                        const auto view = kestrel::ipl::ImageFromBuffer(filled);
                        converter.Convert(view, format.output);
                    },
                    calls);
                const auto display = [&](bool mirrored, bool withHistogram = true) {
                    return [&, mirrored, withHistogram] {
                        // As the collector: gamma is applied by the conversion, in its own pass.
                        const auto converted = std::make_shared<kestrel::ipl::Image>([&] {
                            const auto view = kestrel::ipl::ImageFromBuffer(filled);
                            return converter.Convert(view, format.output, gamma);
                        }());
                        if (mirrored) {
                            transformer.MirrorLeftRightInPlace(*converted);
                        }
                        // As the processing thread.
                        const QImage image = img::gui::ShareAsQImage(converted);
                        (void)image;
                        if (withHistogram) {
                            const kestrel::ipl::Histogram histogram(*converted);
                            liblumeyard::HistogramDataCollector::histogramToJson(histogram);
                        }
                    };
                };
                const double plain = CpuPerCall(display(false), calls);
                const double noHistogram = CpuPerCall(display(false, false), calls);
                {
                    kestrel::ipl::Image converted = [&] {
                        const auto view = kestrel::ipl::ImageFromBuffer(filled);
                        return converter.Convert(view, format.output);
                    }();
                    // The stand-alone pass, still run where there is no conversion to ride on.
                    const double g = CpuPerCall([&] { gamma.ApplyInPlace(converted); }, calls);
                    const auto bytes =
                        static_cast<double>(converted.Width() * converted.Height() * (format.output == kMono8 ? 1 : 3));
                    const double q = CpuPerCall([&] { img::gui::ConvertToQImage(converted); }, calls);
                    const auto shared = std::make_shared<kestrel::ipl::Image>(converted.Clone());
                    const double qs = CpuPerCall([&] { img::gui::ShareAsQImage(shared); }, calls);
                    CheckFrame(checks, format.name, converted, 2448, 2048);
                    const double h = CpuPerCall(
                        [&] {
                            const kestrel::ipl::Histogram histogram(converted);
                            liblumeyard::HistogramDataCollector::histogramToJson(histogram);
                        },
                        calls);
                    std::printf("  %-10s gamma pass %.2f ms", format.name, g * 1e3);
                    if (gammaValue != 1.0f) {
                        std::printf(" (%.0f bytes/ms)", bytes / (g * 1e3));
                    }
                    std::printf(", toolkit image copied %.2f ms / shared %.3f ms, histogram %.2f ms\n", q * 1e3,
                                qs * 1e3, h * 1e3);
                    const bool mono = format.output == kMono8;
                    if (gammaValue != 1.0f) {
                        PrintPaths(format.name, mono, gammaValue, converted, bytes, bare, calls);
                    }
                    if (gammaValue != 1.0f && std::string(format.name) == "Mono8") {
                        // Mono8 to Mono8 is a copy: the one pass that remains looks every byte up,
                        // which a copy need not, so the curve's own pass over the frame is the floor.
                        std::printf(
                            "  %-10s bare conversion is a copy at %.0f bytes/ms; the curve pass alone runs "
                            "at %.0f bytes/ms: %.2f x the copy\n",
                            format.name, bytes / (bare * 1e3), bytes / (g * 1e3), g / bare);
                    }
                }
                const double mirrored = CpuPerCall(display(true), calls);
                std::printf("%-7s g%.1f %12.2f %12.2f %12.2f %12.2f %8.2f %8.2f %8.2f\n", format.name, gammaValue,
                            bare * 1e3, noHistogram * 1e3, plain * 1e3, mirrored * 1e3, noHistogram / bare,
                            plain / bare, mirrored / bare);
                // The pipeline adds at most a fifth to the conversion, gamma what GammaGoal allows, a
                // histogram half.
                const double goal = gammaValue == 1.0f ? 1.2 : GammaGoal(format.output == kMono8);
                char line[200];
                std::snprintf(line, sizeof line,
                              "  %-10s gamma %.1f: display %.2f, goal at most %.1f: %s; +histo %.2f, goal at most "
                              "1.5: %s",
                              format.name, gammaValue, noHistogram / bare, goal,
                              noHistogram / bare <= goal ? "met" : "NOT met", plain / bare,
                              plain / bare <= 1.5 ? "met" : "NOT met");
                figures.push_back(line);
            }
    }
    std::printf("\nratios to the bare conversion%s:\n", smoke ? ", smoke run: not a measurement" : "");
    for (const std::string& figure : figures) {
        std::printf("%s\n", figure.c_str());
    }
    kestrel::core::DeviceManager::Instance().Reset(true);
    kestrel::Library::Close();
    return checks.ExitCode();
}
