/*
 * Tests the image view's zooming, painting and profile cursors without a camera. Small helpers
 * make plain or patterned images, compare two images pixel by pixel and hand wheel events to the
 * zoom object. The zoom tests read the value, the fit mode and the number of zoomChanged signals.
 * The painting tests compare the viewport's pixels with an image they compose themselves, and the
 * cursor tests feed JSON switches and mouse positions to the line items and read back the position
 * sent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "windows/ImageView.h"
#include "windows/ImageZoom.h"
#include "windows/LineItems.h"

namespace {

QImage filled(int w, int h, QColor colour = Qt::gray)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A frame whose every pixel differs from its neighbours, so that a shifted or scaled copy shows.
QImage patterned(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        // x counts bytes, row padding included, so one loop serves formats of one, three and four
        // bytes a pixel. The sum keeps its low eight bits: byte 40 of row 0 is 280 and becomes 24.
        // With ARGB32 the alpha varies too.
        for (int x = 0; x < image.bytesPerLine(); ++x) {
            line[x] = static_cast<uchar>(x * 7 + y * 13);
        }
    }
    return image;
}

// Where two images of one size first differ, or an empty text when they are equal.
std::string firstDifference(const QImage& shown, const QImage& expected)
{
    // Runs over the size of `shown` and reads `expected` at the same places, so the caller has to
    // make sure beforehand that the sizes agree.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != expected.pixel(x, y)) {
                // Positions are decimal, pixels eight hexadecimal digits with leading zeros.
                return QString("(%1, %2) shows %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(shown.pixel(x, y), 8, 16, QChar('0'))
                    .arg(expected.pixel(x, y), 8, 16, QChar('0'))
                    .toStdString();
            }
        }
    }
    return {};
}

// Sends a wheel event to the viewport; true when the view saw it.
bool wheel(ImageView& view, int delta, Qt::KeyboardModifiers modifiers)
{
    // The event goes straight to the zoom object's filter instead of through the event queue, so
    // the answer is known at once. A delta of 120 is one notch of an ordinary wheel. The filter
    // returns true for an event it consumes, hence the negation.
    QWheelEvent event(QPointF(10, 10), view.viewport()->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    return !view.imageZoom()->eventFilter(view.viewport(), &event);
}

}  // namespace

TEST(ImageZoomTest, ZoomByValueTakesOnlyValuesInsideTheLimits)
{
    struct Case {
        int value;
        int expected;
        bool fitAfter;
    };
    // Both limits belong to the range: 20 and 1000 are taken and end the fit mode. 19 and 1001 are
    // ignored, not clipped, so the view keeps its initial 100, stays in fit mode and sends no
    // signal.
    for (const Case& c : {Case{19, 100, true}, Case{20, 20, false}, Case{1000, 1000, false}, Case{1001, 100, true}}) {
        ImageView view;
        QSignalSpy changed(view.imageZoom(), &ImageZoom::zoomChanged);
        view.imageZoom()->zoomByValue(c.value);
        EXPECT_EQ(view.imageZoom()->zoom(), c.expected) << c.value;
        EXPECT_EQ(view.imageZoom()->isZoomToFit(), c.fitAfter) << c.value;
        EXPECT_EQ(changed.count(), c.fitAfter ? 0 : 1) << c.value;
    }
}

TEST(ImageZoomTest, ControlWheelStepsWithinTheLimitsAndIsAlwaysConsumed)
{
    struct Case {
        int start;
        int delta;
        int expected;
        int emitted;
    };
    // A step is 5: 100 goes down to 95, and 998 would reach 1003 but stops at 1000. setZoom()
    // accepts 18 although it lies below the limit; from there a step down is refused and a step up
    // gives 23. Where the value stays, no signal is sent.
    for (const Case& c : {Case{1000, 120, 1000, 0}, Case{20, -120, 20, 0}, Case{18, -120, 18, 0}, Case{18, 120, 23, 1},
                          Case{100, -120, 95, 1}, Case{998, 120, 1000, 1}}) {
        ImageView view;
        view.imageZoom()->setZoom(c.start);
        // Set up after setZoom(), so the signal of the starting value is not counted.
        QSignalSpy changed(view.imageZoom(), &ImageZoom::zoomChanged);
        EXPECT_FALSE(wheel(view, c.delta, Qt::ControlModifier)) << "consumed";
        EXPECT_EQ(view.imageZoom()->zoom(), c.expected) << c.start << " " << c.delta;
        EXPECT_EQ(changed.count(), c.emitted) << c.start << " " << c.delta;
    }
}

TEST(ImageZoomTest, WheelWithOtherModifiersScrollsAndKeepsTheZoom)
{
    // Zooming needs Control alone. With Shift held as well, the event is passed on just as with no
    // key.
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        ImageView view;
        view.imageZoom()->setZoom(100);
        EXPECT_TRUE(wheel(view, 120, modifiers));
        EXPECT_EQ(view.imageZoom()->zoom(), 100);
    }
}

TEST(ImageZoomTest, NormalSizeAlwaysReportsOneHundred)
{
    ImageView view;
    // The view already stands at 100, yet normalSize() reports it again, and it ends the fit mode.
    QSignalSpy changed(view.imageZoom(), &ImageZoom::zoomChanged);
    view.imageZoom()->normalSize();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 100);
    EXPECT_FALSE(view.imageZoom()->isZoomToFit());
}

TEST(ImageViewTest, RefitsOnlyForANewSizeAndNeverForANullImage)
{
    ImageView view;
    view.resize(400, 300);
    view.show();
    QSignalSpy zoom(view.imageZoom(), &ImageZoom::zoomChanged);
    QSignalSpy empty(&view, &ImageView::imageEmptyChanged);
    // The first image is fitted, the second has the same size and causes no new fit. The 200 x 100
    // image does, and the null image after it leaves the zoom alone.
    view.setImage(filled(800, 600));
    view.setImage(filled(800, 600));
    EXPECT_EQ(zoom.count(), 1);
    view.setImage(filled(200, 100));
    EXPECT_EQ(zoom.count(), 2);
    view.setImage(QImage());
    EXPECT_EQ(zoom.count(), 2);
    // One change to "not empty" with the first image and one back with the null image; the images
    // in between change nothing about it.
    ASSERT_EQ(empty.count(), 2);
    EXPECT_FALSE(empty.at(0).at(0).toBool());
    EXPECT_TRUE(empty.at(1).at(0).toBool());
    EXPECT_TRUE(view.isImageEmpty());
}

TEST(ImageViewTest, AfterAnExplicitZoomTheImageKeepsItsScale)
{
    ImageView view;
    view.resize(400, 300);
    view.show();
    view.setImage(filled(800, 600));
    // Zooming in by hand leaves the fit mode, so neither the larger image nor the larger view may
    // bring a new fit.
    view.imageZoom()->zoomIn();
    const int zoom = view.imageZoom()->zoom();
    view.setImage(filled(1600, 1200));
    view.resize(500, 400);
    // Lets a pending resize be handled, as a refit could be triggered by it.
    QApplication::processEvents();
    EXPECT_EQ(view.imageZoom()->zoom(), zoom);
}

TEST(ImageViewTest, PaintsTheViewportAsTheBackgroundWithTheFrameDrawnOverIt)
{
    enum ZoomMode { Fit, Percent };
    struct Case {
        const char* name;
        QSize frame;
        QImage::Format format;
        ZoomMode mode;
        int percent;
    };
    const Case cases[] = {
        {"larger than the view at 100 %", {333, 251}, QImage::Format_RGB888, Percent, 100},
        {"smaller than the view at 100 %", {101, 74}, QImage::Format_Grayscale8, Percent, 100},
        {"fit with another aspect ratio", {333, 100}, QImage::Format_Grayscale8, Fit, 0},
        {"a fractional zoom", {333, 251}, QImage::Format_RGB888, Percent, 37},
        {"a frame with alpha", {101, 74}, QImage::Format_ARGB32, Percent, 100},
    };
    for (const Case& c : cases) {
        ImageView view;
        view.resize(200, 150);
        view.show();
        const QImage frame = patterned(c.frame.width(), c.frame.height(), c.format);
        view.setImage(frame);
        if (c.mode == Fit) {
            view.imageZoom()->zoomToFit();
        } else {
            view.imageZoom()->setZoom(c.percent);
        }
        QApplication::processEvents();
        QWidget* viewport = view.viewport();
        // The reference is the background colour with the frame drawn through the view's own
        // transform. It therefore tests how the view paints, while the transform itself is taken
        // as given.
        QImage expected(viewport->size(), QImage::Format_RGB32);
        expected.fill(viewport->palette().color(viewport->backgroundRole()));
        QPainter painter(&expected);
        painter.setTransform(view.viewportTransform());
        painter.drawImage(QPointF(0, 0), frame);
        painter.end();
        // Drawn over a colour that neither the frame nor the background has, so that a pixel
        // nobody paints shows.
        QImage shown(viewport->size(), QImage::Format_RGB32);
        shown.fill(Qt::magenta);
        // DrawChildren without the window background flag keeps render() from filling the
        // background itself, which would hide a gap left by the view.
        viewport->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        // The comparison below relies on equal sizes.
        ASSERT_EQ(shown.size(), expected.size()) << c.name;
        EXPECT_EQ(firstDifference(shown, expected), "") << c.name;
    }
}

TEST(LineViewItemsTest, FreeCursorsFollowTheMouseAndSendTheRoundedPoint)
{
    ImageView view;
    LineViewItems* lines = view.lineViewItems();
    // The two switches are sent in separate messages, since in one message the vertical key would
    // be passed over.
    lines->onDataChanged({{"collectHorizontalLineData", true}});
    lines->onDataChanged({{"collectVerticalLineData", true}});
    EXPECT_FALSE(view.horizontalCursor()->isVisible()) << "no acquisition seen yet";
    lines->acquisitionStarted(true);
    ASSERT_TRUE(view.horizontalCursor()->isVisible());
    QSignalSpy sent(lines, &JsonInterface::dataChanged);
    // The cursors keep the exact position, 10.4 and 20.6, while the message carries whole numbers:
    // 10 rounded down and 21 rounded up.
    lines->onMousePosChanged(QPointF(10.4, 20.6));
    EXPECT_DOUBLE_EQ(view.verticalCursor()->pos().x(), 10.4);
    EXPECT_DOUBLE_EQ(view.horizontalCursor()->pos().y(), 20.6);
    ASSERT_EQ(sent.count(), 1);
    const QJsonObject pos = sent.at(0).at(0).toJsonObject().value("mousePos").toObject();
    EXPECT_EQ(pos.value("x").toInt(), 10);
    EXPECT_EQ(pos.value("y").toInt(), 21);
}

// The profile cursors are drawn wherever the view shows the image, also while the image's
// top-left corner lies outside the view.
TEST(LineViewItemsTest, CursorsArePaintedAcrossTheViewAtEveryZoom)
{
    const QColor cursorColour = Qt::gray;
    for (int percent : {100, 200}) {
        ImageView view;
        view.resize(200, 150);
        view.show();
        LineViewItems* lines = view.lineViewItems();
        lines->onDataChanged({{"collectHorizontalLineData", true}});
        lines->onDataChanged({{"collectVerticalLineData", true}});
        lines->acquisitionStarted(true);
        view.setImage(filled(900, 700, Qt::black));
        view.imageZoom()->setZoom(percent);
        // Centred on the 900 x 700 image, a view of about 200 x 150 pixels starts near x = 350 at
        // 100 % and near x = 400 at 200 %, so the image's corner is well outside.
        view.centerOn(450, 350);
        QApplication::processEvents();
        QWidget* viewport = view.viewport();
        const QPointF mouse = view.mapToScene(viewport->rect().center());
        ASSERT_GT(mouse.x(), 100) << percent << " %: the image's corner has to be outside the view";
        lines->onMousePosChanged(mouse);
        const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Samples one scene unit beside the cursor's position, mapped to viewport pixels; at 200 %
        // that is two pixels.
        const QPoint at = view.mapFromScene(view.verticalCursor()->scenePos() + QPointF(1, 0));
        const QPoint row = view.mapFromScene(view.horizontalCursor()->scenePos() + QPointF(0, 1));
        int columnHits = 0;
        for (int y = 0; y < shown.height(); ++y) {
            // The image is black and the cursor grey, so a match can only come from the cursor.
            columnHits += QColor(shown.pixel(at.x(), y)) == cursorColour ? 1 : 0;
        }
        int rowHits = 0;
        for (int x = 0; x < shown.width(); ++x) {
            rowHits += QColor(shown.pixel(x, row.y())) == cursorColour ? 1 : 0;
        }
        // The two cursors cross, and the crossing may take the other's colour; every other
        // pixel of the line shows the cursor.
        EXPECT_GE(columnHits, shown.height() - 2) << percent << " %: vertical cursor at column " << at.x();
        EXPECT_GE(rowHits, shown.width() - 2) << percent << " %: horizontal cursor at row " << row.y();
    }
}

TEST(LineViewItemsTest, LockedCursorsSupplyTheirOwnCoordinate)
{
    struct Case {
        bool lockHorizontal;
        int expectedX;
        int expectedY;
    };
    // In the first row the horizontal cursor is locked at y = 50, so the later mouse position (30,
    // 70) is sent as (30, 50). In the second the vertical one is locked at x = 40, which gives
    // (40, 70).
    for (const Case& c : {Case{true, 30, 50}, Case{false, 40, 70}}) {
        ImageView view;
        LineViewItems* lines = view.lineViewItems();
        lines->acquisitionStarted(true);
        lines->onDataChanged({{c.lockHorizontal ? "collectHorizontalLineData" : "collectVerticalLineData", true}});
        lines->onMousePosChanged(QPointF(40, 50));
        lines->onMouseButtonPressed(QPointF(40, 50), Qt::RightButton);
        lines->onMousePosChanged(QPointF(40, 50));
        lines->onMouseButtonPressed(QPointF(40, 50), Qt::LeftButton);
        // The other cursor is switched on after the button presses, so it stays free and follows
        // the mouse.
        lines->onDataChanged({{c.lockHorizontal ? "collectVerticalLineData" : "collectHorizontalLineData", true}});
        QSignalSpy sent(lines, &JsonInterface::dataChanged);
        lines->onMousePosChanged(QPointF(30, 70));
        ASSERT_EQ(sent.count(), 1);
        const QJsonObject pos = sent.at(0).at(0).toJsonObject().value("mousePos").toObject();
        EXPECT_EQ(pos.value("x").toInt(), c.expectedX);
        EXPECT_EQ(pos.value("y").toInt(), c.expectedY);
    }
}

TEST(LineViewItemsTest, OnlyTheHorizontalKeyCountsWhenBothArrive)
{
    ImageView view;
    LineViewItems* lines = view.lineViewItems();
    // The horizontal key is present, though false, and that alone makes the vertical key go
    // unread.
    lines->onDataChanged({{"collectHorizontalLineData", false}, {"collectVerticalLineData", true}});
    EXPECT_FALSE(lines->collectVerticalLineData());
}
