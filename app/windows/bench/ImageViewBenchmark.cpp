// Cost of showing a 5-megapixel camera frame in the image view, next to a bare drawImage of the
// same frame into a surface of the view's size. Each view run hands the view a new frame and
// repaints it, with the crosshair and the timestamp on, at fit and at 100 %; the reference draws
// the frame with the same scale into an image of the viewport's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <string>

#include "windows/AnnotationOverlayController.h"
#include "windows/ImageView.h"
#include "windows/ImageZoom.h"
#include "lumeyard_bench/BenchmarkMain.h"

namespace {

constexpr int kWidth = 2592;
constexpr int kHeight = 1944;
const QSize kViewport(1280, 960);

enum Zoom { Fit = 0, Full = 1 };

// Two frames, so that every iteration shows a frame the view has not painted yet.
QImage frame(QImage::Format format, int seed)
{
    QImage image(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x) {
            line[x] = static_cast<uchar>((x + y + seed) & 0xff);
        }
    }
    return image;
}

// The formats the processing thread hands to the display: colour and mono.
QImage::Format formatOf(int64_t index)
{
    return index == 0 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
}

// The longest single iteration, against the 50 ms the GUI thread may stall at most.
class LongestIteration {
public:
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void stop()
    {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin_;
        longest_ = std::max(longest_, took.count());
    }
    void report(benchmark::State& state) const { state.counters["longest_ms"] = longest_; }

private:
    std::chrono::steady_clock::time_point begin_;
    double longest_ = 0;
};

void BM_ImageView(benchmark::State& state)
{
    const QImage frames[2] = {frame(formatOf(state.range(1)), 0), frame(formatOf(state.range(1)), 1)};
    AnnotationOverlayController::instance().setCrosshairActive(true);
    AnnotationOverlayController::instance().setTimestampActive(true);
    ImageView view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(kViewport);
    view.show();
    view.setImage(frames[1]);
    if (frames[0].isNull() || frames[1].isNull()) {
        state.SkipWithError("no frame to show");
    }
    if (state.range(0) == Fit) {
        view.imageZoom()->zoomToFit();
    } else {
        view.imageZoom()->normalSize();
    }
    QApplication::processEvents();
    LongestIteration longest;
    int i = 0;
    for (auto _ : state) {
        longest.start();
        view.setImage(frames[i++ & 1]);
        view.viewport()->repaint();
        longest.stop();
    }
    longest.report(state);
    AnnotationOverlayController::instance().setCrosshairActive(false);
    AnnotationOverlayController::instance().setTimestampActive(false);
}

void BM_BareDrawImage(benchmark::State& state)
{
    const QImage frames[2] = {frame(formatOf(state.range(1)), 0), frame(formatOf(state.range(1)), 1)};
    QImage surface(kViewport, QImage::Format_RGB32);
    const double scale = std::min(double(kViewport.width()) / kWidth, double(kViewport.height()) / kHeight);
    // At 100 % the view shows the middle of the frame.
    const QPointF centre((kViewport.width() - kWidth) / 2.0, (kViewport.height() - kHeight) / 2.0);
    LongestIteration longest;
    int i = 0;
    for (auto _ : state) {
        longest.start();
        QPainter painter(&surface);
        if (state.range(0) == Fit) {
            painter.scale(scale, scale);
            painter.drawImage(QPointF(0, 0), frames[i++ & 1]);
        } else {
            painter.translate(centre);
            painter.drawImage(QPointF(0, 0), frames[i++ & 1]);
        }
        painter.end();
        longest.stop();
    }
    longest.report(state);
}

void zoomsAndFormats(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"zoom", "format"});
    for (int zoom : {Fit, Full}) {
        for (int format : {0, 1}) {
            b->Args({zoom, format});
        }
    }
}

BENCHMARK(BM_BareDrawImage)->Apply(zoomsAndFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageView)->Apply(zoomsAndFormats)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's store finds its file where the toolkit does by default.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    // Some of the toolkit's drawing paths change once a window is shown, as in the running
    // program: both sides are measured with one on screen.
    QWidget window;
    window.resize(kViewport);
    window.show();
    QApplication::processEvents();
    std::vector<lumeyard_bench::Ratio> ratios;
    for (const char* zoom : {"0", "1"}) {
        for (const char* format : {"0", "1"}) {
            const std::string args = std::string("/zoom:") + zoom + "/format:" + format;
            ratios.push_back({"BM_ImageView" + args, "BM_BareDrawImage" + args, 1.5, true});
        }
    }
    return lumeyard_bench::RunBenchmarks(argc, argv, ratios);
}
