/*
 * Checks how annotations are drawn, rendered and configured, through the overlay of an ImageView
 * and the shared AnnotationOverlayController. Most drawing tests set an image, arm a tool, send
 * mouse events straight to the overlay and then look at the items created or at pixels of a
 * rendered image. The controller is a single instance that outlives each test, so what one test
 * sets can reach the next unless it is put back.
 */
#include <gtest/gtest.h>

#include <QDataStream>
#include <QGraphicsView>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include "framework/Settings.h"
#include "windows/AnnotationItems.h"
#include "windows/AnnotationOverlay.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/CrosshairTimestamp.h"
#include "windows/ImageScene.h"
#include "windows/ImageView.h"
#include "windows/WindowDialogs.h"

namespace {

QImage filledImage(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class AnnotationTest : public ::testing::Test {
protected:
    // Puts back the drawing state, tool, crosshair, timestamp and line width. Colour and
    // conversion factor are not reset here, so a test that depends on them must set them itself.
    void SetUp() override
    {
        controller().setDrawingEnabled(false);
        controller().setAnnotationType(AnnotationType::None);
        controller().setCrosshairActive(false);
        controller().setTimestampActive(false);
        controller().setLineWidth(AnnotationLineWidth::Normal);
    }
    // A replaced dialog function may refer to locals of its test, so it must not remain after the
    // test.
    void TearDown() override { WindowDialogs::reset(); }
    static AnnotationOverlayController& controller() { return AnnotationOverlayController::instance(); }
    void arm(AnnotationType type)
    {
        controller().setAnnotationType(type);
        controller().setDrawingEnabled(true);
    }
    // Points are in image coordinates and go to the overlay directly, without a real mouse event
    // or a shown window.
    void drag(AnnotationOverlay* overlay, QPointF from, QPointF to)
    {
        overlay->onMousePressed(from, Qt::LeftButton);
        overlay->onMouseMoved(to);
        overlay->onMouseReleased(to, Qt::LeftButton);
    }
};

}  // namespace

TEST_F(AnnotationTest, PointsOutsideTheImageStopAtItsEdges)
{
    ImageView view;
    view.setImage(filledImage(100, 80, Qt::black));
    arm(AnnotationType::Line);
    drag(view.annotationOverlay(), QPointF(-5, -7), QPointF(150, 120));
    const QList<QGraphicsItem*> items = view.annotationOverlay()->annotationGroup()->childItems();
    ASSERT_EQ(items.size(), 1);
    const QLineF line = static_cast<AnnotationLine*>(items.first())->line();
    // The start (-5, -7) is moved to (0, 0) and the end (150, 120) to (100, 80). The far limit is
    // the image's size, not its last pixel (99, 79).
    EXPECT_EQ(line.p1(), QPointF(0, 0));
    EXPECT_EQ(line.p2(), QPointF(100, 80));
}

TEST_F(AnnotationTest, NothingIsDrawnWithoutImageOrWithAnotherButton)
{
    struct Case {
        bool image;
        Qt::MouseButton button;
    };
    // The first case has the right button but no image, the others an image but the wrong button.
    // Each gets a new view, so no item can come from an earlier case.
    for (const Case& c : {Case{false, Qt::LeftButton}, Case{true, Qt::RightButton}, Case{true, Qt::MiddleButton}}) {
        ImageView view;
        if (c.image) {
            view.setImage(filledImage(50, 50, Qt::black));
        }
        arm(AnnotationType::Rectangle);
        view.annotationOverlay()->onMousePressed(QPointF(10, 10), c.button);
        EXPECT_TRUE(view.annotationOverlay()->annotationGroup()->childItems().isEmpty());
    }
}

TEST_F(AnnotationTest, ZeroSizeItemsStayAndPaintNothing)
{
    ImageView view;
    view.setImage(filledImage(60, 40, Qt::black));
    // Press and release at the same point, without a move between, give each item a size of zero.
    // The items must still exist, which the count of 3 checks before the pixels are looked at.
    for (AnnotationType type : {AnnotationType::Rectangle, AnnotationType::Measurement, AnnotationType::Circle}) {
        arm(type);
        view.annotationOverlay()->onMousePressed(QPointF(20, 20), Qt::LeftButton);
        view.annotationOverlay()->onMouseReleased(QPointF(20, 20), Qt::LeftButton);
    }
    EXPECT_EQ(view.annotationOverlay()->annotationGroup()->childItems().size(), 3);
    // Crosshair pixels would be counted as painted below, so the overlay is told that it is off.
    view.annotationOverlay()->onCrosshairActiveChanged(false);
    // The whole image, which holds every item and where a measurement's label would go.
    const QImage rendered = view.imageWithAnnotations();
    ASSERT_EQ(rendered.size(), QSize(60, 40));
    int painted = 0;
    for (int y = 0; y < rendered.height(); ++y) {
        for (int x = 0; x < rendered.width(); ++x) {
            painted += rendered.pixelColor(x, y) == QColor(Qt::black) ? 0 : 1;
        }
    }
    EXPECT_EQ(painted, 0);
}

TEST_F(AnnotationTest, MeasurementLabelUsesTheFactorOfItsCreation)
{
    ImageView view;
    view.setImage(filledImage(200, 100, Qt::black));
    controller().setConversionFactor(0.5);
    arm(AnnotationType::Measurement);
    drag(view.annotationOverlay(), QPointF(10, 50), QPointF(110, 50));
    controller().setConversionFactor(3.0);
    auto* measurement =
        static_cast<AnnotationMeasurement*>(view.annotationOverlay()->annotationGroup()->childItems().first());
    // The line is 100 long, and 100 times 0.5 gives 50.00. Had the label followed the later factor
    // of 3.0, it would read 300.00.
    EXPECT_EQ(measurement->label(), "50.00");
    // The middle of the line is (60, 50); the label stands 5 to the right of it and 15 below.
    EXPECT_EQ(measurement->labelPosition(), QPointF(65, 65));
    // The factor lives in the shared controller and SetUp leaves it alone, so it is put back here.
    controller().setConversionFactor(1.0);
}

TEST_F(AnnotationTest, AnnotationsImageHoldsOnlyTheAnnotationsAndKeepsTheirPlaceBelowTheCrosshair)
{
    ImageView view;
    view.setImage(filledImage(40, 30, Qt::black));
    controller().setColor(Qt::red);
    arm(AnnotationType::Rectangle);
    drag(view.annotationOverlay(), QPointF(5, 5), QPointF(30, 20));
    controller().setCrosshairActive(true);
    AnnotationOverlay* overlay = view.annotationOverlay();
    // Taken while the crosshair is active, to show that this image leaves it out.
    const QImage image = overlay->annotationsImage();
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(15, 12)), 0) << "inside the outline stays transparent";
    // The rectangle runs from (5, 5) to (30, 20), so x = 5 lies on its left edge, while (15, 12)
    // above is well inside.
    EXPECT_GT(qAlpha(image.pixel(5, 12)), 0);
    // In a 40 by 30 image the crosshair crosses at column 19 and row 14, one less than half of
    // each side.
    EXPECT_EQ(image.pixel(19, 14) >> 24, 0u) << "no crosshair in the overlay";
    // Still shown in the scene, and still below the crosshair and the timestamp.
    EXPECT_EQ(overlay->annotationGroup()->scene(), view.scene());
    // Where the crosshair crosses the red outline it inverts it, so the crosshair is on top.
    const QImage shown = overlay->imageWithAnnotations();
    // Column 5 is the red outline and row 14 the crosshair, so red (255, 0, 0) becomes (0, 255,
    // 255). With the outline on top the pixel would still be red.
    EXPECT_EQ(shown.pixelColor(5, 14), QColor(0, 255, 255));
    controller().setCrosshairActive(false);
}

TEST_F(AnnotationTest, CrosshairOfA640By480ImageInvertsRow239AndColumn319)
{
    ImageView view;
    view.setImage(filledImage(640, 480, Qt::white));
    controller().setCrosshairActive(true);
    const QImage shown = view.imageWithAnnotations();
    controller().setCrosshairActive(false);
    // White inverted is black. Both ends of each line are checked, so it must span the image, and
    // the neighbours in row 238 and column 320 must stay white.
    EXPECT_EQ(shown.pixelColor(0, 239), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(639, 239), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(319, 0), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(319, 479), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(100, 238), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(320, 100), QColor(Qt::white));
}

TEST(TimestampTest, FontFollowsTheImageWidth)
{
    const int defaultPixels = QFont().pixelSize();
    struct Case {
        qreal width;
        int pixels;
    };
    // The size is a hundredth of the width, rounded down: 1920 gives 19 and 640 gives 6. A width
    // of 99 would give 0, so there the default font's size is expected.
    for (const Case& c : {Case{1920, 19}, Case{640, 6}, Case{99, defaultPixels}}) {
        EXPECT_EQ(Timestamp::fontForWidth(c.width).pixelSize(), c.pixels) << c.width;
    }
}

TEST(TimestampTest, BoxStandsInTheChosenCorner)
{
    const QRectF scene(0, 0, 640, 480);
    const QSize text(100, 20);
    // The box touches the scene's edges: 640 - 100 = 540 from the left and 480 - 20 = 460 from the
    // top.
    EXPECT_EQ(Timestamp::boxFor(scene, text, TimestampPosition::LowerRight, {}), QRectF(540, 460, 100, 20));
    EXPECT_EQ(Timestamp::boxFor(scene, text, TimestampPosition::UpperRight, {}), QRectF(540, 0, 100, 20));
    EXPECT_EQ(Timestamp::boxFor(scene, text, TimestampPosition::LowerLeft, {}), QRectF(0, 460, 100, 20));
    // 7 is none of the corners, so the box passed as the last argument comes back unchanged.
    EXPECT_EQ(Timestamp::boxFor(scene, text, static_cast<TimestampPosition>(7), QRectF(1, 2, 3, 4)),
              QRectF(1, 2, 3, 4));
}

TEST_F(AnnotationTest, TextDialogClosingTheWindowLeavesNothingBehind)
{
    // On the heap, because the replaced dialog deletes the view while the overlay is still waiting
    // for the text.
    auto* view = new ImageView;
    view->setImage(filledImage(50, 50, Qt::black));
    QPointer<AnnotationOverlay> overlay = view->annotationOverlay();
    WindowDialogs::instance().getText = [&](QWidget*, const QString& title) {
        EXPECT_EQ(title, "Enter text");
        delete view;
        return QStringLiteral("late");
    };
    arm(AnnotationType::Text);
    overlay->onMousePressed(QPointF(5, 5), Qt::LeftButton);
    // The text is asked for from the event loop, so events must run before the result can be
    // checked.
    QTest::qWait(20);
    // Only the dialog function deletes the view, so a null pointer also proves that the dialog was
    // asked.
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(AnnotationTest, TextIsAskedAfterThePressAndPlacedAtIt)
{
    ImageView view;
    view.setImage(filledImage(50, 50, Qt::black));
    WindowDialogs::instance().getText = [](QWidget*, const QString&) { return QStringLiteral("hello"); };
    arm(AnnotationType::Text);
    view.annotationOverlay()->onMousePressed(QPointF(5, 6), Qt::LeftButton);
    QTest::qWait(20);
    const QList<QGraphicsItem*> items = view.annotationOverlay()->annotationGroup()->childItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(static_cast<AnnotationText*>(items.first())->toPlainText(), "hello");
    // The item stands at the point of the press, although the text arrived later.
    EXPECT_EQ(items.first()->pos(), QPointF(5, 6));
}

// A colour as the settings file stores it, with the colour-model field given.
QVariant storedColour(qint8 model)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Written by hand because the colour model must also take values that a QColor would not
    // store. After the type, the null flag and the model come alpha, red, green, blue and padding,
    // 16 bits each.
    out << quint32(QMetaType::QColor) << qint8(0) << model << quint16(0xffff) << quint16(0x1000) << quint16(0x2000)
        << quint16(0x3000) << quint16(0);
    QDataStream in(bytes);
    QVariant colour;
    in >> colour;
    return colour;
}

TEST(AnnotationControllerTest, StoredValuesOutsideWhatTheToolsWriteFallBackAndAZeroFactorStays)
{
    AnnotationOverlayController& controller = AnnotationOverlayController::instance();
    // The whole group is removed first, so each load sees one stored key and nothing from the case
    // before.
    const auto load = [&](const char* key, const QVariant& value) {
        Settings::instance().remove("AnnotationController");
        Settings::instance().setValue("AnnotationController", key, value);
        controller.loadSettings();
    };
    // 1e300 is a finite number and is refused all the same, so the check covers size as well as
    // nan and infinity.
    for (const char* factor : {"nan", "inf", "-inf", "1e300"}) {
        load("conversionFactor", QString::fromLatin1(factor));
        EXPECT_EQ(controller.conversionFactor(), 1.0) << factor;
    }
    load("conversionFactor", QStringLiteral("0"));
    EXPECT_EQ(controller.conversionFactor(), 0.0) << "the factor dialog offers 0";
    load("conversionFactor", QStringLiteral("-2.5"));
    EXPECT_EQ(controller.conversionFactor(), -2.5);
    // The colour-model field read back as 4294967207 from a damaged file, and one of another colour model.
    for (const qint8 model : {qint8(-89), qint8(QColor::Hsv)}) {
        // -89 read as an unsigned 32-bit number is 4294967296 - 89 = 4294967207. Hsv is a real
        // model, yet it falls back to red too.
        load("color", storedColour(model));
        EXPECT_EQ(controller.color(), QColor(Qt::red)) << int(model);
    }
    load("color", storedColour(QColor::Rgb));
    EXPECT_EQ(controller.color(), QColor::fromRgba64(0x1000, 0x2000, 0x3000, 0xffff));
    load("lineWidth", 9);
    EXPECT_EQ(controller.lineWidth(), AnnotationLineWidth::Normal);
    load("timestampPosition", 4);
    EXPECT_EQ(controller.timestampPosition(), TimestampPosition::UpperLeft);
    // Removing the group and loading again leaves the shared controller at its defaults for later
    // tests.
    Settings::instance().remove("AnnotationController");
    controller.loadSettings();
}

TEST(AnnotationControllerTest, UnreadableSettingsFallBackToEachDefault)
{
    AnnotationOverlayController& controller = AnnotationOverlayController::instance();
    // All four values are texts that cannot be converted, stored together, so each setting has to
    // fall back on its own.
    QMap<QString, QVariant> stored;
    stored.insert("lineWidth", "wide");
    stored.insert("color", "no colour");
    stored.insert("conversionFactor", "many");
    stored.insert("timestampPosition", "corner");
    Settings::instance().setValues("AnnotationController", stored);
    controller.loadSettings();
    EXPECT_EQ(controller.lineWidth(), AnnotationLineWidth::Normal);
    EXPECT_EQ(controller.color(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(controller.conversionFactor(), 1.0);
    EXPECT_EQ(controller.timestampPosition(), TimestampPosition::UpperLeft);
    // The other three entries stay unreadable, so this also shows that a good value is taken
    // beside bad ones. Unlike the 9 in the test above, 2 is accepted.
    stored.insert("lineWidth", 2);
    Settings::instance().setValues("AnnotationController", stored);
    controller.loadSettings();
    EXPECT_EQ(static_cast<int>(controller.lineWidth()), 2) << "a width outside the three is still a width";
    controller.setLineWidth(AnnotationLineWidth::Normal);
}
