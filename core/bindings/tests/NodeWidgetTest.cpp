/*
 * Binds node widgets to use cases over a MemoryCamera and checks both directions: what an
 * announcement does to the widget, and what a key press or click writes. Each test fills a camera
 * that has no key yet, binds the widget, then calls select(), whose cameraChanged and feature
 * announcements bring the widget up to date. The camera records writes without applying them, so
 * after a click the stored value is still the old one until the test sets another.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTest>

#include "MemoryCamera.h"
#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/CommandFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/GainSelectorUseCase.h"
#include "liblumeyard/NodeCheckBox.h"
#include "liblumeyard/NodeComboBox.h"
#include "liblumeyard/NodeDoubleSpinBox.h"
#include "liblumeyard/NodeLabel.h"
#include "liblumeyard/NodePushButton.h"
#include "liblumeyard/NodeSlider.h"
#include "liblumeyard/SelectorFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "testing/ShownText.h"

namespace liblumeyard::testing {
namespace {

const QVector<int> valueRole{role(FeatureRole::ValueRole)};

// A shown, active window for widgets that take keyboard or mouse input.
struct Window {
    // Waits until the window is active or the wait times out. ASSERT macros cannot be used in a
    // constructor, so the result is kept for the test to check before it sends input.
    Window()
    {
        window.resize(300, 100);
        window.show();
        active = QTest::qWaitForWindowActive(&window);
    }
    template <class Widget>
    Widget* add()
    {
        // The window is the parent and deletes the widget, so callers keep a plain pointer.
        auto* widget = new Widget(&window);
        widget->setGeometry(10, 10, 200, 30);
        // A child added to a window already on screen stays hidden until it is shown itself.
        widget->show();
        return widget;
    }
    QWidget window;
    bool active = false;
};

TEST(NodeComboBox, ShowsTheCurrentEntryOnAnyNotificationWithoutWriting)
{
    MemoryCamera camera(QString{});
    camera.addEnumeration("PixelFormat", {"Mono 8", "Bayer RG8", "RGB 8"}, "Bayer RG8");
    EnumerationFeatureUseCase useCase(&camera, "PixelFormat", nullptr);
    NodeComboBox combo;
    combo.setUseCase(&useCase);
    camera.select("camera-1");
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), "Bayer RG8");

    camera.setCurrentEntry("PixelFormat", "RGB 8");
    // Only the text role is announced here and only the value role further down; the combo box has
    // to look up the current entry on either.
    camera.announce("PixelFormat", {role(FeatureRole::ValueTextRole)});
    EXPECT_EQ(combo.currentText(), "RGB 8");

    // An entry the list does not hold leaves the current item.
    camera.setCurrentEntry("PixelFormat", "Mono 16");
    camera.announce("PixelFormat", valueRole);
    EXPECT_EQ(combo.currentText(), "RGB 8");
    // The current item changed twice through the camera. Writing it back would send the camera its
    // own value.
    EXPECT_TRUE(camera.writes.isEmpty());
}

TEST(NodeComboBox, ChoosingWritesTheDisplayNameOnceAndSkipsUnavailableEntries)
{
    Window window;
    ASSERT_TRUE(window.active);
    MemoryCamera camera(QString{});
    camera.addEnumeration("TriggerSource", {"Line 0", "Line 1", "Software"}, "Line 0", {"Line 1"});
    EnumerationFeatureUseCase useCase(&camera, "TriggerSource", nullptr);
    auto* combo = window.add<NodeComboBox>();
    combo->setUseCase(&useCase);
    camera.select("camera-1");
    combo->setFocus();

    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().name, "TriggerSource");
    EXPECT_EQ(camera.writes.front().value, QVariant("Software"));
    EXPECT_EQ(camera.writes.front().role, role(FeatureRole::ValueRole));
}

TEST(NodeCheckBox, FollowsTheCameraWithoutWritingBack)
{
    MemoryCamera camera(QString{});
    camera.addBoolean("ReverseX", false);
    BooleanFeatureUseCase useCase(&camera, "ReverseX", nullptr);
    NodeCheckBox box;
    box.setUseCase(&useCase);
    camera.select("camera-1");
    EXPECT_FALSE(box.isChecked());

    // change() stores the value and announces it, so both toggles come from the camera and must
    // leave writes empty.
    camera.change("ReverseX", FeatureRole::ValueRole, true);
    EXPECT_TRUE(box.isChecked());
    camera.change("ReverseX", FeatureRole::ValueRole, false);
    EXPECT_FALSE(box.isChecked());
    EXPECT_TRUE(camera.writes.isEmpty());
}

TEST(NodeCheckBox, AClickWritesAndTheCameraHasTheLastWord)
{
    Window window;
    ASSERT_TRUE(window.active);
    MemoryCamera camera(QString{});
    camera.addBoolean("ReverseX", false);
    BooleanFeatureUseCase useCase(&camera, "ReverseX", nullptr);
    auto* box = window.add<NodeCheckBox>();
    box->setUseCase(&useCase);
    camera.select("camera-1");
    // A disabled widget ignores clicks, which would make the missing write below hard to explain.
    ASSERT_TRUE(box->isEnabled());

    // Aims at the tick mark near the left edge. The box is 200 wide and has no text, so a click at
    // its middle, x 100, would miss the area that reacts.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().value, QVariant(true));

    // The camera refused: its announcement unticks the box again.
    camera.announce("ReverseX", valueRole);
    EXPECT_FALSE(box->isChecked());
    // Still the one write from the click: unticking by announcement must not send false to the
    // camera.
    EXPECT_EQ(camera.writes.size(), 1);
}

TEST(NodePushButton, ExecutesOnThePressOnly)
{
    Window window;
    ASSERT_TRUE(window.active);
    MemoryCamera camera(QString{});
    camera.addCommand("TriggerSoftware");
    // The button depends on more than its own command. With TriggerSource at Software and
    // TriggerMode On it is enabled; the access rule test further down uses Line0 and finds it
    // disabled and hidden.
    camera.addEnumeration("TriggerSource", {"Software"}, "Software");
    camera.addEnumeration("TriggerMode", {"Off", "On"}, "On");
    CommandFeatureUseCase useCase(&camera, "TriggerSoftware", nullptr);
    auto* button = window.add<NodePushButton>();
    button->setUseCase(&useCase);
    camera.select("camera-1");
    ASSERT_TRUE(button->isEnabled());

    const QPoint centre = button->rect().center();
    // Press gives 1, release leaves it at 1, and the full click adds one more for its press,
    // giving 2. Executing on release as well would give 2 after the first pair.
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(camera.executions("TriggerSoftware"), 1);
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(camera.executions("TriggerSoftware"), 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(camera.executions("TriggerSoftware"), 2);
}

// Expected texts go through the system locale, so the tests hold on any machine: 1234.5 is
// "1,234.50" under US English settings and "1.234,50" under German ones.
QString twoDecimals(double value)
{
    return QLocale::system().toString(value, 'f', 2);
}

TEST(NodeLabel, ShowsOneRoleOfTheFeature)
{
    // setup fills a feature named "Feature"; text is what a label bound to role must then show.
    struct Row {
        const char* what;
        std::function<void(MemoryCamera&)> setup;
        int role;
        QString text;
    };
    const auto gain = [](MemoryCamera& c) { c.addFloat("Feature", 0.1, 1234.5, 0.1, 2.5); };
    const auto width = [](MemoryCamera& c) { c.addInteger("Feature", 8, 4096, 8, 640); };
    // Two decimals apply to a float's limits only: the minimum 0.1 shows as 0.10 in the locale's
    // form, while the value 2.5 stays "2.5" and integers get no decimals.
    const Row rows[] = {
        {"a float's minimum with two decimals", gain, 271, twoDecimals(0.1)},
        {"a float's maximum with the locale's separators", gain, 272, twoDecimals(1234.5)},
        {"a float's value as it converts", gain, 269, "2.5"},
        {"an integer's minimum", width, 271, "8"},
        {"an integer's maximum", width, 272, "4096"},
        {"the feature's name", width, 264, "Feature"},
        {"a float typed by a plain number",
         [](MemoryCamera& c) {
             c.addFloat("Feature", 0.1, 10, 0.1, 1);
             // Replaces the NodeType that addFloat stored with a bare int. The minimum must still
             // come out with two decimals.
             c.set("Feature", FeatureRole::TypeRole, 3);
         },
         271, twoDecimals(0.1)},
        {"a camera's text holding markup, as written",
         [](MemoryCamera& c) {
             c.addInteger("Feature", 0, 10, 1, 1);
             // Puts a string where addInteger stored a number. Were it rendered as rich text, the
             // tag would vanish from the shown text and count as an image.
             c.set("Feature", FeatureRole::ValueRole, QStringLiteral("<img src=\"/nonexistent/label.png\">"));
         },
         269, "<img src=\"/nonexistent/label.png\">"},
    };
    for (const Row& row : rows) {
        MemoryCamera camera(QString{});
        row.setup(camera);
        // Each row runs through a bare relay and a string use case, and both labels must show the
        // same text for the same role.
        FeatureChangedUseCase relay(&camera, "Feature", nullptr, [] { return true; });
        StringFeatureUseCase string(&camera, "Feature", nullptr);
        NodeLabel relayLabel;
        NodeLabel stringLabel;
        relayLabel.setUseCase(&relay, row.role);
        stringLabel.setUseCase(&string, row.role);
        camera.select("camera-1");
        for (const NodeLabel* label : {&relayLabel, &stringLabel}) {
            // The format is passed along with the text because the same string reads differently
            // as plain and as rich text.
            const testsupport::ShownText shown = testsupport::shownText(label->text(), label->textFormat());
            EXPECT_EQ(shown.text.toStdString(), row.text.toStdString()) << row.what;
            EXPECT_EQ(shown.images, 0) << row.what;
        }
    }
}

TEST(NodeLabel, ThroughASelectorShowsItsLimitsOnly)
{
    struct Row {
        int role;
        QString text;
    };
    // The limits must be 1 and 12 from the selector block, not Gain's own 0 and 24. The other two
    // roles give an empty text even though Gain has a value and a name.
    const Row rows[] = {{271, twoDecimals(1)}, {272, twoDecimals(12)}, {269, ""}, {264, ""}};
    for (const Row& row : rows) {
        MemoryCamera camera(QString{});
        camera.addFloat("Gain", 0, 24, 0.5, 2);
        camera.addEnumeration("GainSelector", {"AnalogAll", "AnalogRed"}, "AnalogAll");
        SelectorBlock block;
        block["AnalogRed"]["Gain"] = {qint64(1), qint64(12), qint64(1), qint64(3),
                                      QVariant::fromValue(NodeAccessStatus::ReadWrite)};
        camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
        // The selector stands at AnalogAll while the use case asks for AnalogRed, so the limits
        // must be read without moving the selector; the current position would give the wrong
        // ones.
        SelectorFeatureUseCase useCase(&camera, "Gain", "GainSelector", "AnalogRed", nullptr);
        NodeLabel label;
        // A starting text that no row expects: an empty label afterwards has been cleared, not
        // merely left untouched.
        label.setText("unbound");
        label.setUseCase(&useCase, row.role);
        camera.select("camera-1");
        EXPECT_EQ(label.text(), row.text) << row.role;
        EXPECT_TRUE(label.isEnabled()) << row.role;
    }
}

TEST(NodeLabel, BoundWithoutCameraFollowsAnyCamera)
{
    MemoryCamera camera(QString{});
    camera.addInteger("Width", 8, 4096, 8, 640);
    FeatureChangedUseCase relay(&camera, "Width", nullptr, [] { return true; });
    NodeLabel label;
    label.setUseCase(&relay, 269);
    camera.select("camera-A");
    EXPECT_EQ(label.text(), "640");
    // Set silently, so the label learns of 320 only through the announcements of the next
    // select(). Showing 640 still would mean it kept the first camera's text.
    camera.set("Width", FeatureRole::ValueRole, qint64(320));
    camera.select("camera-B");
    EXPECT_EQ(label.text(), "320");
}

TEST(NodeWidgets, EveryWidgetIsGatedByItsOwnAccessRule)
{
    MemoryCamera camera(QString{});
    camera.addBoolean("LineInverter", false, NodeAccessStatus::ReadOnly);
    camera.addEnumeration("LineMode", {"Input", "Output"}, "Input", {}, NodeAccessStatus::ReadWrite);
    camera.addCommand("TriggerSoftware");
    camera.addEnumeration("TriggerSource", {"Line0"}, "Line0");
    camera.addEnumeration("TriggerMode", {"On"}, "On");
    camera.addFloat("Gain", 0, 24, 0.1, 1);
    camera.addEnumeration("GainSelector", {"AnalogAll"}, "AnalogAll");
    // Owns the widgets below and is never shown, as no test step here needs input.
    QWidget page;
    BooleanFeatureUseCase inverter(&camera, "LineInverter", nullptr);
    EnumerationFeatureUseCase lineMode(&camera, "LineMode", nullptr);
    CommandFeatureUseCase trigger(&camera, "TriggerSoftware", nullptr);
    // Gain itself is writable, but GainSelector offers only AnalogAll. The three widgets bound
    // through this selector must therefore be disabled.
    GainSelectorUseCase redSelector(&camera, 1, nullptr);
    GainFeatureUseCase redGain(&camera, &redSelector, nullptr);
    auto* box = new NodeCheckBox(&page);
    auto* combo = new NodeComboBox(&page);
    auto* button = new NodePushButton(&page);
    auto* slider = new NodeSlider(&page);
    auto* spinBox = new NodeDoubleSpinBox(&page);
    auto* label = new NodeLabel(&page);
    box->setUseCase(&inverter);
    combo->setUseCase(&lineMode);
    button->setUseCase(&trigger);
    slider->setUseCase(&redGain);
    spinBox->setUseCase(&redGain);
    label->setUseCase(&redGain, 271);
    camera.select("camera-1");

    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    // isHidden() tells about the button itself. isVisible() would be false for each of these
    // widgets, since the page is not shown.
    EXPECT_TRUE(button->isHidden());
    // No gain type for the red channel on this camera.
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(spinBox->isEnabled());
    EXPECT_FALSE(label->isEnabled());

    // Sends cameraChanged but no dataChanged, so the combo box, enabled until now, has to react to
    // the loss of the camera alone.
    camera.removeCamera();
    EXPECT_FALSE(combo->isEnabled());
}

TEST(NodeWidgets, BindingAgainReplacesTheEarlierBinding)
{
    MemoryCamera camera(QString{});
    camera.addBoolean("ReverseX", false);
    camera.addBoolean("ReverseY", false, NodeAccessStatus::ReadOnly);
    BooleanFeatureUseCase reverseX(&camera, "ReverseX", nullptr);
    BooleanFeatureUseCase lineInverter(&camera, "LineInverter", nullptr);
    NodeCheckBox box;
    // The camera holds no LineInverter, so a box still following this first binding could not
    // become enabled or ticked by ReverseX below.
    box.setUseCase(&lineInverter);
    box.setUseCase(&reverseX);
    camera.select("camera-1");
    EXPECT_TRUE(box.isEnabled());
    camera.change("ReverseX", FeatureRole::ValueRole, true);
    EXPECT_TRUE(box.isChecked());
    // findChildren searches the whole subtree. One object after two bindings means that the second
    // replaced what the first had created instead of adding to it.
    EXPECT_EQ(box.findChildren<QObject*>().size(), 1);
}

}  // namespace
}  // namespace liblumeyard::testing
