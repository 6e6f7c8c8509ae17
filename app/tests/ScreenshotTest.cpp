// The pictures of the screenshot command: every window is there and shows something.
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include "ProgramFixture.h"
#include "ScreenshotCapture.h"

namespace endtoend {
namespace {

// The distinct colours of the region and the share of its pixels in the commonest one.
struct Colours {
    int distinct = 0;
    double commonest = 1.0;
};

Colours coloursOf(const QImage& image, const QRect& region)
{
    QHash<QRgb, int> counts;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    int most = 0;
    for (int count : counts) {
        most = std::max(most, count);
    }
    const int total = inside.width() * inside.height();
    return {counts.size(), total == 0 ? 1.0 : double(most) / total};
}

int meanGrey(const QImage& image, const QRect& region)
{
    const QImage grey = image.copy(region).convertToFormat(QImage::Format_Grayscale8);
    qint64 sum = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            sum += grey.constScanLine(y)[x];
        }
    }
    return grey.isNull() ? 0 : int(sum / (grey.width() * grey.height()));
}

// Every window the command pictures, with the camera images each must show. Curves are drawn
// without smoothing in a few pen colours; everything else carries anti-aliased texts.
enum class Drawing { Texts, Curves };
const struct {
    const char* file;
    int cameraImages;
    Drawing drawing;
} kExpected[] = {
    {"main-window.png", 0, Drawing::Texts},
    {"network-config-dialog.png", 0, Drawing::Texts},
    {"about-dialog.png", 0, Drawing::Texts},
    {"main-window-one-camera.png", 1, Drawing::Texts},
    {"main-window-docks.png", 0, Drawing::Texts},
    {"dock-cameras.png", 0, Drawing::Texts},
    {"dock-camera-properties.png", 0, Drawing::Texts},
    {"dock-histogram.png", 0, Drawing::Curves},
    {"dock-horizontal-intensity-line-profile.png", 0, Drawing::Curves},
    {"dock-vertical-intensity-line-profile.png", 0, Drawing::Curves},
    {"dock-logger.png", 0, Drawing::Texts},
    {"settings-speed-brightness.png", 0, Drawing::Texts},
    {"settings-size.png", 0, Drawing::Texts},
    {"settings-color.png", 0, Drawing::Texts},
    {"settings-display.png", 0, Drawing::Texts},
    {"settings-trigger.png", 0, Drawing::Texts},
    {"file-access-dialog.png", 0, Drawing::Texts},
    {"main-window-two-cameras.png", 2, Drawing::Texts},
};

class Screenshots : public ProgramFixture {};

TEST_F(Screenshots, EveryWindowIsPicturedWithContent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    screenshots::Capture capture;
    runProgram([&](MainWindow& window) { capture = screenshots::captureAll(window, folder.path()); });
    EXPECT_EQ(capture.failures, QStringList());

    for (const auto& expected : kExpected) {
        SCOPED_TRACE(expected.file);
        const QString file = QString::fromLatin1(expected.file);
        const auto shot = std::find_if(capture.shots.begin(), capture.shots.end(),
                                       [&](const screenshots::Shot& taken) { return taken.file == file; });
        ASSERT_NE(shot, capture.shots.end());
        QImage image;
        ASSERT_TRUE(image.load(folder.filePath(file), "PNG"));
        EXPECT_GE(image.width(), 200);
        EXPECT_GE(image.height(), 100);
        EXPECT_LE(image.width(), 4000);
        EXPECT_LE(image.height(), 4000);
        // Something drawn inside the frame, not one flat colour.
        const Colours inside = coloursOf(image, image.rect().adjusted(3, 3, -3, -3));
        EXPECT_LT(inside.commonest, 0.995);
        EXPECT_GT(inside.distinct, expected.drawing == Drawing::Texts ? 16 : 2);
        // The test pattern's ramp, not black or a flat background, where a camera shows its image.
        ASSERT_EQ(shot->imagePatches.size(), expected.cameraImages);
        for (const QRect& patch : shot->imagePatches) {
            ASSERT_TRUE(image.rect().contains(patch));
            EXPECT_GT(coloursOf(image, patch).distinct, 8);
            EXPECT_GT(meanGrey(image, patch), 8);
        }
    }
}

}  // namespace
}  // namespace endtoend
