/*
 * Feeds the status bar the JSON objects it gets as statistics and compares the texts of its labels
 * with what they must show. Some tests check the counting and clearing of values, others the
 * layout: which boxes stay visible at a given width and how little width the bar demands. Messages
 * come in separate parts, counters under "statistics" and the format under "imageInfo", and a test
 * sends the ones it needs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

#include "windows/CameraSubWindowContent.h"
#include "windows/CameraSubWindowStatusBar.h"
#include "testing/ShownText.h"

namespace {

// Only the underrun count varies. There is no acquisition rate among the values, so the bar shows
// 0.00 for it beside the delivered 9.50.
QJsonObject statistics(qint64 underrun)
{
    return {
        {"statistics",
         QJsonObject{
             {"acquiredFrames", 12}, {"underrunFrames", underrun}, {"incompleteFrames", 1}, {"deliveredFps", 9.5}}}};
}

}  // namespace

TEST(StatusBarTest, UnderrunCountsFromTheLastClearingAndRestartsWithTheStream)
{
    CameraSubWindowStatusBar bar;
    QSignalSpy commands(&bar, &CameraSubWindowStatusBar::dataChanged);
    struct Step {
        qint64 underrun;
        bool clearAfter;
        const char* shown;
    };
    // Clearing at 5 makes 5 the base, so 7 shows as 2; clearing again at 7 makes 9 show as 2. The
    // last total, 3, lies below the base of 7, which means the stream began anew, so it shows
    // whole.
    for (const Step& s : {Step{5, true, "Underrun: 5"}, Step{7, false, "Underrun: 2"}, Step{7, true, "Underrun: 2"},
                          Step{9, false, "Underrun: 2"}, Step{3, false, "Underrun: 3"}}) {
        bar.onStatisticsChanged(statistics(s.underrun));
        EXPECT_EQ(bar.underrunText(), s.shown) << s.underrun;
        if (s.clearAfter) {
            bar.clearStatistics();
            EXPECT_EQ(bar.underrunText(), "Underrun: 0");
        }
    }
    // One signal for each of the two steps that clear; the statistics updates send none.
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(0).at(0).toJsonObject(), (QJsonObject{{"clearStatistics", ""}}));
}

TEST(StatusBarTest, ClearingResetsCountersAndRatesButKeepsTheImageFormat)
{
    CameraSubWindowStatusBar bar;
    bar.onStatisticsChanged(statistics(0));
    bar.onStatisticsChanged({{"imageInfo", QJsonObject{{"width", 640}, {"height", 480}, {"pixelFormat", "Mono8"}}}});
    EXPECT_EQ(bar.fpsText(), "FPS: 0.00 acquired / 9.50 displayed");
    // A message without "statistics" must leave the counters as they were: the 12 frames stay.
    bar.onStatisticsChanged({{"histogramData", QJsonObject{{"x", 1}}}});
    EXPECT_EQ(bar.framesText(), "Frames: 12");
    bar.clearStatistics();
    EXPECT_EQ(bar.framesText(), "Frames: 0");
    EXPECT_EQ(bar.incompleteText(), "Incomplete: 0");
    EXPECT_EQ(bar.fpsText(), "FPS: 0.00 acquired / 0.00 displayed");
    EXPECT_EQ(bar.widthText(), "Width: 640");
    EXPECT_EQ(bar.heightText(), "Height: 480");
    EXPECT_EQ(bar.pixelFormatText(), "PixelFormat: Mono8");
}

// The pixel format's name is the camera's: shown as written, and no image it names is loaded.
TEST(StatusBarTest, ThePixelFormatShowsAsTheCameraWroteIt)
{
    CameraSubWindowStatusBar bar;
    const QString name = QStringLiteral("<img src=\"/nonexistent/format.png\">");
    bar.onStatisticsChanged({{"imageInfo", QJsonObject{{"width", 8}, {"height", 8}, {"pixelFormat", name}}}});
    // The label is found by its current text, because the raw text alone does not tell how it is
    // drawn; that also depends on the label's text format, checked below.
    const QLabel* shownIn = nullptr;
    for (const QLabel* label : bar.findChildren<QLabel*>()) {
        shownIn = label->text() == bar.pixelFormatText() ? label : shownIn;
    }
    ASSERT_NE(shownIn, nullptr);
    const testsupport::ShownText shown = testsupport::shownText(shownIn->text(), shownIn->textFormat());
    EXPECT_EQ(shown.text.toStdString(), "PixelFormat: " + name.toStdString());
    EXPECT_EQ(shown.images, 0);
}

TEST(StatusBarTest, ItsTextsDoNotHoldTheSubWindowWide)
{
    // Two tiled sub-windows side by side in an ordinary main window.
    CameraSubWindowContent content(nullptr, nullptr);
    // The texts are filled in first, so that the width hints are those of a bar in use.
    content.statusBar()->onStatisticsChanged(statistics(0));
    content.statusBar()->onStatisticsChanged(
        {{"imageInfo", QJsonObject{{"width", 2448}, {"height", 2048}, {"pixelFormat", "BayerRG12Packed"}}}});
    EXPECT_LT(content.minimumSizeHint().width(), 300);
    // All the texts together are far wider than that.
    int texts = 0;
    for (const QLabel* label : content.statusBar()->findChildren<QLabel*>()) {
        texts += label->sizeHint().width();
    }
    // Guards the check above: with short texts a narrow minimum would prove nothing about the bar
    // giving way.
    EXPECT_GT(texts, 600);
}

TEST(StatusBarTest, ANarrowBarShowsTheBoxesThatFitWholeAndLeavesOutTheRest)
{
    CameraSubWindowStatusBar bar;
    bar.onStatisticsChanged(statistics(0));
    bar.onStatisticsChanged(
        {{"imageInfo", QJsonObject{{"width", 2448}, {"height", 2048}, {"pixelFormat", "BayerRG12Packed"}}}});
    QList<QLabel*> boxes;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        // Keeps only the framed labels, in child order; the prefix check below relies on that
        // order matching the one in which boxes are left out.
        if (label->frameShape() == QFrame::Box) {
            boxes << label;
        }
    }
    ASSERT_EQ(boxes.size(), 7);
    // isVisible() is true only when the parent is shown as well.
    bar.show();
    // Bounds on the number of visible boxes rather than one number, as the text widths depend on
    // the font.
    struct Case {
        int width;
        int atLeast;
        int atMost;
    };
    // Widths of a maximized, a tiled and a very narrow sub-window, and back to wide.
    for (const Case& c : {Case{1600, 7, 7}, Case{700, 3, 5}, Case{300, 1, 2}, Case{40, 1, 1}, Case{1600, 7, 7}}) {
        bar.resize(c.width, bar.sizeHint().height());
        // Lets the pending layout work finish before visibility and widths are read.
        QApplication::processEvents();
        int shown = 0;
        // Counts the unbroken run of visible boxes from the first; the loop after it makes sure
        // that no later one shows.
        while (shown < boxes.size() && boxes[shown]->isVisible()) {
            ++shown;
        }
        EXPECT_GE(shown, c.atLeast) << c.width;
        EXPECT_LE(shown, c.atMost) << c.width;
        for (int k = shown; k < boxes.size(); ++k) {
            EXPECT_FALSE(boxes[k]->isVisible()) << c.width << ": a box after a left-out one is shown";
        }
        // Starts at 1 because the first box stays even where it does not fit, as at width 40, and
        // may then be cut.
        for (int k = 1; k < shown; ++k) {
            EXPECT_GE(boxes[k]->width(), boxes[k]->sizeHint().width()) << c.width << ": box " << k << " is cut";
        }
    }
}
