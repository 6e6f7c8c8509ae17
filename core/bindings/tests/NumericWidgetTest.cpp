/*
 * Drives number boxes and sliders bound to a camera feature and checks both directions: user input
 * becomes recorded writes, and camera notifications become shown values. A Bound joins an
 * in-memory camera, a use case and a widget in one window; a test then sends key, mouse or wheel
 * events, or lets the camera announce a change, and compares the writes and the widget's state. A
 * recorded write does not alter what the camera reports, so a widget keeps or returns to the old
 * value until the test announces a new one. Tests that rely on real keyboard focus assert that the
 * window became active first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <limits>

#include "MemoryCamera.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/NodeDoubleSpinBox.h"
#include "liblumeyard/NodeSlider.h"
#include "liblumeyard/NodeSpinBox.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard::testing {
namespace {

constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

// A shown, active window holding one node widget bound to one feature of a camera that is
// selected after binding, as the proxy announces a newly selected camera.
template <class Widget, class UseCase = RangeFeatureUseCase>
struct Bound {
    // The setup adds the feature before the use case and the widget are bound to it. Waiting for
    // activation can time out, so the result is kept in active for the test to assert; a
    // constructor cannot use ASSERT_TRUE itself.
    explicit Bound(const std::function<void(MemoryCamera&)>& setup, const QString& feature = "Feature")
    {
        setup(camera);
        useCase = new UseCase(&camera, feature, &window);
        widget = new Widget(&window);
        widget->setUseCase(useCase);
        window.resize(400, 80);
        widget->setGeometry(10, 10, 380, 40);
        window.show();
        active = QTest::qWaitForWindowActive(&window);
        camera.select("camera-1");
    }

    void focus()
    {
        // The focus change may still have events pending; processing them here lets the key events
        // that follow reach a widget that is ready for them.
        widget->setFocus();
        QApplication::processEvents();
    }

    std::vector<double> written() const
    {
        // Integer and float writes both come back as doubles, so one comparison serves both kinds
        // of feature.
        std::vector<double> values;
        for (const MemoryCamera::Write& write : camera.writes) {
            values.push_back(write.value.toDouble());
        }
        return values;
    }

    // Declared before the window and therefore destroyed after it: the widget the window owns goes
    // away while the camera still exists.
    MemoryCamera camera{QString()};
    QWidget window;
    UseCase* useCase = nullptr;
    Widget* widget = nullptr;
    bool active = false;
};

// The numbers are captured by value, so the returned setup stays valid after this call, as the row
// tables below need.
auto floatFeature(double minimum, double maximum, double increment, double value)
{
    return [=](MemoryCamera& camera) { camera.addFloat("Feature", minimum, maximum, increment, value); };
}

auto integerFeature(qint64 minimum, qint64 maximum, qint64 increment, qint64 value)
{
    return [=](MemoryCamera& camera) { camera.addInteger("Feature", minimum, maximum, increment, value); };
}

// Ctrl+A selects the old text so that the first typed character replaces it. Nothing is committed
// here: the edit stays open until the test sends Return or moves the focus.
void typeOver(QAbstractSpinBox* box, const QString& text)
{
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

TEST(NodeDoubleSpinBox, TypingIsNotOverwrittenAndReturnWritesOnce)
{
    Bound<NodeDoubleSpinBox> bound(floatFeature(0, 100, 0.01, 5));
    ASSERT_TRUE(bound.active);
    EXPECT_EQ(bound.widget->value(), 5.0);
    bound.focus();
    typeOver(bound.widget, "12.34");

    // The report arrives in the middle of an edit. The typed text must survive it, and must not be
    // written before Return.
    bound.camera.change("Feature", FeatureRole::ValueRole, 7.0);
    EXPECT_EQ(bound.widget->text(), "12.34");
    EXPECT_TRUE(bound.camera.writes.isEmpty());

    QTest::keyClick(bound.widget, Qt::Key_Return);
    EXPECT_EQ(bound.written(), std::vector<double>{12.34});
    // Until the camera announces the write, the box shows what the camera last reported.
    EXPECT_EQ(bound.widget->value(), 7.0);

    bound.camera.change("Feature", FeatureRole::ValueRole, 12.34);
    EXPECT_EQ(bound.widget->value(), 12.34);
    EXPECT_EQ(bound.camera.writes.size(), 1);
}

TEST(NodeDoubleSpinBox, FinishingAnUnchangedEditWritesNothing)
{
    // The box shows two decimals; a camera value with more is still unchanged.
    for (const double value : {5.0, 5.005, 1234.5678}) {
        // With 5.005 the two shown decimals cannot hold the camera's value, so reading the text
        // back would give a different number. Writing that number would change the camera although
        // the user typed nothing.
        Bound<NodeDoubleSpinBox> bound(floatFeature(0, 10000, 0.001, value));
        ASSERT_TRUE(bound.active);
        bound.focus();
        // Return and the loss of focus both finish an edit in a Qt spin box, so both ways out are
        // tried on the same box.
        QTest::keyClick(bound.widget, Qt::Key_Return);
        bound.widget->clearFocus();
        EXPECT_TRUE(bound.camera.writes.isEmpty()) << value;
    }
}

TEST(NodeDoubleSpinBox, NotificationsWhileFocusedButNotTypingAreShown)
{
    Bound<NodeDoubleSpinBox> bound(floatFeature(0, 100, 0.01, 5));
    ASSERT_TRUE(bound.active);
    bound.focus();
    bound.camera.change("Feature", FeatureRole::ValueRole, 7.0);
    bound.camera.change("Feature", FeatureRole::ValueRole, 8.0);
    EXPECT_EQ(bound.widget->value(), 8.0);
}

TEST(NodeDoubleSpinBox, EachStepWritesTheSteppedValueAtOnce)
{
    struct Row {
        Qt::Key key;
        double written;
    };
    // The feature starts at 5 with an increment of 0.5. An arrow key moves one step, to 5.5 or
    // 4.5; Page Up moves ten, so 5 + 10 * 0.5 = 10. No Return is sent: the step alone must write.
    const Row rows[] = {{Qt::Key_Up, 5.5}, {Qt::Key_Down, 4.5}, {Qt::Key_PageUp, 10.0}};
    for (const Row& row : rows) {
        Bound<NodeDoubleSpinBox> bound(floatFeature(0, 100, 0.5, 5));
        ASSERT_TRUE(bound.active);
        bound.focus();
        QTest::keyClick(bound.widget, row.key);
        EXPECT_EQ(bound.written(), std::vector<double>{row.written}) << row.key;
    }
}

TEST(NodeDoubleSpinBox, LimitsAndStepFollowTheCamera)
{
    Bound<NodeDoubleSpinBox> bound(floatFeature(0.5, 100.25, 0.5, 5));
    EXPECT_EQ(bound.widget->minimum(), 0.5);
    EXPECT_EQ(bound.widget->maximum(), 100.25);
    EXPECT_EQ(bound.widget->singleStep(), 0.5);
    // The shown value 5 still fits below the new maximum, so only the limit moves. A limit that
    // comes from the camera must not be answered with a write.
    bound.camera.change("Feature", FeatureRole::MaximumRole, 50.0);
    EXPECT_EQ(bound.widget->maximum(), 50.0);
    EXPECT_TRUE(bound.camera.writes.isEmpty());
}

TEST(NodeSpinBox, TypedValuesSnapToTheIncrement)
{
    // The camera's valid values are the minimum plus a multiple of the increment; a value
    // outside the limits is refused and writes nothing.
    struct Row {
        qint64 minimum;
        qint64 increment;
        const char* typed;
        std::vector<double> written;
    };
    // From -100 in steps of 4, a typed 11 is 111 above the minimum, or 27.75 steps; it rounds to
    // 28 and gives 12. A typed 10 is 27.5 steps, and a tie goes down to 27, giving 8. With minimum
    // 1 and step 2, 100 is 49.5 steps and gives 99, which also stays below the maximum. Increments
    // of 0 and -4 leave the number as typed.
    const Row rows[] = {
        {-100, 4, "10", {8}},  {-100, 4, "11", {12}}, {-100, 4, "-7", {-8}},  {-100, 4, "12", {12}},
        {-100, 4, "-6", {-8}}, {-100, 0, "11", {11}}, {-100, -4, "11", {11}}, {-100, 1, "11", {11}},
        {1, 2, "4", {3}},      {1, 2, "6", {5}},      {1, 4, "4", {5}},       {1, 2, "100", {99}},
        {-100, 4, "150", {}},  {1, 2, "0", {}},
    };
    for (const Row& row : rows) {
        // The feature starts at its minimum, which none of the typed numbers equals, so an empty
        // list of writes means a refused value and not an unchanged one.
        Bound<NodeSpinBox> bound(integerFeature(row.minimum, 100, row.increment, row.minimum));
        ASSERT_TRUE(bound.active);
        bound.focus();
        typeOver(bound.widget, row.typed);
        QTest::keyClick(bound.widget, Qt::Key_Return);
        EXPECT_EQ(bound.written(), row.written) << row.minimum << " + k * " << row.increment << ": " << row.typed;
    }
}

TEST(NodeSpinBox, SnappingStaysInTheIntRange)
{
    // The grid counts from the minimum; a maximum off the grid is never stepped past.
    EXPECT_EQ(NodeSpinBox::snapped(intMax, intMin, intMax, 4), intMax - 3);
    // The value lies 2 past the grid point intMax - 3, halfway to the next one. That next point
    // would be intMax + 1, which an int cannot hold, so the result has to go down.
    EXPECT_EQ(NodeSpinBox::snapped(intMax - 1, 0, intMax, 4), intMax - 3);
    EXPECT_EQ(NodeSpinBox::snapped(intMin, intMin, 0, 3), intMin);
    // Two of three units above the minimum is nearer to the next grid point, so this one rounds
    // up, even at the lowest end of the range.
    EXPECT_EQ(NodeSpinBox::snapped(intMin + 2, intMin, 0, 3), intMin + 3);
}

TEST(NodeSpinBox, SixtyFourBitNumbersAreClampedToTheIntRange)
{
    // The limits are plus and minus 2^40 and the value is 2^39, all outside an int. A plain
    // narrowing cast would keep just the low bits; the expected results are the nearest ends of
    // the int range.
    const qint64 big = qint64(1) << 40;
    Bound<NodeSpinBox> bound(integerFeature(-big, big, 1, big / 2));
    EXPECT_EQ(bound.widget->minimum(), intMin);
    EXPECT_EQ(bound.widget->maximum(), intMax);
    EXPECT_EQ(bound.widget->value(), intMax);
}

TEST(NodeSpinBox, UnchangedEditWritesNothing)
{
    Bound<NodeSpinBox> bound(integerFeature(0, 4096, 8, 640));
    ASSERT_TRUE(bound.active);
    bound.focus();
    // Here the text really is retyped, unlike an edit that is merely finished, yet it gives the
    // number the camera already has.
    typeOver(bound.widget, "640");
    QTest::keyClick(bound.widget, Qt::Key_Return);
    EXPECT_TRUE(bound.camera.writes.isEmpty());
}

// The slider numbers a test compares in one go, so a mismatch prints the whole state through the
// stream operator below.
struct SliderRange {
    int minimum;
    int maximum;
    int singleStep;
    int value;
};

SliderRange rangeOf(const QSlider& slider)
{
    return {slider.minimum(), slider.maximum(), slider.singleStep(), slider.value()};
}

bool operator==(const SliderRange& a, const SliderRange& b)
{
    return a.minimum == b.minimum && a.maximum == b.maximum && a.singleStep == b.singleStep && a.value == b.value;
}

std::ostream& operator<<(std::ostream& out, const SliderRange& r)
{
    return out << r.minimum << ".." << r.maximum << " step " << r.singleStep << " at " << r.value;
}

TEST(NodeSlider, WorksInIncrementsOfTheFeature)
{
    struct Row {
        const char* what;
        std::function<void(MemoryCamera&)> setup;
        SliderRange range;
    };
    // A position is the feature value divided by the increment, counted from zero and not from the
    // minimum: 0.5, 100.25 and 18.5 in steps of 0.5 give 1, 200.5 rounded to 201, and 37. In
    // floating point 0.29 / 0.01 falls just short of 29, so cutting off the fraction would lose a
    // unit. An increment of zero or below cannot divide; the values then serve as positions and
    // the single step is 0.
    const Row rows[] = {
        {"half steps", floatFeature(0.5, 100.25, 0.5, 18.5), {1, 201, 1, 37}},
        {"a value the old scale cut off", floatFeature(0.5, 100.25, 0.5, 80), {1, 201, 1, 160}},
        {"whole steps of an integer", integerFeature(8, 4096, 8, 640), {1, 512, 1, 80}},
        {"limits beyond the int range are cut off", floatFeature(0, 3e7, 0.01, 1e7), {0, intMax, 1, 1000000000}},
        {"a 64-bit integer range",
         integerFeature(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 1, 0),
         {intMin, intMax, 1, 0}},
        {"rounding error does not cost a unit", floatFeature(0, 1, 0.01, 0.29), {0, 100, 1, 29}},
        {"a zero increment keeps the scale", floatFeature(0, 100, 0, 50), {0, 100, 0, 50}},
        {"a negative increment keeps the scale", floatFeature(0, 100, -1, 50), {0, 100, 0, 50}},
    };
    for (const Row& row : rows) {
        Bound<NodeSlider> bound(row.setup);
        EXPECT_EQ(rangeOf(*bound.widget), row.range) << row.what;
    }
}

TEST(NodeSlider, LogarithmicPositionsStayOnTheScale)
{
    struct Row {
        double minimum;
        double value;
        int position;
    };
    // On 0..1000 the logarithm runs from 1, so 100 stands at 1000 * 2 / 3 and the slider shows
    // 666, the fraction cut off. Values outside the range, such as 1e9 or 1 below a minimum of 10,
    // stand at the nearest end.
    const Row rows[] = {{0, 0, 0}, {0, 100, 666}, {0, 1e9, 1000}, {10, 1, 0}};
    for (const Row& row : rows) {
        Bound<NodeSlider, LogarithmicFeatureUseCase> bound(floatFeature(row.minimum, 1000, 1, row.value));
        EXPECT_EQ(rangeOf(*bound.widget), (SliderRange{0, 1000, 1, row.position})) << row.value;
    }
}

QPoint handleCentre(const QSlider& slider)
{
    // QSlider fills such an option in a protected method, so the test copies the fields itself.
    // They must match the slider's current state, or the style computes the handle for another
    // position and the press misses it.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.upsideDown = slider.invertedAppearance();
    option.subControls = QStyle::SC_SliderHandle;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
}

void dragTo(QWidget* widget, const QPoint& position)
{
    // A move has no button that caused it, but reports the left one as held. The event is
    // delivered before sendEvent returns, so the caller can read the new slider position at once.
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(NodeSlider, DraggingWritesEveryPositionThePositionsFeatureValue)
{
    Bound<NodeSlider> bound(floatFeature(0.5, 100.25, 0.5, 50));
    ASSERT_TRUE(bound.active);
    NodeSlider& slider = *bound.widget;
    // A QSlider is vertical unless told otherwise, while the drag below runs along the x axis.
    slider.setOrientation(Qt::Horizontal);
    const QPoint from = handleCentre(slider);
    QTest::mousePress(&slider, Qt::LeftButton, {}, from);
    ASSERT_TRUE(slider.isSliderDown());
    std::vector<double> expected;
    // Both distances count from the press point, so the second move goes 30 pixels further. One
    // position is half a unit of the feature, hence the division by 2.
    for (const int dx : {30, 60}) {
        dragTo(&slider, from + QPoint(dx, 0));
        expected.push_back(slider.sliderPosition() / 2.0);
    }
    EXPECT_EQ(bound.written(), expected);
    EXPECT_GT(expected.back(), 50.0);
    // Releasing at the place of the last move must add no write, as that position has already been
    // written.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, from + QPoint(60, 0));
    EXPECT_FALSE(slider.isSliderDown());
    EXPECT_EQ(bound.written(), expected);
    // The camera has not announced the writes: the handle returns to its value.
    EXPECT_EQ(slider.value(), 100);
}

TEST(NodeSlider, MovesWriteTheFeatureValueOfTheSnappedPosition)
{
    struct Row {
        const char* what;
        std::function<void(MemoryCamera&)> setup;
        int position;
        double written;
        int shown;
    };
    // The value written is the position times the increment: 37 * 0.5 = 18.5 and -12 * 5 = -60.
    // The comparison is exact, so a rounding error left by the multiplication would fail the row
    // of hundredths.
    const Row rows[] = {
        {"half steps", floatFeature(0.5, 100.25, 0.5, 50), 37, 18.5, 37},
        {"an integer in steps of 5", integerFeature(-100, 100, 5, 0), -12, -60, -12},
        {"hundredths", floatFeature(0, 3e7, 0.01, 0), 123456, 1234.56, 123456},
    };
    for (const Row& row : rows) {
        Bound<NodeSlider> bound(row.setup);
        // Qt reports a changed slider position as a user's move only while the slider is down;
        // this stands in for a drag without mouse events or an active window.
        bound.widget->setSliderDown(true);
        bound.widget->setSliderPosition(row.position);
        EXPECT_EQ(bound.written(), std::vector<double>{row.written}) << row.what;
        EXPECT_EQ(bound.widget->value(), row.shown) << row.what;
    }
}

TEST(NodeSlider, ClickOnTheGrooveWritesTheClickedPlace)
{
    Bound<NodeSlider> bound(integerFeature(0, 1000, 1, 900));
    ASSERT_TRUE(bound.active);
    NodeSlider& slider = *bound.widget;
    slider.setOrientation(Qt::Horizontal);
    // The slider is 380 pixels wide, so the click lands at 95, a quarter of the width, and a
    // quarter of 0..1000 is 250. The handle starts at 900, well away from the click.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.width() / 4, slider.height() / 2));
    EXPECT_EQ(bound.written(), std::vector<double>{250});
}

TEST(NodeSlider, ArrowKeyReleaseStepsOnceMoreAndWrites)
{
    struct Row {
        Qt::Orientation orientation;
        Qt::Key key;
        std::vector<double> written;
    };
    // A key click is a press and a release. The press moves 40 to 41, the release steps on to 42,
    // and only that last value is written. Arrow keys across the slider's orientation write
    // nothing.
    const Row rows[] = {
        {Qt::Horizontal, Qt::Key_Right, {42}}, {Qt::Horizontal, Qt::Key_Left, {38}}, {Qt::Vertical, Qt::Key_Up, {42}},
        {Qt::Vertical, Qt::Key_Down, {38}},    {Qt::Horizontal, Qt::Key_Up, {}},     {Qt::Vertical, Qt::Key_Right, {}},
    };
    for (const Row& row : rows) {
        Bound<NodeSlider> bound(integerFeature(0, 100, 1, 40));
        ASSERT_TRUE(bound.active);
        bound.widget->setOrientation(row.orientation);
        bound.focus();
        QTest::keyClick(bound.widget, row.key);
        EXPECT_EQ(bound.written(), row.written) << row.orientation << " " << row.key;
    }
}

TEST(NodeSlider, WheelStepsOnceAndWrites)
{
    struct Row {
        int delta;
        std::vector<double> written;
    };
    // An angle delta of 120 is one notch of a common mouse wheel. It must move one increment, from
    // 40 to 41, and not the several lines Qt scrolls per notch by default.
    const Row rows[] = {{120, {41}}, {-120, {39}}, {0, {}}};
    for (const Row& row : rows) {
        Bound<NodeSlider> bound(integerFeature(0, 100, 1, 40));
        ASSERT_TRUE(bound.active);
        const QPoint centre = bound.widget->rect().center();
        // The horizontal delta is half the vertical one, so a slider that added both or followed
        // the wrong axis could give itself away.
        QWheelEvent wheel(centre, bound.widget->mapToGlobal(centre), QPoint(), QPoint(row.delta / 2, row.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bound.widget, &wheel);
        EXPECT_EQ(bound.written(), row.written) << row.delta;
    }
}

TEST(NodeSlider, NotificationsWhileHeldWaitForTheRelease)
{
    Bound<NodeSlider> bound(floatFeature(0, 100, 1, 40));
    NodeSlider& slider = *bound.widget;
    slider.setSliderDown(true);
    // Three roles change silently and are announced together, while the slider is held. Its range
    // and position must stay as they were, or the handle would jump under the user's hand.
    bound.camera.set("Feature", FeatureRole::MaximumRole, 50.0);
    bound.camera.set("Feature", FeatureRole::IncrementRole, 0.5);
    bound.camera.set("Feature", FeatureRole::ValueRole, 45.0);
    bound.camera.announce("Feature", {271, 272, 273, 269});
    EXPECT_EQ(rangeOf(slider), (SliderRange{0, 100, 1, 40}));

    slider.setSliderDown(false);
    // With the increment now 0.5, the maximum 50 becomes position 100, the same number as before,
    // and the value 45 becomes 90. The value is thus what proves that the new increment was taken.
    EXPECT_EQ(rangeOf(slider), (SliderRange{0, 100, 1, 90}));
    EXPECT_TRUE(bound.camera.writes.isEmpty());
}

TEST(NodeSlider, SelectorUseCaseInIncrements)
{
    // The braces matter: with QString() in their place the line would declare a function.
    MemoryCamera camera(QString{});
    camera.addFloat("Gain", 0, 24, 0.5, 6);
    camera.addEnumeration("GainSelector", {"All"}, "All");
    SelectorBlock block;
    block["All"]["Gain"] = {0.0, 24.0, 0.5, 6.0, QVariant::fromValue(NodeAccessStatus::ReadWrite)};
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
    SelectorFeatureUseCase useCase(&camera, "Gain", "GainSelector", "All", nullptr);
    // The use case itself now reports in increments, with a step of 1, so the slider must not
    // scale a second time: 24 / 0.5 = 48 positions and 6 / 0.5 = 12.
    useCase.setNormalized();
    NodeSlider slider;
    slider.setUseCase(&useCase);
    camera.select("camera-1");
    EXPECT_EQ(rangeOf(slider), (SliderRange{0, 48, 1, 12}));
    EXPECT_TRUE(slider.isEnabled());
    slider.setSliderDown(true);
    // Position 20 goes back through the use case's factor: 20 * 0.5 = 10.
    slider.setSliderPosition(20);
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().value, QVariant(10.0));
}

}  // namespace
}  // namespace liblumeyard::testing
