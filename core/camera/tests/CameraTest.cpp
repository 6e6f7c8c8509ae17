// One opened camera: its name space of features, background writes through the submitter
// and the acquisition pipeline, and its host features.
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <future>

#include "CameraFixture.h"
#include "gentl/gentl.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/System.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/HostFeatures.h"

namespace liblumeyard::test {
namespace {

using Level = crumbix::log::Level;

// Puts each text on a line of its own for failure messages, so that a failed count also shows what
// was written.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Collects journal lines until one equals `wanted` or the time is up.
bool waitForLine(std::list<crumbix::log::JournalEntry>& seen, const std::string& wanted)
{
    return QTest::qWaitFor(
        [&] {
            // TakeAll() empties the journal, so the lines are moved into the caller's list and
            // stay there. Lines that came before the wanted one can still be counted afterwards,
            // and a line that an earlier wait already took ends this wait at once. A caller that
            // wants only new lines has to clear its list first.
            seen.splice(seen.end(), crumbix::log::Journal::Instance().TakeAll());
            return std::any_of(seen.begin(), seen.end(),
                               [&](const crumbix::log::JournalEntry& line) { return line.message == wanted; });
        },
        15000);
}

// Lets the submitter's first, empty task report back, so that the next value starts a task.
void letSubmittersIdle()
{
    QTest::qWait(50);
}

// Keeps the lines that begin with "-> [", in their order: writes, executed commands and refused
// writes alike. Lines that begin with "<- [" report changed values and are left out.
std::vector<std::string> setLines(const std::list<crumbix::log::JournalEntry>& lines)
{
    std::vector<std::string> set;
    for (const auto& line : lines) {
        if (line.message.rfind("-> [", 0) == 0) {
            set.push_back(line.message);
        }
    }
    return set;
}

// Two GigE cameras share their interface's node map, whose rows of a device follow its
// DeviceSelector, which the refresh of the device list and the network dialogs' walks move:
// each camera's Interface rows describe that camera, pulled or not, and the selector's moves
// write no "Value changed" line.
TEST_F(CameraTest, EachCamerasInterfaceRowsDescribeItsOwnDevice)
{
    const char* const otherSerial = "HLV0731";
    Camera* colour = open(kColourCamera);
    Camera* other = open(otherSerial);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(other, nullptr);
    Features* colourRows = tree(colour, QStringLiteral("Interface"));
    Features* otherRows = tree(other, QStringLiteral("Interface"));
    ASSERT_NE(colourRows, nullptr);
    ASSERT_NE(otherRows, nullptr);
    // Taken through the colour camera's device, but the map is the one both cameras share: a
    // selector moved here is moved for the other camera as well.
    const auto map = manager->deviceManager().device(colour->key())->nodeMaps()->interfaceNodeMap()->nodeMap();
    // As the module tree's walk leaves the selector: on the device it looked at last.
    const auto walkTo = [&map](const std::string& serial) {
        // Held for the whole walk, so that each serial number is read under the entry just
        // selected.
        const auto lock = map->Lock();
        auto selector = map->LookupNode<kestrel::core::nodes::IntegerNode>("DeviceSelector");
        auto shownSerial = map->LookupNode<kestrel::core::nodes::StringNode>("DeviceSerialNumber");
        // Maximum() is itself a valid entry, hence the <=: with a maximum of 2 the entries 0, 1
        // and 2 are tried. The early return leaves the selector on the device that was asked for;
        // if none matches, it stays on the last entry.
        for (int64_t entry = 0; entry <= selector->Maximum(); ++entry) {
            selector->SetValue(entry);
            if (shownSerial->Value() == serial) {
                return;
            }
        }
    };
    const auto refreshRows = [&] {
        colourRows->updateAll();
        otherRows->updateAll();
        // Each round lets the pool finish its tasks and then delivers what they posted to this
        // thread. A delivery may start another task, so one round might not be enough.
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone(5000);
            QCoreApplication::processEvents();
        }
    };
    const auto shown = [](Features* rows, const char* name) {
        return rows->data(QString::fromLatin1(name), role(FeatureRole::ValueRole)).toString().toStdString();
    };
    QStringList rowNames;
    // Collects the line beginnings to look for at the end: the row of DeviceSelector itself and
    // the rows that name it as their selector. The journal uses display names, so these are built
    // from the display name and not from the feature's name.
    for (Feature* row : colourRows->index()) {
        const QString name = row->data(role(FeatureRole::NameRole)).toString();
        if (name == QLatin1String("DeviceSelector") ||
            row->data(role(FeatureRole::SelectedByRole)).toMap().value(QStringLiteral("Name")) ==
                QLatin1String("DeviceSelector")) {
            rowNames << "<- [" + row->data(role(FeatureRole::DisplayNameRole)).toString() + "] Value changed";
        }
    }
    // With no names collected, the search at the end would find nothing and pass without having
    // tested anything.
    ASSERT_GT(rowNames.size(), 5);
    journal();
    // The sequence puts the selector on the other device for each camera at least once: the colour
    // rows are refreshed while it is on the second camera, and the second camera's rows while it
    // is on the colour one.
    for (const char* target : {otherSerial, kColourCamera, otherSerial}) {
        SCOPED_TRACE(target);
        walkTo(target);
        refreshRows();
        EXPECT_EQ(shown(colourRows, "DeviceSerialNumber"), kColourCamera);
        EXPECT_EQ(shown(colourRows, "DeviceModelName"), "QVR-GC2450C");
        EXPECT_EQ(shown(otherRows, "DeviceSerialNumber"), otherSerial);
    }
    // Pulled, the colour camera leaves the list at its next refresh: its rows name no device.
    ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
    // The refresh of the list is what takes the pulled camera out of it. The walk after it puts
    // the selector on the remaining camera, whose values the colour rows must not take over.
    manager->deviceManager().update(500);
    walkTo(otherSerial);
    refreshRows();
    EXPECT_FALSE(colourRows->data(QStringLiteral("DeviceModelName"), role(FeatureRole::ValueRole)).isValid())
        << shown(colourRows, "DeviceModelName");
    EXPECT_EQ(shown(otherRows, "DeviceSerialNumber"), otherSerial);
    EXPECT_EQ(shown(otherRows, "DeviceModelName"), "HLV-G640M");
    ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
    // No walk follows this refresh: the colour rows have to find their device again wherever the
    // selector happens to be.
    manager->deviceManager().update(500);
    refreshRows();
    EXPECT_EQ(shown(colourRows, "DeviceSerialNumber"), kColourCamera);
    std::string changed;
    // Covers everything since the journal was emptied before the first walk, the loss and the
    // return included. Offending lines are joined into one text, so that the comparison with an
    // empty string prints them.
    for (const auto& line : journal()) {
        const QString message = QString::fromStdString(line.message);
        if (std::any_of(rowNames.cbegin(), rowNames.cend(), [&](const QString& row) { return message.startsWith(row); })) {
            changed += line.title + " " + line.message + "\n";
        }
    }
    EXPECT_EQ(changed, std::string());
}

TEST_F(CameraTest, TreesInModuleOrderEachWithRoot)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    QStringList names;
    for (Features* features : camera->features()) {
        names << features->name();
        // The root is known by name in each tree but yields no name of its own, so a lookup by
        // contains() and one by data() differ for it.
        EXPECT_TRUE(features->contains(QStringLiteral("Root")));
        EXPECT_FALSE(features->data(QStringLiteral("Root"), role(FeatureRole::NameRole)).isValid());
    }
    // Compared as one list, so a missing, an additional or a misplaced tree fails alike.
    EXPECT_EQ(names, (QStringList{"System", "Interface", "Local Device", "Remote Device", "DataStream"}));
    EXPECT_TRUE(camera->hasFeature(QStringLiteral("Root")));
    EXPECT_EQ(camera->modelName().isEmpty(), false);
    EXPECT_EQ(camera->serialNumber(), QString(kColourCamera));
}

TEST_F(CameraTest, LocalDeviceWinsAndSystemIsOnlyInItsTree)
{
    Camera* camera = open(kColourCamera);
    Features* local = tree(camera, QStringLiteral("Local Device"));
    Features* remoteTree = tree(camera, QStringLiteral("Remote Device"));
    ASSERT_TRUE(local->contains(QStringLiteral("DeviceVendorName")));
    ASSERT_TRUE(remoteTree->contains(QStringLiteral("DeviceVendorName")));
    EXPECT_EQ(camera->data(QStringLiteral("DeviceVendorName"), role(FeatureRole::ValueRole)),
              local->data(QStringLiteral("DeviceVendorName"), role(FeatureRole::ValueRole)));
    // Equality with the local tree would prove nothing if both trees held the same value. That
    // they differ shows which one answered.
    EXPECT_NE(camera->data(QStringLiteral("DeviceVendorName"), role(FeatureRole::ValueRole)),
              remoteTree->data(QStringLiteral("DeviceVendorName"), role(FeatureRole::ValueRole)));
    Features* system = tree(camera, QStringLiteral("System"));
    ASSERT_TRUE(system->contains(QStringLiteral("customReconnectEnable")));
    // The feature exists in the System tree, yet the camera refuses it in all three ways: it is
    // not found, has no value and cannot be set. Code that needs it has to go through the tree, as
    // the reconnection tests do.
    EXPECT_FALSE(camera->hasFeature(QStringLiteral("customReconnectEnable")));
    EXPECT_FALSE(camera->data(QStringLiteral("customReconnectEnable"), role(FeatureRole::ValueRole)).isValid());
    EXPECT_FALSE(camera->setData(QStringLiteral("customReconnectEnable"), true, role(FeatureRole::ValueRole)));
}

TEST_F(CameraTest, SelectedFeatureHangsBelowItsSelectorOnce)
{
    Camera* camera = open(kColourCamera);
    Features* remoteTree = tree(camera, QStringLiteral("Remote Device"));
    Feature* gain = remoteTree->feature(QStringLiteral("Gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->parentFeature(), remoteTree->feature(QStringLiteral("GainSelector")));
    int gains = 0;
    // A std::function, because the lambda calls itself. It walks the whole tree, so a Gain listed
    // under a category as well as under its selector would be counted twice.
    std::function<void(Feature*)> count = [&](Feature* feature) {
        for (int row = 0; row < feature->childCount(); ++row) {
            Feature* child = feature->child(row);
            gains += child->name() == QLatin1String("Gain") ? 1 : 0;
            count(child);
        }
    };
    count(remoteTree->root());
    EXPECT_EQ(gains, 1);
}

TEST_F(CameraTest, FlagRolesNeverReachTheDevice)
{
    Camera* camera = open(kColourCamera);
    const QString width = QStringLiteral("Width");
    const QVariant before = camera->data(width, role(FeatureRole::ValueRole));
    for (int flagRole : {role(FeatureRole::AsynchronousRole), role(FeatureRole::NotifyRole)}) {
        // Zero reads back as false for a flag, and it would be a visible change of Width if the
        // role were mistaken for the value's.
        EXPECT_TRUE(camera->setData(width, qint64(0), flagRole));
        EXPECT_FALSE(camera->data(width, flagRole).toBool());
    }
    // A write started by mistake would run on the pool. It is given time to end before the value
    // and the journal are checked.
    QThreadPool::globalInstance()->waitForDone(2000);
    EXPECT_EQ(camera->data(width, role(FeatureRole::ValueRole)), before);
    EXPECT_TRUE(setLines(journal()).empty());
}

TEST_F(CameraTest, SynchronousFeatureIsWrittenAtOnce)
{
    Camera* camera = open(kColourCamera);
    const QString name = QStringLiteral("AcquisitionFrameCount");
    // With this flag off, setData() writes before it returns. That is why the 7 can be read back
    // without a wait.
    ASSERT_TRUE(camera->setData(name, false, role(FeatureRole::AsynchronousRole)));
    EXPECT_TRUE(camera->setData(name, qint64(7), role(FeatureRole::ValueRole)));
    EXPECT_EQ(camera->data(name, role(FeatureRole::ValueRole)).toLongLong(), 7);
    // A refused value shows in the result here. A background write returns true as soon as it is
    // accepted and reports a refusal in the journal.
    EXPECT_FALSE(camera->setData(name, qint64(0), role(FeatureRole::ValueRole)));
}

// One write task at a time: values that arrive meanwhile collapse to the newest per name
// and are written in ascending name order by the next task.
TEST_F(CameraTest, ValuesInFlightCollapseAndAreWrittenByName)
{
    Camera* camera = open(kColourCamera);
    letSubmittersIdle();
    ASSERT_EQ(
        sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute", 300u), 0);
    // Goes in first, while the submitter is idle, so it starts a task at once. The delay set above
    // keeps that task busy while the values below arrive.
    ASSERT_TRUE(camera->setData(QStringLiteral("FileOperationExecute"), QVariant(), role(FeatureRole::ValueRole)));
    // Of 11000, 12000 and 13000 only the last is written, so the journal shows a single step from
    // 10000 to 13000 and none of the values between.
    for (double exposure : {11000.0, 12000.0, 13000.0}) {
        ASSERT_TRUE(camera->setData(QStringLiteral("ExposureTime"), exposure, role(FeatureRole::ValueRole)));
    }
    ASSERT_TRUE(camera->setData(QStringLiteral("AcquisitionFrameCount"), qint64(9), role(FeatureRole::ValueRole)));
    std::list<crumbix::log::JournalEntry> seen;
    // Waits for the line that is expected last: ExposureTime was set first but comes after
    // AcquisitionFrameCount by name. Once it is there, the other two lines are in the list as
    // well.
    ASSERT_TRUE(waitForLine(seen, "-> [Exposure Time] Set value from 10000 to 13000"));
    const auto lines = setLines(seen);
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(lines[0], "-> [File Operation Execute] Executing command ...");
    EXPECT_EQ(lines[1], "-> [Acquisition Frame Count] Set value from 1 to 9");
    EXPECT_EQ(lines[2], "-> [Exposure Time] Set value from 10000 to 13000");
}

// Edits collected while a write is held go out in the user's order as far as a selector and
// a feature it selects are concerned: each value lands under the entry that was selected when
// it was made, and repeated edits of one feature merge only while its selector stays put.
TEST_F(CameraTest, AnEditLandsUnderTheSelectorEntryItWasMadeUnder)
{
    struct Step {
        const char* name;
        QVariant value;
    };
    // One row: both entries start with the untouched value and the selector on oldEntry, the steps
    // are made in order while a write is held, and the selected feature is then read under both
    // entries.
    struct Case {
        const char* what;
        const char* selector;
        const char* selected;
        const char* oldEntry;
        const char* newEntry;
        // Also decides by its type how the feature is accessed: a double means a float node,
        // anything else an enumeration node.
        QVariant untouched;
        std::vector<Step> steps;
        QVariant underOld;
        QVariant underNew;
        // The journal lines expected from the steps alone; the command that holds the writer adds
        // one more.
        std::size_t writes;
    };
    const QString on = QStringLiteral("On");
    const QString off = QStringLiteral("Off");
    // In "edit, switch, edit" the gains 5.0 and 7.0 lie on either side of the switch and may not
    // merge: three writes, with 5.0 under AnalogRed and 7.0 under AnalogBlue. In "two edits then
    // switch" nothing stands between 3.0 and 5.0, so only 5.0 goes out, followed by the switch:
    // two writes.
    const std::vector<Case> cases = {
        {"gain, edit then switch", "GainSelector", "Gain", "AnalogRed", "AnalogBlue", 0.0,
         {{"Gain", 5.0}, {"GainSelector", QStringLiteral("AnalogBlue")}}, 5.0, 0.0, 2},
        {"gain, switch then edit", "GainSelector", "Gain", "AnalogRed", "AnalogBlue", 0.0,
         {{"GainSelector", QStringLiteral("AnalogBlue")}, {"Gain", 5.0}}, 0.0, 5.0, 2},
        {"gain, edit, switch, edit", "GainSelector", "Gain", "AnalogRed", "AnalogBlue", 0.0,
         {{"Gain", 5.0}, {"GainSelector", QStringLiteral("AnalogBlue")}, {"Gain", 7.0}}, 5.0, 7.0, 3},
        {"gain, two edits then switch", "GainSelector", "Gain", "AnalogRed", "AnalogBlue", 0.0,
         {{"Gain", 3.0}, {"Gain", 5.0}, {"GainSelector", QStringLiteral("AnalogBlue")}}, 5.0, 0.0, 2},
        {"trigger, edit then switch", "TriggerSelector", "TriggerMode", "FrameStart", "AcquisitionStart", off,
         {{"TriggerMode", on}, {"TriggerSelector", QStringLiteral("AcquisitionStart")}}, on, off, 2},
        {"trigger, switch then edit", "TriggerSelector", "TriggerMode", "FrameStart", "AcquisitionStart", off,
         {{"TriggerSelector", QStringLiteral("AcquisitionStart")}, {"TriggerMode", on}}, off, on, 2},
    };
    Camera* camera = open(kColourCamera);
    letSubmittersIdle();
    // The test sets up and checks through the SDK's node map, so that its own accesses do not pass
    // through the camera's submitter and mix with the edits under test.
    auto nodeMap = camera->acquisitionController()->device()->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    const auto select = [&](const Case& c, const char* entry) {
        nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>(c.selector)->SetCurrentEntry(entry);
    };
    // Moves the selector on the camera to read, so it may be called only once the writes of a case
    // have ended.
    const auto valueUnder = [&](const Case& c, const char* entry) -> QVariant {
        select(c, entry);
        if (c.untouched.userType() == QMetaType::Double) {
            return nodeMap->LookupNode<kestrel::core::nodes::FloatNode>(c.selected)->Value();
        }
        return QString::fromStdString(
            nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>(c.selected)->CurrentEntry()->SymbolicValue());
    };
    const auto reset = [&](const Case& c) {
        // The old entry comes last: both entries receive the untouched value, and the selector
        // ends where the steps expect it.
        for (const char* entry : {c.newEntry, c.oldEntry}) {
            select(c, entry);
            if (c.untouched.userType() == QMetaType::Double) {
                nodeMap->LookupNode<kestrel::core::nodes::FloatNode>(c.selected)->SetValue(c.untouched.toDouble());
            } else {
                nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>(c.selected)->SetCurrentEntry(
                    c.untouched.toString().toStdString());
            }
        }
    };
    ASSERT_EQ(
        sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute", 300u), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c);
        // Emptied after the reset, so that only the held command and the steps are counted.
        journal();
        // Every edit is collected while the held write runs, and all go out in one task.
        ASSERT_TRUE(camera->setData(QStringLiteral("FileOperationExecute"), QVariant(), role(FeatureRole::ValueRole)));
        for (const Step& step : c.steps) {
            ASSERT_TRUE(camera->setData(step.name, step.value, role(FeatureRole::ValueRole))) << step.name;
        }
        std::list<crumbix::log::JournalEntry> seen;
        const bool written = QTest::qWaitFor(
            [&] {
                seen.splice(seen.end(), crumbix::log::Journal::Instance().TakeAll());
                return setLines(seen).size() >= c.writes + 1;
            },
            5000);
        // The wait above ends as soon as there are enough lines. This pause lets a surplus write
        // show up, which the exact count below would then catch.
        QTest::qWait(100);
        seen.splice(seen.end(), crumbix::log::Journal::Instance().TakeAll());
        EXPECT_TRUE(written) << joined(setLines(seen));
        EXPECT_EQ(setLines(seen).size(), c.writes + 1) << joined(setLines(seen));
        // Compared as text, so that gains and entry names share one check and a failure prints
        // readable values.
        EXPECT_EQ(valueUnder(c, c.oldEntry).toString().toStdString(), c.underOld.toString().toStdString());
        EXPECT_EQ(valueUnder(c, c.newEntry).toString().toStdString(), c.underNew.toString().toStdString());
    }
}

TEST_F(CameraTest, LockedFeatureIsWrittenAroundAStoppedAcquisition)
{
    Camera* camera = open(kColourCamera);
    AcquisitionController* controller = camera->acquisitionController();
    QSignalSpy acquisition(controller, &AcquisitionController::acquisitionChanged);
    ASSERT_TRUE(camera->setData(QStringLiteral("AcquisitionStart"), QVariant(), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 5000));
    // The write has to meet a Width that is already known as locked, so the test refreshes it and
    // waits until it shows as not writable.
    camera->updateFeature(QStringLiteral("Width"), false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !camera->data(QStringLiteral("Width"), role(FeatureRole::IsWritableRole)).toBool(); }, 5000));
    ASSERT_TRUE(camera->setData(QStringLiteral("Width"), qint64(1024), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(waitForValue(camera, QStringLiteral("Width"), qint64(1024)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 5000));
    // Started, stopped for the write, started again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return acquisition.count() >= 3 && acquisition.last().at(0).toBool(); }, 5000));
    EXPECT_TRUE(acquisition.first().at(0).toBool());
    // With the first signal true and the last one true when the wait ended, a false among them
    // must lie between: the stop for the write.
    EXPECT_TRUE(std::any_of(acquisition.begin(), acquisition.end(),
                            [](const QList<QVariant>& a) { return !a.at(0).toBool(); }));
    controller->stopAcquisition();
}

// A locked write to a streaming camera that stopped answering: the pixel format it could not
// read back is not written to it (an empty name would match the camera's first entry).
TEST_F(CameraTest, APixelFormatThatCouldNotBeReadBackIsNotWritten)
{
    Camera* camera = open(kColourCamera);
    AcquisitionController* controller = camera->acquisitionController();
    ASSERT_TRUE(camera->setData(QStringLiteral("AcquisitionStart"), QVariant(), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 5000));
    camera->updateFeature(QStringLiteral("Height"), false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !camera->data(QStringLiteral("Height"), role(FeatureRole::IsWritableRole)).toBool(); }, 5000));
    // Remembered while the camera still answers, for the comparison with the camera's own entry at
    // the end.
    const QString format = camera->data(QStringLiteral("PixelFormat"), role(FeatureRole::ValueRole)).toString();
    ASSERT_FALSE(format.isEmpty());
    journal();
    // The two numbers are the accesses that still succeed and the failures that follow: with 0 and
    // 1000000 the camera stops answering at once and stays so until the call below ends it.
    ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, 0u, 1000000u,
                                                     static_cast<int32_t>(GC_ERR_TIMEOUT)),
              0);
    ASSERT_TRUE(camera->setData(QStringLiteral("Height"), qint64(512), role(FeatureRole::ValueRole)));
    // Stopped for the write; the start after it, the last step, fails.
    std::list<crumbix::log::JournalEntry> seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen.splice(seen.end(), crumbix::log::Journal::Instance().TakeAll());
            return std::any_of(seen.begin(), seen.end(), [](const crumbix::log::JournalEntry& line) {
                return line.message.rfind("Couldn't start acquisition", 0) == 0;
            });
        },
        10000));
    // Ended before the checks, because the pixel format is then read from the camera itself.
    ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, 0u, 0u, 0), 0);
    // Looks for the start of the line only, so an attempt that was refused would count just like
    // one that succeeded.
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const crumbix::log::JournalEntry& line) {
        return line.message.rfind("-> [PixelFormat]", 0) == 0;
    })) << joined(setLines(seen));
    const auto nodeMap = controller->device()->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    const auto entry = nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("PixelFormat")->CurrentEntry();
    EXPECT_EQ(QString::fromStdString(entry->SymbolicValue()), format);
}

// The link drops at moments of the open, with reconnection off, and is back soon after: the
// open either fails as a whole, with one line, or shows what the camera holds, the selectors'
// entries included. A camera that answers again before the open's end (a few failed
// accesses, the first read of its map among them) is read again. A read that failed for the
// loss writes no line of its own.
TEST_F(CameraTest, AnOpenTheLinkCutFailsWholeOrShowsWhatTheCameraHolds)
{
    using kestrel::core::nodes::EnumerationNode;
    const QString key = keyOf(manager->deviceManager(), kColourCamera);
    const auto count = [](const std::list<crumbix::log::JournalEntry>& lines, const char* start) {
        return std::count_if(lines.begin(), lines.end(), [start](const crumbix::log::JournalEntry& line) {
            return line.message.rfind(start, 0) == 0;
        });
    };
    // The cases share one camera, and a key is refused while its former camera is still pending.
    // Each opened camera must therefore be gone completely before the next case.
    const auto closeAll = [&] {
        manager->removeAllCameras();
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0 && !anyPending(); }, 10000));
    };
    // Entered by hand because the cases call addCamera() directly: anyPending() looks only at the
    // keys in this list, and open() would report the expected failures as errors.
    opened << key;
    // Each case disturbs the open after a number of accesses. In {150, 4, true} the first 150
    // succeed, the next 4 fail and the camera then answers again, so the open must recover. In
    // {40, 0, false} the link drops for good after 40, so the open must fail. With {100000, 0,
    // true} the drop is set so late that the open is expected to succeed.
    const struct {
        uint32_t accesses;
        uint32_t failures;  // 0: the link drops after the accesses
        bool opens;
    } cases[] = {{15, 0, false},  {40, 0, false},  {80, 0, false},  {120, 0, false}, {160, 0, false},
                 {200, 0, false}, {300, 0, false}, {150, 4, true},  {250, 20, true}, {100000, 0, true},
                 // Around the first feature read of the camera, before any other of its map was read.
                 {12, 3, true},   {14, 3, true},   {16, 3, true},   {18, 3, true},   {20, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.accesses << " accesses, " << c.failures << " failures");
        journal();
        if (c.failures == 0) {
            ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera,
                                                                  c.accesses),
                      0);
        } else {
            ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, c.accesses,
                                                             c.failures, static_cast<int32_t>(GC_ERR_TIMEOUT)),
                      0);
        }
        const bool added = manager->addCamera(key);
        // Whatever the case has set up is withdrawn and the link restored before anything is
        // judged, since the checks below read the camera and the next case needs it back.
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u), 0);
        ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, 0u, 0u, 0), 0);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        const auto lines = journal();
        EXPECT_EQ(count(lines, "Couldn't update value"), 0) << joined(setLines(lines));
        EXPECT_EQ(added, c.opens);
        // A failed open leaves no camera to examine or to close, only its one line.
        if (!added) {
            EXPECT_EQ(count(lines, "Couldn't create the camera"), 1);
            continue;
        }
        Camera* camera = manager->camera(key);
        ASSERT_NE(camera, nullptr);
        Features* remote = tree(camera, QStringLiteral("Remote Device"));
        ASSERT_NE(remote, nullptr);
        const auto nodeMap = manager->deviceManager().device(key)->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
        // Read from the node map, to compare what the program shows with the entry the selector is
        // really on.
        const auto held = nodeMap->LookupNode<EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue();
        EXPECT_EQ(camera->data(QStringLiteral("GainSelector"), role(FeatureRole::ValueRole)).toString().toStdString(),
                  held);
        int blank = 0;
        for (Feature* feature : remote->index()) {
            // Taken before the reload, so it is what the open left in the row. A row without a
            // value both before and after simply has none to show; one that gains a value by the
            // reload was left blank by the disturbed open and is counted.
            const QVariant shown = feature->roleData(role(FeatureRole::ValueRole));
            feature->reload(false);
            const QVariant read = feature->roleData(role(FeatureRole::ValueRole));
            if (read.isValid() && !shown.isValid()) {
                ++blank;
            }
        }
        EXPECT_EQ(blank, 0);
        closeAll();
    }
}

// A read of GainSelector's table that the link cut, with reconnection off, leaves the selector
// on another entry; the camera answers again, and nothing has read it since: a Gain written
// now, at once or under the entry shown, lands under that entry, with the selector back on it.
TEST_F(CameraTest, AGainWrittenAfterACutSelectorWalkLandsUnderTheEntryShown)
{
    using kestrel::core::nodes::EnumerationNode;
    using kestrel::core::nodes::FloatNode;
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    // With polling off, the port falls quiet between the steps, and no background read moves the
    // selector or uses up the accesses counted below.
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    Feature* gain = tree(camera, QStringLiteral("Remote Device"))->feature(QStringLiteral("Gain"));
    ASSERT_NE(gain, nullptr);
    const auto nodeMap = manager->deviceManager().device(camera->key())->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
    const auto selector = nodeMap->LookupNode<EnumerationNode>("GainSelector");
    const auto entry = [&] { return selector->CurrentEntry()->SymbolicValue(); };
    int leftElsewhere = 0;
    // The walk has GainSelector on AnalogAll to DigitalRed after about 5 to 75 accesses.
    for (uint32_t accesses = 3; accesses <= 78; accesses += 5) {
        SCOPED_TRACE(accesses);
        waitForQuietPort();
        // Each round must start from the same entry, or a selector left over from the round before
        // would be taken for the effect of this cut.
        ASSERT_EQ(entry(), "All");
        // The cut is set up first and the read started after it, so that the accesses are counted
        // from the start of the walk.
        ASSERT_EQ(
            sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, accesses), 0);
        camera->updateFeature(QStringLiteral("GainSelector"), false);
        waitForQuietPort();
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u), 0);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        // Not every cut falls within the walk. The count is checked after the loop, so that the
        // test cannot pass without having met a displaced selector.
        leftElsewhere += entry() != "All" ? 1 : 0;
        // Different in every round: 3 accesses give 1.3 and 8 give 1.8. Neighbours are 0.5 apart
        // and the comparison allows 0.01, so a value left by an earlier round cannot pass for this
        // one.
        const double value = 1.0 + accesses / 10.0;
        // Cuts at odd counts leave the selector elsewhere: both writes meet them.
        if (accesses / 10 % 2 == 0) {
            EXPECT_TRUE(gain->setValue(value));
        } else {
            EXPECT_TRUE(camera->setSelectorData(QStringLiteral("GainSelector"), QStringLiteral("All"),
                                                QStringLiteral("Gain"), value, role(FeatureRole::ValueRole)));
        }
        EXPECT_EQ(entry(), "All");
        // Set by hand after the check above, so that the gain is read under "All" and the next
        // round starts there even if that check failed.
        selector->SetCurrentEntry(std::string("All"));
        EXPECT_NEAR(nodeMap->LookupNode<FloatNode>("Gain")->Value(), value, 0.01);
        // A read that nothing cuts, to bring the shown table up to date. The wait at the top of
        // the next round lets it end.
        camera->updateFeature(QStringLiteral("GainSelector"), false);
    }
    EXPECT_GT(leftElsewhere, 0);
}

// The reconnect handler hears of a changed "customReconnectEnable" from the system node map's
// change reports, which come later, on a thread that may be busy. A link lost once the written
// value shows must still be heard, and the stream resumes when the link is back.
TEST_F(CameraTest, ALinkLostRightAfterReconnectIsEnabledIsHeardAndStreamingResumes)
{
    Camera* camera = open(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    // Started before reconnection is enabled, so that a stream is already running when the setting
    // changes and the link goes.
    controller->startAcquisition();
    ASSERT_TRUE(controller->isAcquisitionRunning());
    // Holds up the system node map's change reports until released.
    const auto systemMap = controller->device()->sdkDevice()->ParentInterface()->ParentSystem()->NodeMaps().at(0);
    const auto timeout = systemMap->LookupNode<kestrel::core::nodes::IntegerNode>("InterfaceUpdateTimeout");
    // The callback waits on a shared future because it may be called more than once: after the
    // release, each further wait returns at once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    const auto blocker = timeout->RegisterChangedCallback([&](const std::shared_ptr<kestrel::core::nodes::Node>&) {
        holding = true;
        released.wait();
    });
    // One more than the current value, so that it is a real change and the callback is called.
    timeout->SetValue(timeout->Value() + 1);
    // The feature may be written only once the callback occupies the reporting thread; otherwise
    // its change could be reported before the hold takes effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load(); }, 5000));

    Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
    ASSERT_NE(enable, nullptr);
    enable->submitValue(true);
    // Only noted here and asserted after the release, so that a value that does not show does not
    // end the test with the callback still blocked.
    const bool shown = QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000);
    // The link goes while the change reports are still held up: the written value already shows,
    // but its report has not been delivered.
    ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
    release.set_value();
    timeout->UnregisterChangedCallback(blocker);
    ASSERT_TRUE(shown);

    std::list<crumbix::log::JournalEntry> seen;
    EXPECT_TRUE(waitForLine(seen, "Camera disconnected"));
    const auto acquired = [&] { return controller->acquisitionEngine()->Statistics().acquiredFrames; };
    ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
    EXPECT_TRUE(waitForLine(seen, "Camera connected"));
    // Frames are counted from the return on, so that those acquired before the loss cannot satisfy
    // the check.
    const auto atReconnect = acquired();
    EXPECT_TRUE(QTest::qWaitFor([&] { return acquired() > atReconnect + 2; }, 5000));
    controller->stopAcquisition();
}

// A background write that cannot reach a lost camera is a failed write, whether the
// feature's access or its value cannot be read or written: the journal says so and the
// editors hear the unchanged value again. Written as the property tree does, into the
// remote device's tree.
TEST_F(CameraTest, AWriteToALostCameraIsReportedAndTheEditorsFallBack)
{
    struct Case {
        const char* name;
        QVariant value;
    };
    // One feature for each kind of value: integer, float, text, enumeration entry and boolean.
    const std::vector<Case> cases = {{"Width", qint64(1600)},
                                     {"ExposureTime", 20000.0},
                                     {"DeviceUserID", QStringLiteral("lost")},
                                     {"TriggerMode", QStringLiteral("On")},
                                     {"ReverseX", true}};
    Camera* camera = open(kColourCamera);
    Features* remoteTree = tree(camera, QStringLiteral("Remote Device"));
    letSubmittersIdle();
    ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
    QSignalSpy announced(remoteTree, &Features::dataChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant before = remoteTree->data(c.name, role(FeatureRole::ValueRole));
        announced.clear();
        journal();
        // Accepted although the camera is gone: the background write is only taken on here, and
        // its failure comes later through the journal.
        ASSERT_TRUE(remoteTree->setData(c.name, c.value, role(FeatureRole::ValueRole)));
        // For Width this gives "-> [Width] Couldn't set value '1600': ". The line must begin with
        // it; the reason that follows is left open.
        const std::string refused = "-> [" + std::string(c.name) + "] Couldn't set value '" +
                                    c.value.toString().toStdString() + "': ";
        std::list<crumbix::log::JournalEntry> seen;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                seen.splice(seen.end(), crumbix::log::Journal::Instance().TakeAll());
                return std::any_of(seen.begin(), seen.end(), [&](const crumbix::log::JournalEntry& line) {
                    return line.level == Level::Warning && line.message.rfind(refused, 0) == 0;
                });
            },
            5000))
            << joined(setLines(seen));
        // The second argument holds the roles that changed. An announcement of another role would
        // not make an editor read the value again, so the value's role must be among them.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(announced.begin(), announced.end(), [&](const QList<QVariant>& a) {
                    return a.at(0).toString() == c.name &&
                           a.at(1).value<QVector<int>>().contains(role(FeatureRole::ValueRole));
                });
            },
            5000));
        EXPECT_EQ(remoteTree->data(c.name, role(FeatureRole::ValueRole)), before);
    }
}

// The camera's return refreshes every feature, so that one whose refresh failed while the
// camera was gone shows its value and access again without a user's refresh.
TEST_F(CameraTest, AFeatureBlankedWhileTheCameraWasLostComesBackWithIt)
{
    Camera* camera = open(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const QString exposure = QStringLiteral("ExposureTime");
    const QVariant value = camera->data(exposure, role(FeatureRole::ValueRole));
    ASSERT_TRUE(value.isValid());
    ASSERT_TRUE(camera->data(exposure, role(FeatureRole::IsWritableRole)).toBool());
    letSubmittersIdle();
    Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
    ASSERT_NE(enable, nullptr);
    enable->submitValue(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000));

    ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
    std::list<crumbix::log::JournalEntry> seen;
    ASSERT_TRUE(waitForLine(seen, "Camera disconnected"));
    // Refreshed while the camera is lost, which takes away both the value and the write access.
    // Without this step the feature would keep what it showed, and the return would have nothing
    // to restore.
    camera->updateFeature(exposure, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !camera->data(exposure, role(FeatureRole::ValueRole)).isValid() &&
                   !camera->data(exposure, role(FeatureRole::IsWritableRole)).toBool();
        },
        5000));

    ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
    ASSERT_TRUE(waitForLine(seen, "Camera connected"));
    // Only looks and does not refresh. waitForValue() calls updateFeature() on each pass and would
    // hide a return that leaves the feature blank.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return camera->data(exposure, role(FeatureRole::ValueRole)) == value &&
                   camera->data(exposure, role(FeatureRole::IsWritableRole)).toBool();
        },
        5000))
        << camera->data(exposure, role(FeatureRole::ValueRole)).toString().toStdString();
}

// The mono camera streaming with its reconnection enabled, then lost.
class LostCameraTest : public CameraTest {
protected:
    // Opens, enables reconnection, streams and then drops the link; the other helpers rely on the
    // pointers it sets. An ASSERT leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. Each call needs the key to be free, so a camera of an earlier round
    // must be gone.
    void streamThenLose()
    {
        camera = open(kMonoCamera);
        ASSERT_NE(camera, nullptr);
        controller = camera->acquisitionController();
        // Nothing but the loss's own lines.
        for (Features* features : camera->features()) {
            features->setPollingDisabled(true);
        }
        controller->setInputPixelFormat(QStringLiteral("Mono8"));
        letSubmittersIdle();
        Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
        ASSERT_NE(enable, nullptr);
        enable->submitValue(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000));
        ASSERT_TRUE(camera->setData(QStringLiteral("AcquisitionStart"), QVariant(), role(FeatureRole::ValueRole)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return acquired() > 2; }, 5000));
        // Drops what the opening and the start have written. From here on, the lines go into the
        // member list.
        journal();
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
        ASSERT_TRUE(waitForLine(seen, "Camera disconnected"));
    }
    void bringBack()
    {
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
        ASSERT_TRUE(waitForLine(seen, "Camera connected"));
    }
    std::uint64_t acquired() const { return controller->acquisitionEngine()->Statistics().acquiredFrames; }
    bool streams()
    {
        // Counts from the call on and asks for more than two new frames, so a stream that merely
        // says it is running does not pass.
        const auto before = acquired();
        return QTest::qWaitFor([&] { return controller->isAcquisitionRunning() && acquired() > before + 2; }, 5000);
    }
    // The camera's own value.
    QVariant cameraValue(const char* name)
    {
        Feature* feature = tree(camera, QStringLiteral("Remote Device"))->feature(QString::fromLatin1(name));
        // Reads the camera again before answering, as the value held by the feature may date from
        // before the loss.
        feature->reload(false);
        return feature->data(role(FeatureRole::ValueRole));
    }
    // Moves new journal lines into the member list and returns all collected ones from the given
    // level up, title first. Repeated calls also return the earlier lines, so a count taken later
    // includes the one taken before, until the list is cleared.
    std::vector<std::string> lines(Level atLeast)
    {
        seen.splice(seen.end(), journal());
        std::vector<std::string> texts;
        for (const auto& line : seen) {
            if (line.level >= atLeast) {
                texts.push_back(line.title + ": " + line.message);
            }
        }
        return texts;
    }

    // Set anew by each streamThenLose(), along with the controller. Once the camera has been
    // removed, both must not be used until the next call.
    Camera* camera = nullptr;
    AcquisitionController* controller = nullptr;
    std::list<crumbix::log::JournalEntry> seen;
};

// An edit the lost camera cannot receive, whatever path it takes, is reported and stops
// nothing: the stream that was running goes on once the camera is back, with the camera's
// values as they were.
TEST_F(LostCameraTest, AnEditWhileLostIsReportedAndTheStreamResumesOnTheReturn)
{
    struct Case {
        const char* name;
        QVariant value;
    };
    // Writable while streaming; locked while streaming; the pixel format, set by the controller.
    for (const Case& c : {Case{"ExposureTime", 20000.0}, Case{"Width", qint64(128)}, Case{"Height", qint64(128)},
                          Case{"PixelFormat", QStringLiteral("Mono12")}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(streamThenLose());
        // Read before the edit and compared at the end with what the camera itself holds, so that
        // an edit delivered late on the return would be noticed.
        const QVariant before = camera->data(c.name, role(FeatureRole::ValueRole));
        ASSERT_TRUE(camera->setData(c.name, c.value, role(FeatureRole::ValueRole)));
        const std::string refused = "-> [" + std::string(c.name) + "] Couldn't set value '";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto now = lines(Level::Warning);
                return std::any_of(now.begin(), now.end(), [&](const std::string& line) {
                    // The refusal and its reason have to be in the same line, not in two that
                    // happen to be present.
                    return line.find(refused) != std::string::npos &&
                           line.find("The camera did not answer") != std::string::npos;
                });
            },
            5000))
            << joined(lines(Level::Warning));
        ASSERT_NO_FATAL_FAILURE(bringBack());
        // The test does not start the acquisition again: the return alone has to bring the stream
        // back.
        EXPECT_TRUE(streams()) << joined(lines(Level::Warning));
        EXPECT_EQ(cameraValue(c.name), before);
        controller->stopAcquisition();
        manager->removeCamera(camera->key());
        // The next round opens the same key, which is refused until this teardown has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !anyPending(); }, 10000));
        seen.clear();
    }
}

// What a loss writes, warnings and errors: one line per event, under the camera's name, with
// the real reason and what happens on the camera's return. The loss itself writes two (the
// loss, the first failed frame); a stop adds that the camera missed it and the count of failed
// frames; a refused write its one line; a close stops and counts what is not stopped yet.
TEST_F(LostCameraTest, ALossWritesOneLinePerEventUnderTheCamerasName)
{
    // The action is done while the camera is lost. The two counts are the warnings before and
    // after the close, the second including the first, and the text must occur in exactly one line
    // before the close.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::size_t whileLost;
        std::size_t withClose;
        const char* lostLine;
    };
    const auto stop = [this] { controller->stopAcquisition(); };
    const auto edit = [this] { camera->setData(QStringLiteral("Width"), qint64(128), role(FeatureRole::ValueRole)); };
    // A bare loss writes 2 lines, and its close adds the missed stop and the count of failed
    // frames, which makes 4. After a stop these two are there already, so the close adds none: 4
    // and 4. An edit adds its one refusal to the 2, and the close brings the 3 to 5.
    for (const Case& c :
         {Case{"loss", [] {}, 2, 4, "Connection: Camera disconnected"},
          Case{"loss, stop", stop, 4, 4, "Couldn't acquire next image "},
          Case{"loss, edit", edit, 3, 5, "The camera did not answer when 'Width' was to be written: "}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(streamThenLose());
        // A fixed time and not a wait for a line, because the numbers are exact: the loss must
        // have written its own lines before the action.
        QTest::qWait(400);
        c.act();
        // Long enough for repeated lines to show: the stream goes on failing in the meantime and
        // must not write one for each failure.
        QTest::qWait(1000);
        const auto lost = lines(Level::Warning);
        EXPECT_EQ(lost.size(), c.whileLost) << joined(lost);
        manager->removeCamera(camera->key());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !anyPending(); }, 10000));
        // Includes the lines from before the close, so the counts below hold for the whole round.
        const auto all = lines(Level::Warning);
        EXPECT_EQ(all.size(), c.withClose) << joined(all);
        const auto count = [&](const std::vector<std::string>& texts, const std::string& part) {
            return std::count_if(texts.begin(), texts.end(),
                                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        const std::string title = "[" + std::string(kMonoCamera) + "]";
        // As many lines with the title as there are lines: none may appear without the camera's
        // name.
        EXPECT_EQ(count(all, title), static_cast<long>(all.size())) << joined(all);
        EXPECT_EQ(count(all, title + " AcquisitionStop: The camera did not take the stop ("), 1) << joined(all);
        EXPECT_EQ(count(all, "; it is told again when it is back."), 1) << joined(all);
        EXPECT_EQ(count(all, "Couldn't acquire next image "), 1) << joined(all);
        // Calling the feature not writable would be the wrong reason, since it is the camera that
        // does not answer.
        EXPECT_EQ(count(all, "is not writable"), 0) << joined(all);
        EXPECT_EQ(count(lost, c.lostLine), 1) << joined(lost);
        // The link is restored only after the counts, so that the lines of a return do not enter
        // them; the next round needs the camera back.
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
        seen.clear();
    }
}

TEST_F(CameraTest, NotWritableFeatureWhileIdleIsOnlyAnnouncedAgain)
{
    Camera* camera = open(kColourCamera);
    QSignalSpy announced(camera, &CameraInterface::dataChanged);
    // Returns true like any accepted background write; that the feature cannot be written comes
    // out only afterwards.
    ASSERT_TRUE(camera->setData(QStringLiteral("SensorWidth"), qint64(5), role(FeatureRole::ValueRole)));
    // The announcement is what makes an editor go back to the camera's value. With no acquisition
    // running there is nothing to stop, so no write is tried and the journal stays without a line
    // for it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(announced.begin(), announced.end(),
                               [](const QList<QVariant>& a) { return a.at(0).toString() == "SensorWidth"; });
        },
        5000));
    EXPECT_TRUE(setLines(journal()).empty());
}

TEST_F(CameraTest, DeviceResetRemovesTheCameraInStages)
{
    Camera* camera = open(kMonoCamera);
    const QString key = camera->key();
    // Both spies are in place before the command, because the removal is started by the camera's
    // reset and not by a call of the test.
    QSignalSpy aboutToBeRemoved(manager.get(), &CameraManager::cameraAboutToBeRemoved);
    QSignalSpy removed(manager.get(), &CameraManager::cameraRemoved);
    ASSERT_TRUE(camera->setData(QStringLiteral("DeviceReset"), QVariant(), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1; }, 5000));
    EXPECT_EQ(aboutToBeRemoved.count(), 1);
    EXPECT_FALSE(manager->hasCamera(key));
    // cameraRemoved may come while the teardown still runs, so the end is awaited separately: only
    // then is the key no longer found and the device closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->camera(key) == nullptr; }, 10000));
    EXPECT_FALSE(manager->deviceManager().isOpen(key));
}

TEST_F(CameraTest, PixelFormatChangeReachesTheController)
{
    Camera* camera = open(kColourCamera);
    QSignalSpy changed(camera, &Camera::pixelFormatChanged);
    const QString name = QStringLiteral("PixelFormat");
    const QStringList names = camera->data(name, role(FeatureRole::EntryDisplayNamesRole)).toStringList();
    const QStringList symbolics = camera->data(name, role(FeatureRole::EntrySymbolicsRole)).toStringList();
    ASSERT_GE(names.size(), 3);
    // The two lists belong together by index, which the loop relies on when it writes from one and
    // compares with the other.
    ASSERT_EQ(symbolics.size(), names.size());
    // The settings dialog writes the entry's display name, the property tree its symbolic value.
    for (const auto& [what, list] : {std::pair<const char*, QStringList>{"display name", names},
                                     std::pair<const char*, QStringList>{"symbolic value", symbolics}}) {
        SCOPED_TRACE(what);
        const QString current = camera->data(name, role(FeatureRole::ValueRole)).toString();
        // Picks an entry other than the current one: index 1 if the camera is on the first,
        // otherwise index 0. Writing the current format would change nothing, and the wait below
        // would run out.
        const int other = symbolics.at(0) == current ? 1 : 0;
        const int before = changed.count();
        ASSERT_TRUE(camera->setData(name, list.at(other), role(FeatureRole::ValueRole)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > before; }, 5000));
        // Whichever of the two texts was written, the signal and the stored value carry the
        // symbolic one.
        EXPECT_EQ(changed.last().at(0).toString(), symbolics.at(other));
        EXPECT_EQ(camera->data(name, role(FeatureRole::ValueRole)).toString(), symbolics.at(other));
    }
}

// Host features answer first for the names they serve, and a refused value never leaves
// through the caller.
TEST_F(CameraTest, HostFeaturesRefuseWithoutThrowingOrWrapping)
{
    Camera* camera = open(kColourCamera);
    const int value = role(FeatureRole::ValueRole);
    QSignalSpy announced(camera, &CameraInterface::dataChanged);
    const QVariant gamma = camera->data(QStringLiteral("GammaValue"), value);
    ASSERT_TRUE(gamma.isValid());
    // Far outside the range, and refused without an exception: the result is false, the value
    // stays, and one announcement and one warning are all that follows.
    EXPECT_FALSE(camera->setData(QStringLiteral("GammaValue"), 1.0e6, value));
    EXPECT_EQ(camera->data(QStringLiteral("GammaValue"), value), gamma);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("GammaValue"));
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().level, Level::Warning);

    struct Case {
        const char* name;
        QVariant written;
    };
    // The numbers are chosen to show wrapping: cut to eight bits, 257 would become 1, -1 would
    // become 255 and 513 would become 1, each of which looks like an ordinary count.
    for (const Case& c :
         {Case{"SkipFrames", 257}, Case{"SkipFrames", -1}, Case{"BalanceWhiteAutoHostSkipFrames", 513}}) {
        const QVariant before = camera->data(c.name, value);
        // The result is not looked at here. What counts is that the value is the same afterwards.
        camera->setData(c.name, c.written, value);
        EXPECT_EQ(camera->data(c.name, value), before) << c.name << " " << c.written.toInt();
    }
    ASSERT_TRUE(camera->setData(QStringLiteral("BalanceWhiteAutoHostSkipFrames"), 4, value));
    // Written under one name and read under the other: both stand for the same setting.
    EXPECT_EQ(camera->data(QStringLiteral("SkipFrames"), value).toInt(), 4);
}

TEST_F(CameraTest, BrightnessTargetIsRangeCheckedBeforeNarrowing)
{
    Camera* camera = open(kColourCamera);
    const int value = role(FeatureRole::ValueRole);
    // Without the camera's own target the host serves it while exposure runs on the host.
    ASSERT_TRUE(camera->setData(QStringLiteral("ExposureAutoHostEnable"), true, value));
    // Makes sure that the host answers for the name now; otherwise the checks below would test the
    // camera's range and not the host's.
    ASSERT_TRUE(camera->hostFeatures()->isHostFeature(QStringLiteral("BrightnessAutoTarget")));
    const QVariant before = camera->data(QStringLiteral("BrightnessAutoTarget"), value);
    // Cut to eight bits this would be 1 and could pass a range check made too late. The 120 below
    // shows that a value within the range is still taken.
    camera->setData(QStringLiteral("BrightnessAutoTarget"), 257, value);
    EXPECT_EQ(camera->data(QStringLiteral("BrightnessAutoTarget"), value), before);
    ASSERT_TRUE(camera->setData(QStringLiteral("BrightnessAutoTarget"), 120, value));
    EXPECT_EQ(camera->data(QStringLiteral("BrightnessAutoTarget"), value).toInt(), 120);
}

TEST_F(CameraTest, MovingExposureToTheHostCarriesItsMode)
{
    Camera* camera = open(kColourCamera);
    const int value = role(FeatureRole::ValueRole);
    const QString exposureAuto = QStringLiteral("ExposureAuto");
    Features* remoteTree = tree(camera, QStringLiteral("Remote Device"));
    ASSERT_TRUE(remoteTree->feature(exposureAuto)->setValue(QStringLiteral("Continuous")));
    // The move reads the mode as text, which the cache has once the node's change came back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return camera->data(exposureAuto, role(FeatureRole::ValueTextRole)) == QStringLiteral("Continuous"); },
        5000));
    // The host takes over the mode the camera had, and the camera's own goes to "Off", so that the
    // two do not regulate the exposure at the same time.
    ASSERT_TRUE(camera->setData(QStringLiteral("ExposureAutoHostEnable"), true, value));
    EXPECT_EQ(camera->data(exposureAuto, value).toString(), QStringLiteral("Continuous"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asked in the remote tree, because the camera's own lookup now gives the host's
            // answer. The reload makes sure that the value is the camera's current one.
            remoteTree->feature(exposureAuto)->reload(false);
            return remoteTree->data(exposureAuto, value).toString() == QLatin1String("Off");
        },
        5000));
    // The way back: the mode returns to the camera, which is written in the background and
    // therefore awaited.
    ASSERT_TRUE(camera->setData(QStringLiteral("ExposureAutoHostEnable"), false, value));
    EXPECT_TRUE(waitForValue(camera, exposureAuto, QStringLiteral("Continuous")));
    // An empty variant shows that the host no longer serves the name, so the "Continuous" above
    // came from the camera.
    EXPECT_EQ(camera->hostFeatures()->data(exposureAuto, value), QVariant());
}

}  // namespace
}  // namespace liblumeyard::test
