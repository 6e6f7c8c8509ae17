/*
 * Drives the feature use cases against a MemoryCamera and checks what they emit, read and write,
 * with no widget involved. A test fills the camera, builds a use case on it by feature name, then
 * announces roles by hand or calls the use case, and judges by a signal count, a returned value or
 * the camera's recorded writes. Setting a role on the camera is silent, so a test that wants a
 * reaction has to announce after setting. The camera is declared before the use cases that get its
 * address, so it is destroyed after them.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardItemModel>

#include "MemoryCamera.h"
#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/CommandFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"

namespace liblumeyard::testing {
namespace {

const QVector<int> valueRole{role(FeatureRole::ValueRole)};

TEST(FeatureChangedUseCase, RelaysWatchedNamesOnlyWithTheirExactCase)
{
    MemoryCamera camera;
    FeatureChangedUseCase relay(&camera, QStringList{"Width", "Height"}, nullptr, [] { return true; });
    QSignalSpy spy(&relay, &FeatureChangedUseCase::dataChanged);

    // The first two must be dropped: "width" differs from the watched "Width" by case alone, and
    // "OffsetX" is not in the list. Only "Height" passes, so a count of 1 covers both refusals,
    // and the arguments below show that its roles arrive unchanged.
    camera.announce("width", valueRole);
    camera.announce("OffsetX", valueRole);
    camera.announce("Height", {271, 272});

    // Stops the test when nothing arrived, as at(0) needs an element.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Height");
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), (QVector<int>{271, 272}));
}

TEST(FeatureChangedUseCase, AsksTheConditionOnlyForWatchedNames)
{
    MemoryCamera camera;
    int asked = 0;
    bool open = false;
    // The lambda holds both variables by reference, so setting open later changes the answer of
    // the same relay, and asked counts how often the condition was evaluated.
    FeatureChangedUseCase relay(&camera, "Gain", nullptr, [&] {
        ++asked;
        return open;
    });
    QSignalSpy spy(&relay, &FeatureChangedUseCase::dataChanged);

    camera.announce("ExposureTime", valueRole);
    EXPECT_EQ(asked, 0);
    camera.announce("Gain", valueRole);
    EXPECT_EQ(asked, 1);
    // A closed condition drops the announcement for good. After opening, the next one brings the
    // count to 1, not 2, so nothing was kept back.
    EXPECT_EQ(spy.count(), 0);
    open = true;
    camera.announce("Gain", valueRole);
    EXPECT_EQ(spy.count(), 1);
}

TEST(FeatureChangedUseCase, NamesOutsideTheWatchedListAreEmpty)
{
    MemoryCamera camera;
    FeatureChangedUseCase relay(&camera, QStringList{"Gain", "GainSelector"}, nullptr, [] { return true; });
    EXPECT_EQ(relay.name(0), "Gain");
    EXPECT_EQ(relay.name(1), "GainSelector");
    // With two names, 2 is one past the end and -1 lies before the start; both give an empty
    // string instead of reading outside the list.
    EXPECT_EQ(relay.name(2), "");
    EXPECT_EQ(relay.name(-1), "");
    EXPECT_EQ(relay.camera(), &camera);
}

// The clamped write hands the camera its own limit, of the feature's own type, when the value
// lies outside; inside, the value itself as a double.
TEST(RangeFeatureUseCase, ClampedWriteKeepsTheCamerasValueType)
{
    // One write to a fresh feature. expected stands for a type as well as a number: 5 written to
    // the integer range 10 to 200 becomes qint64(10), while 42 stays the double 42.0. The 12.34 in
    // a float range with increment 0.5 also shows that a value inside is not rounded to the
    // increment.
    struct Row {
        const char* what;
        bool integer;
        double written;
        QVariant expected;
    };
    const Row rows[] = {
        {"integer below its minimum", true, 5, QVariant(qint64(10))},
        {"integer above its maximum", true, 500, QVariant(qint64(200))},
        {"integer inside", true, 42, QVariant(42.0)},
        {"float below its minimum", false, -1, QVariant(0.5)},
        {"float above its maximum", false, 1e9, QVariant(100.25)},
        {"float inside", false, 12.34, QVariant(12.34)},
    };
    for (const Row& row : rows) {
        // A new camera for each row keeps its list of writes empty, which the count of 1 below
        // relies on.
        MemoryCamera camera;
        if (row.integer) {
            camera.addInteger("Feature", 10, 200, 2, 20);
        } else {
            camera.addFloat("Feature", 0.5, 100.25, 0.5, 1.0);
        }
        RangeFeatureUseCase useCase(&camera, "Feature", nullptr);
        EXPECT_TRUE(useCase.setValue(row.written)) << row.what;
        ASSERT_EQ(camera.writes.size(), 1) << row.what;
        const MemoryCamera::Write& write = camera.writes.front();
        EXPECT_EQ(write.role, role(FeatureRole::ValueRole)) << row.what;
        // The type is compared on its own because QVariant's == converts between numeric types:
        // qint64 10 would pass as equal to 10.0.
        EXPECT_EQ(write.value.userType(), row.expected.userType()) << row.what;
        EXPECT_EQ(write.value, row.expected) << row.what;
    }
}

TEST(RangeFeatureUseCase, ReportsNumbersAsDoubles)
{
    MemoryCamera camera;
    camera.addInteger("Width", 8, 4096, 8, 640);
    RangeFeatureUseCase useCase(&camera, "Width", nullptr);
    EXPECT_EQ(useCase.minimum(), QVariant(8.0));
    // The camera stores these limits as qint64. Comparing values alone would accept an unconverted
    // 4096, hence the check of the type.
    EXPECT_EQ(useCase.maximum().userType(), QMetaType::Double);
    EXPECT_EQ(useCase.maximum(), QVariant(4096.0));
    EXPECT_EQ(useCase.increment(), QVariant(8.0));
    EXPECT_EQ(useCase.value(), QVariant(640.0));
}

TEST(RangeFeatureUseCase, RefusedWriteIsReported)
{
    MemoryCamera camera;
    camera.addFloat("Gain", 0, 24, 0.1, 1);
    // The camera still records the write but answers false, and setValue has to pass that answer
    // on. 3.0 lies within 0 to 24, so the range plays no part in the refusal.
    camera.refuseWrites = true;
    RangeFeatureUseCase useCase(&camera, "Gain", nullptr);
    EXPECT_FALSE(useCase.setValue(3.0));
}

TEST(FeatureUseCases, WithoutCameraEverythingIsEmptyAndWritesFail)
{
    // An empty key means no camera: reads give an invalid QVariant and writes fail before they are
    // recorded.
    MemoryCamera camera(QString{});
    RangeFeatureUseCase range(&camera, "Gain", nullptr);
    StringFeatureUseCase string(&camera, "DeviceFirmwareVersion", nullptr);
    BooleanFeatureUseCase boolean(&camera, "ReverseX", nullptr);
    EnumerationFeatureUseCase enumeration(&camera, "PixelFormat", nullptr);
    // Attached after the constructor has run, so it counts only what the calls below cause.
    QSignalSpy modelChanges(&enumeration, &EnumerationFeatureUseCase::entriesModelChanged);

    // An invalid QVariant converts to 0.0, so this holds whether the use case passes on an invalid
    // value or a zero.
    EXPECT_EQ(range.value().toDouble(), 0.0);
    EXPECT_EQ(range.minimum().toDouble(), 0.0);
    EXPECT_FALSE(range.setValue(1.0));
    EXPECT_EQ(string.text(role(FeatureRole::ValueRole)), "");
    EXPECT_FALSE(boolean.value());
    EXPECT_EQ(enumeration.currentEntry(), "");
    EXPECT_FALSE(enumeration.setCurrentEntry("Mono8"));
    // model() is dereferenced here, so it has to exist even without a camera; only its rows are
    // missing.
    EXPECT_EQ(enumeration.model()->rowCount(), 0);
    EXPECT_EQ(modelChanges.count(), 0);
}

TEST(CommandFeatureUseCase, EachCallExecutesOnceWithAnEmptyValue)
{
    MemoryCamera camera;
    camera.addCommand("TriggerSoftware");
    CommandFeatureUseCase useCase(&camera, "TriggerSoftware", nullptr);
    useCase.execute();
    EXPECT_EQ(camera.executions("TriggerSoftware"), 1);
    useCase.execute();
    EXPECT_EQ(camera.executions("TriggerSoftware"), 2);
    // executions() counts only writes with an invalid value. A total of 2 shows that nothing else
    // was written alongside.
    EXPECT_EQ(camera.writes.size(), 2);
}

TEST(BooleanFeatureUseCase, ReadsAndWritesTheValue)
{
    MemoryCamera camera;
    camera.addBoolean("ReverseX", true);
    BooleanFeatureUseCase useCase(&camera, "ReverseX", nullptr);
    EXPECT_TRUE(useCase.value());
    useCase.setValue(false);
    ASSERT_EQ(camera.writes.size(), 1);
    EXPECT_EQ(camera.writes.front().value, QVariant(false));
}

TEST(StringFeatureUseCase, GivesAnyRoleAsText)
{
    MemoryCamera camera;
    camera.addInteger("Width", 8, 4096, 8, 640);
    StringFeatureUseCase useCase(&camera, "Width", nullptr);
    // addInteger stored this minimum as the qint64 8; the text has no decimals.
    EXPECT_EQ(useCase.text(role(FeatureRole::MinimumRole)), "8");
    EXPECT_EQ(useCase.text(role(FeatureRole::NameRole)), "Width");
}

// A model row reduced to what a user notices, so that whole models can be compared by value and
// printed when they differ.
struct ModelRow {
    QString text;
    bool choosable;
};

std::vector<ModelRow> rowsOf(const QAbstractItemModel* model)
{
    // Needs a QStandardItemModel: for another model class the cast gives null, and the loop reads
    // through it at once. Only the first column is read.
    const auto* items = qobject_cast<const QStandardItemModel*>(model);
    std::vector<ModelRow> rows;
    for (int row = 0; row < items->rowCount(); ++row) {
        const QStandardItem* item = items->item(row);
        // Both flags must be set; an item lacking either one counts as greyed.
        rows.push_back({item->text(), item->isEnabled() && item->isSelectable()});
    }
    return rows;
}

// Comparing two vectors of rows in EXPECT_EQ needs this operator for the elements.
bool operator==(const ModelRow& a, const ModelRow& b)
{
    return a.text == b.text && a.choosable == b.choosable;
}

// Lets a failed comparison print rows readably, such as "B (greyed)", instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const ModelRow& row)
{
    return out << row.text.toStdString() << (row.choosable ? "" : " (greyed)");
}

// Each step announces the entry lists of a feature that was announced with the previous step's.
TEST(EnumerationFeatureUseCase, EntryModelFollowsTheCamerasEntries)
{
    // entries and unavailable are what the camera reports, rows is what the model must then hold,
    // and changed tells whether entriesModelChanged comes exactly once or not at all.
    struct Step {
        QStringList entries;
        QStringList unavailable;
        std::vector<ModelRow> rows;
        bool changed;
    };
    // The steps run on one camera and one use case, so the second step updates a model that the
    // first has filled.
    struct Transition {
        const char* what;
        std::vector<Step> steps;
    };
    // Going from A, B, C to C, A drops one row and moves others, yet must signal once. In the last
    // case "mono8" is unavailable but "Mono8" stays choosable, and "MONO8" then counts as a
    // different entry.
    const Transition transitions[] = {
        {"an entry between two others appears in its place",
         {{{"A", "C"}, {}, {{"A", true}, {"C", true}}, true},
          {{"A", "B", "C"}, {}, {{"A", true}, {"B", true}, {"C", true}}, true}}},
        {"a vanished entry loses its row",
         {{{"A", "B", "C"}, {}, {{"A", true}, {"B", true}, {"C", true}}, true},
          {{"A", "C"}, {}, {{"A", true}, {"C", true}}, true}}},
        {"an unavailable entry is greyed out and an unchanged list changes nothing",
         {{{"A", "B", "C"}, {"B"}, {{"A", true}, {"B", false}, {"C", true}}, true},
          {{"A", "B", "C"}, {"B"}, {{"A", true}, {"B", false}, {"C", true}}, false}}},
        {"an entry available again can be chosen again",
         {{{"A", "B"}, {"B"}, {{"A", true}, {"B", false}}, true}, {{"A", "B"}, {}, {{"A", true}, {"B", true}}, true}}},
        {"reordered entries follow the camera's order",
         {{{"A", "B", "C"}, {}, {{"A", true}, {"B", true}, {"C", true}}, true},
          {{"C", "A"}, {}, {{"C", true}, {"A", true}}, true}}},
        {"entries compare with their case",
         {{{"Mono8"}, {"mono8"}, {{"Mono8", true}}, true}, {{"MONO8"}, {}, {{"MONO8", true}}, true}}},
    };
    for (const Transition& transition : transitions) {
        MemoryCamera camera;
        // Starts without entries, so each first step is itself a change from an empty model.
        camera.addEnumeration("PixelFormat", {}, {});
        EnumerationFeatureUseCase useCase(&camera, "PixelFormat", nullptr);
        QSignalSpy spy(&useCase, &EnumerationFeatureUseCase::entriesModelChanged);
        for (const Step& step : transition.steps) {
            // Limits the count to this step; otherwise the first step's signal would hide a
            // missing or extra one in the second.
            spy.clear();
            // Both lists are set silently before the single announcement, so the use case never
            // sees new entries paired with the old unavailable ones.
            camera.set("PixelFormat", FeatureRole::EntryDisplayNamesRole, step.entries);
            camera.set("PixelFormat", FeatureRole::UnavailableEntryDisplayNamesRole, step.unavailable);
            // Names only the value role, yet the entry lists have to be read again.
            camera.announce("PixelFormat", valueRole);
            EXPECT_EQ(rowsOf(useCase.model()), step.rows) << transition.what;
            EXPECT_EQ(spy.count(), step.changed ? 1 : 0) << transition.what;
        }
    }
}

TEST(EnumerationFeatureUseCase, OtherFeaturesLeaveTheModelAlone)
{
    MemoryCamera camera;
    camera.addEnumeration("PixelFormat", {"Mono8"}, "Mono8");
    camera.addEnumeration("TriggerMode", {"Off", "On"}, "Off");
    EnumerationFeatureUseCase useCase(&camera, "PixelFormat", nullptr);
    QSignalSpy spy(&useCase, &EnumerationFeatureUseCase::entriesModelChanged);
    camera.announce("TriggerMode", valueRole);
    // PixelFormat does hold "Mono8", but it was never announced. The model is filled on a
    // notification of its own feature, not on construction.
    EXPECT_EQ(useCase.model()->rowCount(), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(EnumerationFeatureUseCase, CurrentEntryIsTheDisplayNameAndChoicesAreWritten)
{
    MemoryCamera camera;
    // The blanks matter: the camera keeps "UserSet2" under ValueRole and "User Set 2" under
    // ValueTextRole, so reading the wrong role would show in currentEntry().
    camera.addEnumeration("FileSelector", {"User Set 1", "User Set 2"}, "User Set 2");
    EnumerationFeatureUseCase useCase(&camera, "FileSelector", nullptr);
    EXPECT_EQ(useCase.currentEntry(), "User Set 2");
    EXPECT_TRUE(useCase.setCurrentEntry("User Set 1"));
    ASSERT_EQ(camera.writes.size(), 1);
    // The display name goes out with its blanks, under ValueRole, and is not turned into
    // "UserSet1" first.
    EXPECT_EQ(camera.writes.front().value, QVariant("User Set 1"));
    EXPECT_EQ(camera.writes.front().role, role(FeatureRole::ValueRole));
}

}  // namespace
}  // namespace liblumeyard::testing
