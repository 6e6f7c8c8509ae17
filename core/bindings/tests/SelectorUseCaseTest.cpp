/*
 * Checks the rules of the use cases that stand between a widget and a camera's gain or exposure
 * features, without any widget. A test fills an in-memory camera, creates a use case on it, then
 * reads the reported numbers, listens to dataChanged or inspects the recorded writes. The selector
 * tests share one theme: a gain belongs to a selector entry, so the feature's own roles count only
 * while the selector stands on that entry. The camera does not follow a recorded write by itself;
 * a test moves the selector and announces changes by hand.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "MemoryCamera.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/GainSelectorUseCase.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard::testing {
namespace {

const QVector<int> valueRole{role(FeatureRole::ValueRole)};

// A colour camera's gain: the selector stands on "AnalogAll"; each entry has its own record.
void colourGain(MemoryCamera& camera)
{
    // The feature's own numbers equal the AnalogAll record, while AnalogRed differs in minimum,
    // maximum and value. A test can therefore tell which source a use case has read.
    camera.addFloat("Gain", 0, 24, 0.5, 2);
    camera.addEnumeration("GainSelector", {"Analog All", "Analog Red"}, "Analog All");
    SelectorBlock block;
    // A record lists minimum, maximum, increment, value and access status, in this order. The
    // table's keys have no spaces although the entry names above do, so the use cases must match
    // the two forms.
    block["AnalogAll"]["Gain"] = {0.0, 24.0, 0.5, 2.0, QVariant::fromValue(NodeAccessStatus::ReadWrite)};
    block["AnalogRed"]["Gain"] = {1.0, 12.0, 0.5, 3.0, QVariant::fromValue(NodeAccessStatus::ReadWrite)};
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
}

struct Numbers {
    double minimum;
    double maximum;
    double increment;
    double value;
};

Numbers numbersOf(const RangeFeatureUseCaseInterface& useCase)
{
    // An invalid QVariant converts to 0, so a use case without data shows up here as zeros and not
    // as an error.
    const double increment = useCase.increment().toDouble();
    return {useCase.minimum().toDouble(), useCase.maximum().toDouble(), increment, useCase.value().toDouble()};
}

TEST(SelectorFeatureUseCase, CameraChangeTakesTheRecordOfItsSelectorValue)
{
    MemoryCamera camera(QString{});
    colourGain(camera);
    SelectorFeatureUseCase red(&camera, "Gain", "GainSelector", "AnalogRed", nullptr);
    // The spy is connected before the camera is selected, because the signal under test is emitted
    // by that selection.
    QSignalSpy spy(&red, &SelectorFeatureUseCase::dataChanged);
    camera.select("camera-1");

    // The selector still stands on "Analog All"; the numbers 1, 12 and 3 can come only from the
    // AnalogRed record in the selector's table.
    const Numbers numbers = numbersOf(red);
    EXPECT_EQ(numbers.minimum, 1.0);
    EXPECT_EQ(numbers.maximum, 12.0);
    EXPECT_EQ(numbers.increment, 0.5);
    EXPECT_EQ(numbers.value, 3.0);
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Gain");
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), (QVector<int>{271, 272, 273, 269}));
}

TEST(SelectorFeatureUseCase, ASelectorValueTheCameraLacksStaysEmpty)
{
    MemoryCamera camera(QString{});
    colourGain(camera);
    // The table has no AnalogBlue record. Selecting the camera must then neither signal nor borrow
    // the numbers of the entry the selector stands on, whose maximum is 24.
    SelectorFeatureUseCase blue(&camera, "Gain", "GainSelector", "AnalogBlue", nullptr);
    QSignalSpy spy(&blue, &SelectorFeatureUseCase::dataChanged);
    camera.select("camera-1");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(blue.maximum().toDouble(), 0.0);
}

TEST(SelectorFeatureUseCase, FeatureAnnouncementsCountOnlyWhileTheSelectorShowsItsValue)
{
    MemoryCamera camera(QString{});
    colourGain(camera);
    SelectorFeatureUseCase red(&camera, "Gain", "GainSelector", "AnalogRed", nullptr);
    camera.select("camera-1");
    QSignalSpy spy(&red, &SelectorFeatureUseCase::dataChanged);

    // The selector stands on "Analog All": the feature's roles are another entry's.
    camera.change("Gain", FeatureRole::ValueRole, 7.0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(red.value().toDouble(), 3.0);

    // Moving the selector to the watched entry is no change of that entry's gain, so its
    // announcement gives no signal.
    camera.setCurrentEntry("GainSelector", "Analog Red");
    camera.announce("GainSelector", valueRole);
    EXPECT_EQ(spy.count(), 0);

    // A role that does not concern the numbers is ignored even now that the selector shows the
    // right entry.
    camera.announce("Gain", {role(FeatureRole::DescriptionRole)});
    EXPECT_EQ(spy.count(), 0);

    camera.announce("Gain", valueRole);
    ASSERT_EQ(spy.count(), 1);
    // The table's record still says 3. The 7 is read from the feature itself, which now speaks for
    // AnalogRed.
    EXPECT_EQ(red.value().toDouble(), 7.0);
    // The announcement named one role, but the signal lists three; the list sent when a camera is
    // selected has four.
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), (QVector<int>{271, 272, 269}));
}

TEST(SelectorFeatureUseCase, NormalizedReportsInIncrementsAndWritesBack)
{
    MemoryCamera camera(QString{});
    camera.addFloat("Gain", 0, 24, 0.5, 6);
    camera.addEnumeration("GainSelector", {"All"}, "All");
    SelectorBlock block;
    block["All"]["Gain"] = {0.0, 24.0, 0.5, 6.0, QVariant::fromValue(NodeAccessStatus::ReadWrite)};
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
    SelectorFeatureUseCase slider(&camera, "Gain", "GainSelector", "All", nullptr);
    // Set before the camera is selected, so the first numbers taken are already in increments: 24
    // / 0.5 = 48 and 6 / 0.5 = 12.
    slider.setNormalized();
    camera.select("camera-1");

    EXPECT_EQ(slider.increment().toDouble(), 1.0);
    EXPECT_EQ(slider.maximum().toDouble(), 48.0);
    EXPECT_EQ(slider.value().toDouble(), 12.0);
    // The way back multiplies: 10 increments of 0.5 are written as 5.0. The write also names the
    // selector and its value, so that it is tied to one entry and not to whatever the selector
    // shows.
    EXPECT_TRUE(slider.setValue(10));
    ASSERT_EQ(camera.writes.size(), 1);
    const MemoryCamera::Write& write = camera.writes.front();
    EXPECT_EQ(write.name, "Gain");
    EXPECT_EQ(write.selectorName, "GainSelector");
    EXPECT_EQ(write.selectorValue, QVariant("All"));
    EXPECT_EQ(write.value, QVariant(5.0));
    EXPECT_EQ(write.role, role(FeatureRole::ValueRole));
}

TEST(SelectorFeatureUseCase, WritesAreClampedToTheRecordsLimits)
{
    struct Row {
        double written;
        double expected;
    };
    // The limits are those of AnalogRed, 1 to 12. With the feature's own 0 to 24, the first row
    // would write 24 and the second 0.
    const Row rows[] = {{100, 12}, {-5, 1}, {4.5, 4.5}};
    for (const Row& row : rows) {
        MemoryCamera camera(QString{});
        colourGain(camera);
        SelectorFeatureUseCase red(&camera, "Gain", "GainSelector", "AnalogRed", nullptr);
        camera.select("camera-1");
        red.setValue(row.written);
        ASSERT_EQ(camera.writes.size(), 1);
        EXPECT_EQ(camera.writes.front().value, QVariant(row.expected)) << row.written;
    }
}

TEST(SelectorFeatureUseCase, ARecordWithoutValuesGivesNoInfiniteFactor)
{
    MemoryCamera camera(QString{});
    camera.addFloat("Gain", 0, 24, 0.5, 2);
    camera.addEnumeration("GainSelector", {"All"}, "All");
    // An empty table leaves the use case without an increment. Normalizing divides by it, so a
    // zero taken as it is would turn the numbers infinite or into NaN.
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(SelectorBlock{}));
    SelectorFeatureUseCase slider(&camera, "Gain", "GainSelector", "All", nullptr);
    slider.setNormalized();
    camera.select("camera-1");
    const Numbers numbers = numbersOf(slider);
    for (double number : {numbers.minimum, numbers.maximum, numbers.increment, numbers.value}) {
        EXPECT_TRUE(std::isfinite(number));
    }
    // The test leaves open which number is written, but it must be finite on the way back too.
    slider.setValue(3);
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_TRUE(std::isfinite(camera.writes.front().value.toDouble()));
}

TEST(LogarithmicFeatureUseCase, MapsPositionsOntoTheRange)
{
    struct Row {
        const char* what;
        double minimum;
        double maximum;
        double value;
        double position;  // of the value
        int written;      // position written
        double expected;  // value written
    };
    // The scale starts at a base, the minimum or 1 if that is larger, because zero has no
    // logarithm. For 10 in 0.5..100 the position is 1000 * log(10) / log(100) = 500; position 500
    // of 0..1000 writes 1000^0.5, about 31.6. Position 0 writes the true minimum and not the base.
    // If the maximum equals the base, as in 0..1, the logarithm of the range is 0 and cannot
    // divide: the value stands at 0 and a write gives the maximum.
    const Row rows[] = {
        {"value 100 of 0..1000", 0, 1000, 100, 2000.0 / 3, 500, std::sqrt(1000.0)},
        {"position 0 writes the true minimum", 0, 1000, 100, 2000.0 / 3, 0, 0.0},
        {"the last position writes the maximum", 0, 1000, 1, 0, 1000, 1000.0},
        {"a minimum below 1 has base 1", 0.5, 100, 10, 500, 1000, 100.0},
        {"position 0 of 0.5..100", 0.5, 100, 10, 500, 0, 0.5},
        {"a value of 0 stands at position 0", 0, 1000, 0, 0, 1000, 1000.0},
        {"a value below the base stands at position 0", 0.5, 100, 0.5, 0, 1000, 100.0},
        {"a value above the maximum stands at the last position", 10, 1000, 1e6, 1000, 1000, 1000.0},
        {"a range not above the base has no positions", 0, 1, 0.5, 0, 500, 1.0},
        {"positions beyond the last write the maximum", 10, 1e7, 1000, 1000.0 * 2 / 6, 5000, 1e7},
    };
    for (const Row& row : rows) {
        MemoryCamera camera;
        camera.addFloat("ExposureTime", row.minimum, row.maximum, 1, row.value);
        LogarithmicFeatureUseCase useCase(&camera, "ExposureTime", nullptr);
        useCase.setSteps(1000);
        EXPECT_EQ(useCase.minimum(), QVariant(0)) << row.what;
        EXPECT_EQ(useCase.maximum(), QVariant(1000)) << row.what;
        EXPECT_EQ(useCase.increment(), QVariant(1)) << row.what;
        EXPECT_NEAR(useCase.value().toDouble(), row.position, 1e-9) << row.what;
        EXPECT_TRUE(useCase.setValue(row.written)) << row.what;
        ASSERT_EQ(camera.writes.size(), 1) << row.what;
        // The tolerance is relative to the expected value. For an expected 0 it is 0 as well, so
        // the true minimum has to be written exactly.
        EXPECT_NEAR(camera.writes.front().value.toDouble(), row.expected, 1e-9 * row.expected) << row.what;
    }
}

TEST(GainSelectorUseCase, OffersTheTypesWhoseEntriesTheSelectorHas)
{
    struct Row {
        int channel;
        QStringList entries;
        QStringList types;
        QString autoEntry;
        QString analogEntry;
    };
    // Channel 1 looks for "Red", "DigitalRed" and "AnalogRed", which make Auto, Digital and
    // Analog; channel 0 does the same with "All". The types come in that fixed order, not in the
    // order of the entries. Matching needs the whole name: "Blue Extra" does not give channel 3 an
    // Auto. Channel 4 finds no type at all.
    const Row rows[] = {
        {1, {"All", "AnalogAll", "Red", "AnalogRed", "DigitalRed"}, {"Auto", "Digital", "Analog"}, "Red", "AnalogRed"},
        {2, {"All", "AnalogAll", "Red", "AnalogRed"}, {}, "", ""},
        {0, {"AnalogAll", "DigitalAll"}, {"Digital", "Analog"}, "", "AnalogAll"},
        {3, {"AnalogBlue", "analogblue", "Blue Extra"}, {"Analog"}, "", "AnalogBlue"},
        {4, {"All", "AnalogAll"}, {}, "", ""},
    };
    for (const Row& row : rows) {
        MemoryCamera camera;
        camera.addEnumeration("GainSelector", row.entries, row.entries.value(0));
        GainSelectorUseCase selector(&camera, row.channel, nullptr);
        EXPECT_EQ(selector.types(), row.types) << row.channel;
        EXPECT_EQ(selector.hasTypes(), !row.types.isEmpty()) << row.channel;
        // Without types, asking for the selector value must return nothing and leave the camera's
        // selector alone.
        if (row.types.isEmpty()) {
            EXPECT_EQ(selector.selectorValue(), "") << row.channel;
            EXPECT_TRUE(camera.writes.isEmpty()) << row.channel;
            continue;
        }
        if (!row.autoEntry.isEmpty()) {
            selector.setSelector("Auto");
            EXPECT_EQ(selector.selectorValue(), row.autoEntry);
        }
        selector.setSelector("Analog");
        EXPECT_EQ(selector.selectorValue(), row.analogEntry);
        // Only the last write is compared, since choosing Auto before it may have written too.
        EXPECT_EQ(camera.writes.back().value, QVariant(row.analogEntry));
    }
}

TEST(GainSelectorUseCase, FirstSelectorValueChoosesAndWritesTheFirstType)
{
    MemoryCamera camera;
    camera.addEnumeration("GainSelector", {"AnalogRed", "DigitalRed"}, "AnalogRed");
    GainSelectorUseCase selector(&camera, 1, nullptr);
    // Reading the value has a side effect: with no type chosen yet, it takes the first one
    // offered, Digital, and writes its entry, although the camera stands on AnalogRed. The second
    // read below must not write again.
    EXPECT_EQ(selector.selectorValue(), "DigitalRed");
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().name, "GainSelector");
    EXPECT_EQ(camera.writes.front().value, QVariant("DigitalRed"));
    EXPECT_EQ(selector.selectorValue(), "DigitalRed");
    EXPECT_EQ(camera.writes.size(), 1);
    // The write is recorded but the camera has not moved. Both answers follow the camera's actual
    // entry, not the one just chosen.
    EXPECT_FALSE(selector.isSelected());
    EXPECT_EQ(selector.currentType(), "Analog");
}

TEST(GainFeatureUseCase, RelaysGainOnlyWhileItsEntryIsSelected)
{
    MemoryCamera camera;
    camera.addFloat("Gain", 0, 24, 0.1, 1);
    camera.addEnumeration("GainSelector", {"Analog Red", "Analog Green"}, "Analog Green");
    GainSelectorUseCase selector(&camera, 1, nullptr);
    GainFeatureUseCase gain(&camera, &selector, nullptr);
    QSignalSpy spy(&gain, &FeatureChangedUseCase::dataChanged);
    // The gain counts as available although the camera stands on the green entry and this selector
    // serves the red one.
    EXPECT_TRUE(gain.isAvailable());

    camera.announce("Gain", valueRole);
    EXPECT_EQ(spy.count(), 0);
    // The first evaluation applied the selector; the camera now stands on it.
    EXPECT_EQ(camera.writes.back().value, QVariant("AnalogRed"));
    // The test plays the camera's part here, because recording the selector write did not move its
    // current entry. Only then does the same Gain announcement pass through.
    camera.setCurrentEntry("GainSelector", "Analog Red");
    camera.announce("Gain", valueRole);
    EXPECT_EQ(spy.count(), 1);
}

TEST(GainFeatureUseCase, WritesGainOnlyAfterTheSelectorIsApplied)
{
    MemoryCamera camera;
    camera.addFloat("Gain", 0, 24, 0.1, 1);
    camera.addEnumeration("GainSelector", {"AnalogRed"}, "AnalogRed");
    GainSelectorUseCase selector(&camera, 1, nullptr);
    GainFeatureUseCase gain(&camera, &selector, nullptr);

    // The value 30 is above the maximum and arrives as 24. It must be the last of the three
    // writes: a gain sent before its selector would go to the entry selected until then.
    EXPECT_TRUE(gain.setValue(30.0));
    ASSERT_EQ(camera.writes.size(), 3);
    EXPECT_EQ(camera.writes.at(2).name, "Gain");
    EXPECT_EQ(camera.writes.at(2).value, QVariant(24.0));

    camera.refuseWrites = true;
    // Refused writes are still recorded as attempts, so the list is emptied to count those of the
    // next call alone.
    camera.writes.clear();
    EXPECT_FALSE(gain.setValue(3.0));
    // Once the selector is refused, the call fails without trying the gain, which would otherwise
    // change an entry nobody chose.
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().name, "GainSelector");
}

}  // namespace
}  // namespace liblumeyard::testing
