/*
 * Checks how the access rule enables, disables, shows and hides a widget as access status,
 * trigger, acquisition mode and selector table vary, and how a running acquisition is told from
 * the parameter lock. A MemoryCamera takes the place of the device. Where announcements matter, a
 * test fills a camera with an empty key, binds the rule and only then calls select(), which makes
 * the rule run. Later steps first store a new value and then call announce() for the feature that
 * should, or should not, cause a new evaluation.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>

#include "MemoryCamera.h"
#include "liblumeyard/AcquisitionStateUseCase.h"
#include "liblumeyard/CheckAccessModeUseCase.h"

namespace liblumeyard::testing {
namespace {

using Setup = std::function<void(MemoryCamera&)>;

// Limits and value are the same for each caller; only the access status matters to these tests.
void gamma(MemoryCamera& camera, NodeAccessStatus access)
{
    camera.addFloat("Gamma", 0.1, 4, 0.01, 1, access);
}

Setup withTrigger(const QString& source, const QString& mode)
{
    // Captured by copy, since the setup runs later, when the strings behind the two reference
    // parameters may be gone.
    return [source, mode](MemoryCamera& camera) {
        camera.addCommand("TriggerSoftware");
        camera.addEnumeration("TriggerSource", {"Software", "Line0"}, source);
        camera.addEnumeration("TriggerMode", {"Off", "On"}, mode);
    };
}

// Varies access status and trigger mode independently, so the rows can show that trigger mode
// disables even a writable frame rate.
Setup frameRate(NodeAccessStatus access, const QString& triggerMode)
{
    return [access, triggerMode](MemoryCamera& camera) {
        camera.addFloat("AcquisitionFrameRate", 1, 120, 0.1, 30, access);
        camera.addEnumeration("TriggerMode", {"Off", "On"}, triggerMode);
    };
}

Setup frameCount(NodeAccessStatus access, const QString& mode)
{
    return [access, mode](MemoryCamera& camera) {
        camera.addInteger("AcquisitionFrameCount", 1, 1000, 1, 10, access);
        camera.addEnumeration("AcquisitionMode", {"Continuous", "Single Frame", "Multi Frame"}, mode);
    };
}

SelectorBlock gainBlock(const QString& entry, const QString& feature, NodeAccessStatus access)
{
    SelectorBlock block;
    // Nested by selector entry and then feature. The record is filled by position: minimum,
    // maximum, increment, value, access status.
    block[entry][feature] = {0.0, 24.0, 0.1, 1.0, QVariant::fromValue(access)};
    return block;
}

// The table is a plain QVariant so that rows can also pass an empty variant or a string in place
// of a SelectorBlock.
Setup gainSelector(const QVariant& table)
{
    return [table](MemoryCamera& camera) {
        camera.addFloat("Gain", 0, 24, 0.1, 1);
        camera.addEnumeration("GainSelector", {"AnalogAll", "AnalogRed"}, "AnalogAll");
        camera.set("GainSelector", FeatureRole::SelectorBlockRole, table);
    };
}

// One case of the rule table: the camera's content, the widget's state before, and the state
// expected after selection. Apart from the two rows with an unknown access status, the widget
// starts with the opposite of the expected enabled state, so a rule that did nothing would fail.
struct RuleRow {
    const char* what;
    QString feature;
    QString selectorValue;  // empty: without selector
    Setup setup;
    bool initiallyEnabled;
    bool initiallyHidden;
    bool enabled;
    bool hidden;
    // Last and with a default, so only the row about a false condition has to give it.
    bool condition = true;
};

// Every rule is evaluated on the announcements of a freshly selected camera.
TEST(CheckAccessModeUseCase, RulesDecideEnabledStateAndVisibility)
{
    using A = NodeAccessStatus;
    const RuleRow rows[] = {
        {"read-only Width stays enabled, the camera writes it around acquisition", "Width", "",
         [](MemoryCamera& c) { c.addInteger("Width", 8, 4096, 8, 640, A::ReadOnly); }, false, false, true, false},
        {"read-only Gamma is disabled", "Gamma", "", [](MemoryCamera& c) { gamma(c, A::ReadOnly); }, true, false, false,
         false},
        {"read-write Gamma is enabled", "Gamma", "", [](MemoryCamera& c) { gamma(c, A::ReadWrite); }, false, false,
         true, false},
        {"write-only off the list is enabled", "LUTValue", "",
         [](MemoryCamera& c) { c.addInteger("LUTValue", 0, 4095, 1, 0, A::WriteOnly); }, false, false, true, false},
        {"not available beats the locked list", "Width", "",
         [](MemoryCamera& c) { c.addInteger("Width", 8, 4096, 8, 640, A::NotAvailable); }, true, false, false, false},
        {"not implemented is disabled", "Gamma", "", [](MemoryCamera& c) { gamma(c, A::NotImplemented); }, true, false,
         false, false},
        {"a missing feature is disabled", "Gamma", "", [](MemoryCamera&) {}, true, false, false, false},
        {"a false condition disables", "Gamma", "", [](MemoryCamera& c) { gamma(c, A::ReadWrite); }, true, false, false,
         false, false},
        {"an unknown access status leaves a disabled widget disabled", "Gamma", "",
         [](MemoryCamera& c) {
             gamma(c, A::ReadWrite);
             // Overwrites the writable status from gamma(). The widget starts disabled and must
             // stay so, which shows that the earlier status no longer counts.
             c.set("Gamma", FeatureRole::AccessStatusRole, 7);
         },
         false, false, false, false},
        {"an unknown access status leaves an enabled widget enabled", "Gamma", "",
         [](MemoryCamera& c) {
             gamma(c, A::ReadWrite);
             // The same status from an enabled start. Only both rows together show that the widget
             // is left alone rather than forced into one state.
             c.set("Gamma", FeatureRole::AccessStatusRole, 7);
         },
         true, false, true, false},
        {"an access status given as a plain number counts the same", "Gamma", "",
         [](MemoryCamera& c) {
             gamma(c, A::ReadOnly);
             // Gamma was added as read-only, which would leave the widget disabled; it ends
             // enabled only if the bare integer is read as a status.
             c.set("Gamma", FeatureRole::AccessStatusRole, 4);
         },
         false, false, true, false},
        {"an access status that is no number reads as not implemented", "Gamma", "",
         [](MemoryCamera& c) {
             gamma(c, A::ReadWrite);
             // The text replaces a writable status, so the disabled result comes from the failed
             // reading and not from the feature's setup.
             c.set("Gamma", FeatureRole::AccessStatusRole, "writable");
         },
         true, false, false, false},
        {"software trigger in trigger mode is shown", "TriggerSoftware", "", withTrigger("Software", "On"), false, true,
         true, false},
        {"software trigger without trigger mode is hidden", "TriggerSoftware", "", withTrigger("Software", "Off"), true,
         false, false, true},
        {"software trigger with a line source is hidden", "TriggerSoftware", "", withTrigger("Line0", "On"), true,
         false, false, true},
        {"frame rate is disabled in trigger mode even when writable", "AcquisitionFrameRate", "",
         frameRate(A::ReadWrite, "On"), true, false, false, false},
        {"read-only frame rate follows the access table, not the list", "AcquisitionFrameRate", "",
         frameRate(A::ReadOnly, "Off"), true, false, false, false},
        {"writable frame rate without trigger mode is enabled", "AcquisitionFrameRate", "",
         frameRate(A::ReadWrite, "Off"), false, false, true, false},
        {"frame count is disabled for single frames", "AcquisitionFrameCount", "",
         frameCount(A::ReadWrite, "Single Frame"), true, false, false, false},
        {"frame count is disabled for continuous acquisition", "AcquisitionFrameCount", "",
         frameCount(A::ReadWrite, "Continuous"), true, false, false, false},
        {"writable frame count for multiple frames is enabled", "AcquisitionFrameCount", "",
         frameCount(A::ReadWrite, "Multi Frame"), false, false, true, false},
        {"read-only frame count for multiple frames follows the access table", "AcquisitionFrameCount", "",
         frameCount(A::ReadOnly, "Multi Frame"), true, false, false, false},
        {"read-only skip frames are hidden", "SkipFrames", "",
         [](MemoryCamera& c) { c.addInteger("SkipFrames", 0, 100, 1, 0, A::ReadOnly); }, true, false, false, true},
        {"writable skip frames are shown", "SkipFrames", "",
         [](MemoryCamera& c) { c.addInteger("SkipFrames", 0, 100, 1, 0, A::ReadWrite); }, false, true, true, false},
        {"read-only white balance skip frames are hidden", "BalanceWhiteAutoHostSkipFrames", "",
         [](MemoryCamera& c) { c.addInteger("BalanceWhiteAutoHostSkipFrames", 0, 100, 1, 0, A::ReadOnly); }, true,
         false, false, true},
        {"a selector record makes the feature present", "Gain", "AnalogRed",
         gainSelector(QVariant::fromValue(gainBlock("AnalogRed", "Gain", A::ReadWrite))), false, false, true, false},
        {"a selector record's access status counts", "BlackLevel", "AnalogRed",
         gainSelector(QVariant::fromValue(gainBlock("AnalogRed", "BlackLevel", A::NotAvailable))), true, false, false,
         false},
        {"a selector table without the selector value disables", "Gain", "AnalogRed",
         gainSelector(QVariant::fromValue(gainBlock("AnalogAll", "Gain", A::ReadWrite))), true, false, false, false},
        {"a selector table without the feature disables", "Gain", "AnalogRed",
         gainSelector(QVariant::fromValue(gainBlock("AnalogRed", "BlackLevel", A::ReadWrite))), true, false, false,
         false},
        {"a missing selector table disables", "Gain", "AnalogRed", gainSelector(QVariant()), true, false, false, false},
        {"a selector table of another type disables", "Gain", "AnalogRed", gainSelector(QVariant("AnalogRed")), true,
         false, false, false},
    };
    for (const RuleRow& row : rows) {
        // A new camera for each row keeps features from leaking into the next one. It is declared
        // before the page, so the page and its widget are destroyed first.
        MemoryCamera camera(QString{});
        row.setup(camera);
        QWidget page;
        // A child of a page that is never shown; setHidden(false) on a widget without a parent
        // would open a window.
        auto* widget = new QWidget(&page);
        widget->setEnabled(row.initiallyEnabled);
        widget->setHidden(row.initiallyHidden);
        const bool condition = row.condition;
        const auto gate = [condition] { return condition; };
        if (row.selectorValue.isEmpty()) {
            new CheckAccessModeUseCase(&camera, row.feature, widget, widget, gate);
        } else {
            new CheckAccessModeUseCase(&camera, row.feature, "GainSelector", row.selectorValue, widget, widget, gate);
        }
        // The rule has to exist before this call, because it reacts to the announcements that
        // selection makes.
        camera.select("camera-1");
        EXPECT_EQ(widget->isEnabled(), row.enabled) << row.what;
        // isVisible() would be false in every row, as the page is not shown; isHidden() reports
        // the widget's own state.
        EXPECT_EQ(widget->isHidden(), row.hidden) << row.what;
    }
}

// The page must stay declared before the widget, whose initializer uses it as parent. The page
// also deletes the widget, so tests need no cleanup.
struct Bound {
    QWidget page;
    QWidget* widget = new QWidget(&page);
};

// Gamma is read-only, so an evaluation would disable the widget. It stays enabled through
// construction, and the explicit update() then disables it, which proves that the rule itself
// would have acted.
TEST(CheckAccessModeUseCase, ConstructionDoesNotEvaluate)
{
    MemoryCamera camera;
    gamma(camera, NodeAccessStatus::ReadOnly);
    Bound bound;
    CheckAccessModeUseCase rule(&camera, "Gamma", bound.widget, nullptr, [] { return true; });
    EXPECT_TRUE(bound.widget->isEnabled());
    rule.update();
    EXPECT_FALSE(bound.widget->isEnabled());
}

TEST(CheckAccessModeUseCase, TriggerChangesReevaluateTheSoftwareTrigger)
{
    MemoryCamera camera(QString{});
    // withTrigger() returns a setup function, which is called on the camera at once.
    withTrigger("Software", "Off")(camera);
    Bound bound;
    new CheckAccessModeUseCase(&camera, "TriggerSoftware", bound.widget, bound.widget, [] { return true; });
    camera.select("camera-1");
    ASSERT_TRUE(bound.widget->isHidden());

    camera.setCurrentEntry("TriggerMode", "On");
    // The announcement names TriggerMode and not the bound TriggerSoftware, so the rule has to
    // follow the features it depends on as well as its own.
    camera.announce("TriggerMode", {role(FeatureRole::ValueRole)});
    EXPECT_FALSE(bound.widget->isHidden());
    EXPECT_TRUE(bound.widget->isEnabled());

    // Trigger mode is still "On" here, so the change of source alone must hide the widget.
    camera.setCurrentEntry("TriggerSource", "Line0");
    camera.announce("TriggerSource", {role(FeatureRole::ValueRole)});
    EXPECT_TRUE(bound.widget->isHidden());
}

TEST(CheckAccessModeUseCase, AcquisitionModeReevaluatesTheFrameCount)
{
    MemoryCamera camera(QString{});
    frameCount(NodeAccessStatus::ReadWrite, "Continuous")(camera);
    Bound bound;
    new CheckAccessModeUseCase(&camera, "AcquisitionFrameCount", bound.widget, bound.widget, [] { return true; });
    camera.select("camera-1");
    ASSERT_FALSE(bound.widget->isEnabled());

    // The frame count stays writable throughout; the acquisition mode is the only thing that
    // changes between the two checks.
    camera.setCurrentEntry("AcquisitionMode", "Multi Frame");
    camera.announce("AcquisitionMode", {role(FeatureRole::ValueRole)});
    EXPECT_TRUE(bound.widget->isEnabled());
}

TEST(CheckAccessModeUseCase, UnrelatedFeaturesDoNotReevaluate)
{
    MemoryCamera camera(QString{});
    gamma(camera, NodeAccessStatus::ReadWrite);
    camera.addEnumeration("TriggerMode", {"Off", "On"}, "Off");
    Bound bound;
    new CheckAccessModeUseCase(&camera, "Gamma", bound.widget, bound.widget, [] { return true; });
    camera.select("camera-1");
    ASSERT_TRUE(bound.widget->isEnabled());

    // The new status is stored without being announced. An evaluation caused by TriggerMode would
    // find it and disable the widget, so the widget staying enabled shows that none took place;
    // announcing Gamma then picks the status up.
    camera.set("Gamma", FeatureRole::AccessStatusRole, QVariant::fromValue(NodeAccessStatus::ReadOnly));
    camera.announce("TriggerMode", {role(FeatureRole::ValueRole)});
    EXPECT_TRUE(bound.widget->isEnabled());
    camera.announce("Gamma", {role(FeatureRole::AccessStatusRole)});
    EXPECT_FALSE(bound.widget->isEnabled());
}

TEST(CheckAccessModeUseCase, SelectorAnnouncementAloneDoesNotReevaluate)
{
    MemoryCamera camera(QString{});
    gainSelector(QVariant::fromValue(gainBlock("AnalogRed", "Gain", NodeAccessStatus::ReadWrite)))(camera);
    Bound bound;
    new CheckAccessModeUseCase(&camera, "Gain", "GainSelector", "AnalogRed", bound.widget, bound.widget,
                               [] { return true; });
    camera.select("camera-1");
    ASSERT_TRUE(bound.widget->isEnabled());

    // With the table gone, an evaluation would disable the widget. The selector's announcement
    // leaves it enabled, and only the one for Gain makes the rule look again and miss its record.
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant());
    camera.announce("GainSelector", {role(FeatureRole::SelectorBlockRole)});
    EXPECT_TRUE(bound.widget->isEnabled());
    camera.announce("Gain", {role(FeatureRole::ValueRole)});
    EXPECT_FALSE(bound.widget->isEnabled());
}

// Covers three kinds of binding: a plain feature, one whose read-only status does not disable it,
// and one bound through a selector record.
TEST(CheckAccessModeUseCase, RemovingTheCameraDisablesEveryBoundWidget)
{
    MemoryCamera camera(QString{});
    gamma(camera, NodeAccessStatus::ReadWrite);
    camera.addInteger("Width", 8, 4096, 8, 640);
    gainSelector(QVariant::fromValue(gainBlock("AnalogRed", "Gain", NodeAccessStatus::ReadWrite)))(camera);
    QWidget page;
    std::vector<QWidget*> widgets;
    const auto bind = [&](const QString& feature, const QString& selectorValue) {
        auto* widget = new QWidget(&page);
        if (selectorValue.isEmpty()) {
            new CheckAccessModeUseCase(&camera, feature, widget, widget, [] { return true; });
        } else {
            new CheckAccessModeUseCase(&camera, feature, "GainSelector", selectorValue, widget, widget,
                                       [] { return true; });
        }
        widgets.push_back(widget);
    };
    bind("Gamma", "");
    bind("Width", "");
    bind("Gain", "AnalogRed");
    camera.select("camera-1");
    for (QWidget* widget : widgets) {
        // Checked before the removal, so that the disabled state found afterwards is a real change
        // and not a leftover.
        ASSERT_TRUE(widget->isEnabled());
    }

    camera.removeCamera();
    for (QWidget* widget : widgets) {
        EXPECT_FALSE(widget->isEnabled());
    }
}

// Pins the length, both ends and the entry at index 16. Adding or removing an entry fails the
// test, but swapping two of the other entries would pass, so such a change needs a look by hand.
// Gamma has to stay off the list because the rule table expects it to be disabled when read-only.
TEST(CheckAccessModeUseCase, LockedListHoldsTheAcquisitionLockedFeaturesInOrder)
{
    const QStringList& list = CheckAccessModeUseCase::AcquisitionLockedFeatures;
    ASSERT_EQ(list.size(), 29);
    EXPECT_EQ(list.first(), "AcquisitionFrameRate");
    EXPECT_EQ(list.at(16), "GainSelector");
    EXPECT_EQ(list.last(), "AcquisitionFrameCount");
    EXPECT_FALSE(list.contains("Gamma"));
}

// Running needs both a selected camera and a nonzero lock. The third row keeps the lock at 1
// without a camera, so a state derived from the lock alone would fail.
TEST(AcquisitionStateUseCase, RunsExactlyWhileParametersAreLocked)
{
    struct Row {
        const char* what;
        QVariant locked;
        bool selected;
        bool running;
    };
    const Row rows[] = {
        {"locked", qint64(1), true, true},
        {"unlocked", qint64(0), true, false},
        {"no camera", qint64(1), false, false},
    };
    for (const Row& row : rows) {
        // An empty key stands for no selected camera; the feature is added all the same, so its
        // lock value remains stored.
        MemoryCamera camera(row.selected ? QStringLiteral("camera-1") : QString());
        camera.addInteger("TLParamsLocked", 0, 1, 1, 0);
        // Replaces the 0 given to addInteger() with the row's value, typed as a 64-bit integer.
        camera.set("TLParamsLocked", FeatureRole::ValueRole, row.locked);
        AcquisitionStateUseCase state(&camera, nullptr);
        EXPECT_EQ(state.isAcquisitionRunning(), row.running) << row.what;
    }
}

}  // namespace
}  // namespace liblumeyard::testing
