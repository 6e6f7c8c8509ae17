// Camera settings files on a simulated camera: availability, saving and loading, and what a
// job does to a running acquisition.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QRunnable>
#include <QSet>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextStream>
#include <QThreadPool>
#include <cstring>
#include <utility>

#include "CameraFixture.h"
#include "gentl/gentl.h"
#include "LoadStoreCameraSettingsUseCase.h"
#include "ScriptedDialogs.h"
#include "testing/FullDisk.h"
#include "testing/ShownText.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/AcquisitionEngine.h"

namespace liblumeyard::test {
namespace {

// Runs LoadStoreCameraSettingsUseCase on simulated cameras and checks the outcome in the journal,
// the scripted dialogs, the file on disk and the camera's nodes. run() is the usual path: it
// prepares the dialogs' answer, makes the request, waits for finished and returns the journal
// lines. Tests that must act in the middle of a job make the request themselves. Simulated losses
// and port errors count port accesses, so polling is switched off and settle() drains the pool
// before they are armed where the count matters. They are cleared again before the camera is used
// further.
class SettingsFilesTest : public CameraTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the manager handed to the use case below belongs to it.
        CameraTest::SetUp();
        useCase = std::make_unique<LoadStoreCameraSettingsUseCase>(&parent);
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The pointer is taken before the move, which leaves the unique_ptr empty. The use case
        // owns the dialogs from then on and the tests only look at them.
        dialogs = scripted.get();
        useCase->setDialogs(std::move(scripted));
        useCase->setCameraManager(manager);
        // The construction-time task ends first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !useCase->isRunning(); }, 5000));
    }
    void TearDown() override
    {
        // The use case goes while the camera manager it was given still stands. Where a test has
        // already reset it, this does nothing.
        useCase.reset();
        CameraTest::TearDown();
    }

    // The requests of the use case take no camera, so the one under test has to be the selected
    // one. Returns null and leaves the selection alone when the camera does not open, which the
    // callers assert.
    Camera* openSelected(const char* serial)
    {
        Camera* camera = open(serial);
        if (camera != nullptr) {
            manager->selectCamera(camera->key());
        }
        return camera;
    }

    // Runs one request to its end and returns the journal lines of the job.
    std::list<crumbix::log::JournalEntry> run(void (LoadStoreCameraSettingsUseCase::*request)(), const QString& path)
    {
        // The path must not be empty: an empty answer counts as a cancelled dialog, which starts
        // no job, and the wait below would run its full 20 seconds and fail.
        dialogs->answer = path;
        // The spy listens before the request is made. Its wait counts only signals that arrive
        // while it waits, so the job has to report its end through the event loop and not from
        // inside the request.
        QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
        (useCase.get()->*request)();
        EXPECT_TRUE(finished.wait(20000));
        return journal();
    }

    // The message needs only to begin with start, while level and title must be equal. So
    // "Finished saving" finds the line whatever path follows it, but not the same line of another
    // camera.
    static bool hasLine(const std::list<crumbix::log::JournalEntry>& lines, const QString& start,
                        crumbix::log::Level level, const std::string& title)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& line) {
            return QString::fromStdString(line.message).startsWith(start) && line.level == level && line.title == title;
        });
    }

    // The camera's own node map, to set and read values beside the program.
    std::shared_ptr<kestrel::core::NodeMap> sdkMap(Camera* camera) const
    {
        // Goes through the device and not through the camera's feature trees, so a value set here
        // reaches the trees only by their own refresh. Tests that compare tree values wait for
        // that.
        return manager->deviceManager().device(camera->key())->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
    }
    template <class Node>
    std::shared_ptr<Node> node(Camera* camera, const char* name) const
    {
        return sdkMap(camera)->LookupNode<Node>(name);
    }
    double gainOf(Camera* camera, const char* selector) const
    {
        // Reading moves the camera's selector and leaves it on this entry. A later access to Gain
        // that selects nothing works on the same entry.
        node<kestrel::core::nodes::EnumerationNode>(camera, "GainSelector")->SetCurrentEntry(std::string(selector));
        return node<kestrel::core::nodes::FloatNode>(camera, "Gain")->Value();
    }
    void setGain(Camera* camera, const char* selector, double gain) const
    {
        // The selector has to be set first, as Gain stands for the gain of the entry selected at
        // that moment. It stays there afterwards, so the last of several calls decides the current
        // entry.
        node<kestrel::core::nodes::EnumerationNode>(camera, "GainSelector")->SetCurrentEntry(std::string(selector));
        node<kestrel::core::nodes::FloatNode>(camera, "Gain")->SetValue(gain);
    }
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // A failed assertion leaves only this helper, not the test that called it. The test is
        // marked as failed but goes on without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    static void settle()
    {
        // Delivering events can put tasks into the pool, and finished tasks can post events that
        // start further ones, which the second round takes up. Events posted by the last tasks of
        // the second round are still undelivered on return.
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone(5000);
        }
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        // A file that is missing or can't be opened reads as empty, just like an empty one. Tests
        // that compare two readings first check that the original has more than 20 lines, so that
        // two empty results can't pass as equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the use case built with its address, so that it is destroyed after it.
    QWidget parent;
    QTemporaryDir folder;
    std::unique_ptr<LoadStoreCameraSettingsUseCase> useCase;
    // Owned by useCase and dangling once that is reset, so a test that resets the use case must
    // not read it afterwards.
    ScriptedDialogs* dialogs = nullptr;
};

// Adds one device and gives it another firmware, system type and set of variants for each row. The
// camera is opened afresh after the change and removed at the end, so no row sees what an earlier
// opening read.
TEST_F(SettingsFilesTest, AvailabilityByFirmwareTransportAndStreamableNodes)
{
    struct Row {
        const char* firmware;
        const char* systemType;
        uint32_t variants;
        bool available;
        std::string reason;
    };
    // Compared as a whole, line break included, so a change of wording in the program has to be
    // made here too.
    const std::string firmware =
        "Only available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to use this feature.";
    const std::string unsupported = "This feature is not supported by the selected camera.";
    // The vendor of the device module decides, so the camera says "QVR" there too.
    const char* const serial = "QVR24059999";
    // Value initialisation leaves the remaining members zero or null; only the serial number and
    // the vendor name matter to this test.
    SimDeviceConfig config{};
    config.serialNumber = serial;
    config.vendorName = "QVR Quovera";
    ASSERT_EQ(sim().Call<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimU3V0", &config, nullptr, uint64_t(0)), 0);
    // The added device has to be found by an update before open() can reach it by its serial
    // number.
    manager->deviceManager().update(500);
    // Version 2.10.1 passes only if the parts are compared as numbers, as 10 is above 7 while the
    // text "2.10" sorts before "2.7"; "3.0" has one part fewer. Under "Mixed" the same 2.6.1 that
    // is refused for the other two types is accepted. In the last row both reasons hold and the
    // firmware is the one reported.
    for (const Row& row :
         {Row{"2.6.1", "USB3Vision", 0, false, firmware}, Row{"1.0.0", "GigEVision", 0, false, firmware},
          Row{"2.10.1", "USB3Vision", 0, true, ""}, Row{"2.7.0", "USB3Vision", 0, true, ""},
          Row{"3.0", "USB3Vision", 0, true, ""}, Row{"2.6.1", "Mixed", 0, true, ""},
          Row{"2.8.0", "USB3Vision", SIM_VARIANT_NO_STREAMABLE, false, unsupported},
          Row{"2.6.1", "USB3Vision", SIM_VARIANT_NO_STREAMABLE, false, firmware}}) {
        SCOPED_TRACE(std::string(row.firmware) + " " + row.systemType + " " + std::to_string(row.variants));
        ASSERT_EQ(sim().Call<PSimCtl_SetFirmwareVersion>("SimCtl_SetFirmwareVersion", serial, row.firmware), 0);
        ASSERT_EQ(sim().Call<PSimCtl_SetSystemTLType>("SimCtl_SetSystemTLType", row.systemType), 0);
        ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", serial, row.variants), 0);
        Camera* camera = open(serial);
        ASSERT_NE(camera, nullptr);
        // A leftover text shows that the check writes the reason in each case: an available camera
        // must clear it, not leave it as it was.
        std::string reason = "stale";
        EXPECT_EQ(useCase->checkAvailability(camera->key(), reason), row.available);
        EXPECT_EQ(reason, row.reason);
        manager->removeCamera(camera->key());
    }
    std::string reason = "stale";
    // An unknown key is not available either, but there is no camera to give a reason for, so the
    // text must come back empty.
    EXPECT_FALSE(useCase->checkAvailability(QStringLiteral("no such camera"), reason));
    EXPECT_EQ(reason, "");
}

TEST_F(SettingsFilesTest, SavesWithTheSuffixOnceAndLoadsExactlyTheChosenFile)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    const QString bare = folder.filePath(QStringLiteral("bare"));
    // The chosen path has no suffix, so the file, and the path in the journal line, must be the
    // chosen one with ".cset" appended.
    auto lines = run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, bare);
    EXPECT_TRUE(QFile::exists(bare + ".cset"));
    EXPECT_TRUE(hasLine(lines, "Finished saving camera settings: " + bare + ".cset", crumbix::log::Level::Info, title));
    // The dialogs note each question as caption, filter and default suffix. Entry 0 is this save,
    // entry 1 the save in upper case and entry 2 the load further down.
    EXPECT_EQ(dialogs->asked.value(0), QStringLiteral("Save current camera settings|Camera Settings (*.cset)|cset"));
    EXPECT_EQ(dialogs->shown, 1);
    EXPECT_EQ(dialogs->hidden, 1);

    const QString upper = folder.filePath(QStringLiteral("upper.CSET"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, upper);
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_FALSE(QFile::exists(upper + ".cset")) << "a suffix in upper case was not seen";

    // A file without the suffix is loaded as chosen, not as another file beside it.
    const QString plain = folder.filePath(QStringLiteral("plain"));
    // The copy stands without a "plain.cset" beside it, so a load that appended the suffix would
    // find no file and could not write the finished line.
    ASSERT_TRUE(QFile::copy(upper, plain));
    lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, plain);
    EXPECT_TRUE(hasLine(lines, "Finished loading camera settings: " + plain, crumbix::log::Level::Info, title));
    EXPECT_EQ(dialogs->asked.value(2), QStringLiteral("Load camera settings|Camera Settings (*.cset)|cset"));

    // An empty answer stands for a cancelled dialog. run() can't be used here, as no job starts
    // and no finished signal follows.
    dialogs->answer.clear();
    useCase->loadCameraSettings();
    useCase->saveCameraSettings();
    EXPECT_FALSE(useCase->isRunning()) << "a cancelled dialog started a job";
}

TEST_F(SettingsFilesTest, DamagedFileReportsItsLineAndAppliesTheRest)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const QString path = folder.filePath(QStringLiteral("damaged.cset"));
    // The header is the first line and Width the second, so the line without a value is number 3,
    // which the report must name. Height stands after it and shows whether loading went on.
    writeFile(path,
              "# Lumeyard camera settings\nWidth\t640\nthis line has no value\nHeight\t480\n"
              "# end of camera settings\n");
    const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.level == crumbix::log::Level::Error &&
               line.message.rfind("Error while loading camera settings: ", 0) == 0 &&
               line.message.find("line 3") != std::string::npos;
    }));
    // All that went wrong in one load must come in a single box, so the count is checked before
    // the first entry is read.
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].startsWith("Load camera settings|Couldn't load camera settings from \"" + path))
        << dialogs->errors[0].toStdString();
    EXPECT_TRUE(dialogs->errors[0].contains("line 3 'this line has no value': malformed line"))
        << dialogs->errors[0].toStdString();
    EXPECT_FALSE(dialogs->errors[0].contains("Error-Code")) << dialogs->errors[0].toStdString();
    // The trees take up loaded values by a later refresh, so the values are waited for and not
    // read once.
    EXPECT_TRUE(waitForValue(camera, QStringLiteral("Width"), qint64(640)));
    EXPECT_TRUE(waitForValue(camera, QStringLiteral("Height"), qint64(480)));
}

// Files that are no whole settings file, or name what a settings file must not change: the
// camera keeps its values and the user is told why, without the file's bytes.
TEST_F(SettingsFilesTest, AFileThatIsNotAWholeSettingsFileChangesNothingAndIsShown)
{
    using kestrel::core::nodes::IntegerNode;
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    const QString stored = folder.filePath(QStringLiteral("colour.cset"));
    // The stored file holds 1600 while the camera stands at 1024 before each load. A cut file that
    // was applied in part could therefore show up as 1600.
    node<IntegerNode>(camera, "Width")->SetValue(1600);
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, stored);
    const QByteArray good = contentOf(stored);
    // Cut in the middle of the file, after a whole line and inside one.
    const int half = good.indexOf('\n', good.size() / 2) + 1;
    // indexOf gives -1 when no line end follows the middle, which the added 1 turns into 0. Above
    // 0, half is the offset just behind a line end.
    ASSERT_GT(half, 0);
    // Six assignments, of which only Width is one that a settings file may change. The other five
    // are what the last row's reason counts.
    const QByteArray network =
        "GevPersistentIPAddress\t2130706437\nGevCurrentIPConfigurationDHCP\t1\n"
        "GevSCPSPacketSize\t1500\nGevHeartbeatTimeout\t9000\nTLParamsLocked\t1\nWidth\t800\n";
    struct Row {
        const char* what;
        QByteArray content;
        QString reason;
        qint64 width;
    };
    // The first five files lack the header or the end mark, so Width must stay at 1024. Adding 4
    // to half cuts four bytes into the next line. The last file has both marks: its Width of 800
    // is applied while its other five names are refused and reported, so this load counts as
    // failed although one value changed.
    for (const Row& row : {
             Row{"empty", "", "is not a camera settings file", 1024},
             Row{"header only", "# Lumeyard camera settings\n", "is cut off", 1024},
             Row{"no header", QByteArray("\x01\x7f\xfe") + "binary\n" + network + "# end of camera settings\n",
                 "is not a camera settings file", 1024},
             Row{"cut after a line", good.left(half), "is cut off", 1024},
             Row{"cut inside a line", good.left(half + 4), "is cut off", 1024},
             Row{"not settings", "# Lumeyard camera settings\n" + network + "# end of camera settings\n",
                 "5 settings of", 800},
         }) {
        SCOPED_TRACE(row.what);
        // Set back for each row, as the last file changes the width and a row must not pass on the
        // value of the one before.
        node<IntegerNode>(camera, "Width")->SetValue(1024);
        // The values are read from the camera before the load, so the test does not depend on the
        // defaults of the simulation.
        const int64_t heartbeat = node<IntegerNode>(camera, "GevHeartbeatTimeout")->Value();
        const int64_t packetSize = node<IntegerNode>(camera, "GevSCPSPacketSize")->Value();
        const int64_t persistent = node<IntegerNode>(camera, "GevPersistentIPAddress")->Value();
        const QString path = folder.filePath(QString::fromLatin1(row.what) + ".cset");
        writeFile(path, row.content);
        dialogs->errors.clear();
        const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
        EXPECT_TRUE(hasLine(lines, "Error while loading camera settings: ", crumbix::log::Level::Error,
                            "[" + std::string(kColourCamera) + "]"));
        EXPECT_FALSE(
            hasLine(lines, "Finished loading", crumbix::log::Level::Info, "[" + std::string(kColourCamera) + "]"));
        ASSERT_EQ(dialogs->errors.size(), 1);
        const QString shown = dialogs->errors[0];
        EXPECT_TRUE(shown.contains(path)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(row.reason)) << shown.toStdString();
        // Characters 1 and 0x7f are control bytes from the file without a header. Its byte 0xfe is
        // no valid UTF-8 and would turn into the replacement character 0xfffd, so a message that
        // quoted the line would hold at least one of them.
        EXPECT_FALSE(shown.contains(QChar(1)) || shown.contains(QChar(0x7f)) || shown.contains(QChar(0xfffd)))
            << shown.toStdString();
        EXPECT_EQ(node<IntegerNode>(camera, "Width")->Value(), row.width);
        EXPECT_EQ(node<IntegerNode>(camera, "GevHeartbeatTimeout")->Value(), heartbeat);
        EXPECT_EQ(node<IntegerNode>(camera, "GevSCPSPacketSize")->Value(), packetSize);
        EXPECT_EQ(node<IntegerNode>(camera, "GevPersistentIPAddress")->Value(), persistent);
        // The file asks for 1, so a 0 here shows that the lock was not written.
        EXPECT_EQ(node<IntegerNode>(camera, "TLParamsLocked")->Value(), 0);
    }
}

// A colour camera's file in a mono camera: the blocks of the colour entries the mono camera
// lacks are skipped, not applied to whichever entry is current, and the models are named.
TEST_F(SettingsFilesTest, AFileOfAnotherModelSkipsTheBlocksOfEntriesThisCameraLacks)
{
    Camera* colour = openSelected(kColourCamera);
    ASSERT_NE(colour, nullptr);
    // Three different gains, so that a value on the wrong entry is recognised. DigitalBlue is the
    // entry the mono camera lacks: if its 2.88 went to whichever entry is current, it could
    // replace the 6.24 or the 1.5.
    setGain(colour, "DigitalAll", 6.24);
    setGain(colour, "DigitalBlue", 2.88);
    setGain(colour, "All", 1.5);
    const QString stored = folder.filePath(QStringLiteral("colour.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, stored);
    EXPECT_TRUE(contentOf(stored).contains("\n# model\tQVR-GC2450C\n")) << contentOf(stored).toStdString();
    // The colour camera is done once its file exists; the load below must act on the mono camera
    // alone.
    manager->removeCamera(colour->key());

    Camera* mono = openSelected(kMonoCamera);
    ASSERT_NE(mono, nullptr);
    // Both start away from the stored values, so the 6.24 and 1.5 read afterwards can only come
    // from the file.
    setGain(mono, "DigitalAll", 1.0);
    setGain(mono, "All", 0.0);
    const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, stored);
    EXPECT_DOUBLE_EQ(gainOf(mono, "DigitalAll"), 6.24);
    EXPECT_DOUBLE_EQ(gainOf(mono, "All"), 1.5);
    // The skipped blocks make the load a failure with one box, although the entries both cameras
    // have were applied.
    ASSERT_EQ(dialogs->errors.size(), 1);
    const QString shown = dialogs->errors[0];
    EXPECT_TRUE(shown.contains("model 'QVR-GC2450C'") && shown.contains("model 'QVR-UM1920M'")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("'Gain': skipped: its selector 'GainSelector' could not be set on line"))
        << shown.toStdString();
    EXPECT_TRUE(hasLine(lines, "Error while loading camera settings: ", crumbix::log::Level::Error,
                        "[" + std::string(kMonoCamera) + "]"));
}

// Editors on Windows begin a file with a byte-order mark and end its lines with CR LF.
TEST_F(SettingsFilesTest, AFileAWindowsEditorSavedLoads)
{
    using kestrel::core::nodes::IntegerNode;
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    // The stored width is 640 and each round starts from 1024, so reading 640 at the end proves
    // that the settings behind the altered header were applied.
    node<IntegerNode>(camera, "Width")->SetValue(640);
    const QString stored = folder.filePath(QStringLiteral("mono.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, stored);
    const QByteArray good = contentOf(stored);
    // A copy is changed, as the first pair still needs the text with its plain line ends.
    QByteArray crlf = good;
    crlf.replace("\n", "\r\n");
    for (const auto& [what, content] : {std::pair{"byte-order mark", "\xEF\xBB\xBF" + good},
                                        std::pair{"byte-order mark and CR LF", "\xEF\xBB\xBF" + crlf}}) {
        SCOPED_TRACE(what);
        node<IntegerNode>(camera, "Width")->SetValue(1024);
        const QString path = folder.filePath(QString::fromLatin1(what) + ".cset");
        writeFile(path, content);
        dialogs->errors.clear();
        const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
        EXPECT_TRUE(hasLine(lines, "Finished loading camera settings: " + path, crumbix::log::Level::Info, title));
        // The finished line alone is not enough: a header or end mark that was not recognised, or
        // values with a trailing CR, would have to show up here.
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
        EXPECT_EQ(node<IntegerNode>(camera, "Width")->Value(), 640);
    }
}

// A camera of the same kind under another model name (a family member, a renamed firmware):
// every setting applies, and the user is told where the file came from.
TEST_F(SettingsFilesTest, AFileOfAnotherModelThatAppliesWholeIsANoteNotAFailure)
{
    using kestrel::core::nodes::IntegerNode;
    Camera* mono = openSelected(kMonoCamera);
    ASSERT_NE(mono, nullptr);
    // The file holds 800 and the renamed camera is set to 1024 before the load, so the last check
    // can tell that the setting was applied.
    node<IntegerNode>(mono, "Width")->SetValue(800);
    const QString stored = folder.filePath(QStringLiteral("mono.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, stored);
    // Removed so that the file meets only the camera with the other model name.
    manager->removeCamera(mono->key());

    const char* const serial = "QVR24050009";
    // A second mono camera that differs in the model name, so all settings of the file fit and the
    // name is the only thing left to report.
    SimDeviceConfig config{};
    config.serialNumber = serial;
    config.vendorName = "Quovera";
    config.remoteVendorName = "QVR Quovera";
    config.modelName = "QVR-UM1920M-R2";
    config.firmwareVersion = "2.7.3";
    config.sensor = SIM_SENSOR_MONO;
    ASSERT_EQ(sim().Call<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimU3V0", &config, nullptr, uint64_t(0)), 0);
    manager->deviceManager().update(500);
    Camera* renamed = openSelected(serial);
    ASSERT_NE(renamed, nullptr);
    node<IntegerNode>(renamed, "Width")->SetValue(1024);
    const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, stored);
    const std::string title = "[" + std::string(serial) + "]";
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
    EXPECT_TRUE(hasLine(lines, "Finished loading camera settings: " + stored, crumbix::log::Level::Info, title));
    EXPECT_FALSE(hasLine(lines, "Error while loading", crumbix::log::Level::Error, title));
    // The closing quote belongs to the search text: without it the name would also be found at the
    // start of 'QVR-UM1920M-R2', and the check could pass on the camera's name instead of the
    // file's.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& line) {
        return line.level == crumbix::log::Level::Warning && line.title == title &&
               line.message.find("model 'QVR-UM1920M'") != std::string::npos;
    }));
    // The difference in model goes to the notes while the errors stay empty, which is how the user
    // can tell it from a load that failed.
    ASSERT_EQ(dialogs->notes.size(), 1);
    const QString shown = dialogs->notes[0];
    EXPECT_TRUE(shown.startsWith("Load camera settings|Loaded camera settings from \"" + stored))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("model 'QVR-UM1920M'") && shown.contains("model 'QVR-UM1920M-R2'"))
        << shown.toStdString();
    EXPECT_EQ(node<IntegerNode>(renamed, "Width")->Value(), 800);
}

// The camera's link drops before or during a job: a save keeps the file the user had and a
// load says the camera was lost, each with the reason, where the user asked for the job.
TEST_F(SettingsFilesTest, AJobThatLosesTheCameraFailsWithTheReasonAndKeepsTheFile)
{
    const std::string title = "[" + std::string(kColourCamera) + "]";
    const QString path = folder.filePath(QStringLiteral("colour.cset"));
    struct Row {
        const char* what;
        int mode;
        uint32_t accesses;  // 0: the link is down before the job
    };
    // Each kind of job meets both moments of loss: 0 cuts the link before the request, any other
    // number lets that many accesses pass, so that the job has begun when the camera goes.
    for (const Row& row : {Row{"save, lost before", 1, 0}, Row{"save, lost during the walk", 1, 60},
                           Row{"load, lost before", 0, 0}, Row{"load, lost during the load", 0, 30}}) {
        SCOPED_TRACE(row.what);
        // The row before ended with a loss and a reconnection, so the list of devices is brought
        // up to date before the camera is opened again.
        manager->deviceManager().update(500);
        Camera* camera = openSelected(kColourCamera);
        ASSERT_NE(camera, nullptr);
        // A copy, as the camera object may be gone by the time the key is needed at the end of the
        // row.
        const QString key = camera->key();
        // Only the first row makes the file, before its link is cut. The later rows reuse it,
        // which also shows that it survived the failed jobs.
        if (!QFile::exists(path)) {
            run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        }
        const QByteArray good = contentOf(path);
        ASSERT_GT(good.count('\n'), 20);
        // Polling reads the same port and would use up part of the counted accesses, so the loss
        // would come before the job got as far as the row intends.
        for (Features* features : camera->features()) {
            features->setPollingDisabled(true);
        }
        dialogs->errors.clear();
        if (row.accesses == 0) {
            ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
        } else {
            ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera,
                                                                  row.accesses),
                      0);
        }
        const auto lines = run(row.mode == 1 ? &LoadStoreCameraSettingsUseCase::saveCameraSettings
                                             : &LoadStoreCameraSettingsUseCase::loadCameraSettings,
                               path);
        const char* const mode = row.mode == 1 ? "saving" : "loading";
        EXPECT_TRUE(hasLine(lines, QStringLiteral("Error while %1 camera settings: ").arg(mode),
                            crumbix::log::Level::Error, title));
        EXPECT_FALSE(hasLine(lines, QStringLiteral("Finished %1").arg(mode), crumbix::log::Level::Info, title));
        ASSERT_EQ(dialogs->errors.size(), 1);
        const QString shown = dialogs->errors[0];
        EXPECT_TRUE(shown.contains("The camera did not answer")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("Port failed with GC_ERR_")) << shown.toStdString();
        // A camera that does not answer can't give its model, and the report must not turn that
        // into a remark about a different model.
        EXPECT_FALSE(shown.contains("model")) << shown.toStdString();
        EXPECT_EQ(contentOf(path), good) << "the file the user had was changed";
        // No file with the added ".part" may stay beside the user's after a failed save.
        EXPECT_FALSE(QFile::exists(path + ".part"));
        // The countdown is cleared before the link returns, as one still armed would cut the new
        // connection as well.
        sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        // The camera may or may not still be listed after the loss, so it is looked up by key and
        // removed only if it is there.
        if (manager->hasCamera(key)) {
            manager->removeCamera(key);
        }
    }
}

// The link drops while a save walks GainSelector's entries. The failure names the entry the
// selector was left on, and once the camera answers again the selector is back on the user's
// entry before the user's next gain edit lands.
TEST_F(SettingsFilesTest, ASelectorALostSaveMovedIsPutBackOnceTheCameraAnswers)
{
    using kestrel::core::nodes::EnumerationNode;
    using kestrel::core::nodes::FloatNode;
    // The save made with a working link is the reference for the file that each failed save below
    // has to leave alone.
    const QString path = folder.filePath(QStringLiteral("colour.cset"));
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    const QByteArray good = contentOf(path);
    ASSERT_GT(good.count('\n'), 20);
    // Captures the entry named in the report. The text after "instead of" is fixed, as each round
    // puts the selector on All before the save.
    const QRegularExpression left(QStringLiteral("'GainSelector' was left on '(\\w+)' instead of 'All'"));
    // Collected over all rounds, 32 of them from 104 to 166 in steps of two. An entry held for
    // about ten accesses is thus met about five times, so a shift by a few accesses does not lose
    // it.
    QSet<QString> leftOn;
    // The walk has GainSelector on AnalogAll to AnalogBlue after about 110 to 160 accesses, each
    // for about ten; other threads' reads shift the moment by a few.
    for (uint32_t accesses = 104; accesses <= 166; accesses += 2) {
        SCOPED_TRACE(accesses);
        // Leaves the selector on All, the entry it has to come back to, and sets a gain other than
        // the 5.0 of the round before.
        setGain(camera, "All", 3.0);
        // The drop is meant for the save: the refreshes of the changes reported end first.
        settle();
        dialogs->errors.clear();
        ASSERT_EQ(
            sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, accesses), 0);
        run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        ASSERT_EQ(dialogs->errors.size(), 1);
        const QRegularExpressionMatch match = left.match(dialogs->errors[0]);
        // A round without a match is allowed: the link can drop while the selector stands on All,
        // and then there is nothing to put back. Only the total is checked, after the loop.
        if (match.hasMatch()) {
            leftOn << match.captured(1);
        }
        EXPECT_EQ(contentOf(path), good);
        sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        // The user's next edit, on the channel the user chose.
        node<FloatNode>(camera, "Gain")->SetValue(5.0);
        // The selector has to be read before gainOf is called, as gainOf sets it to All itself and
        // would hide one left on another entry.
        EXPECT_EQ(node<EnumerationNode>(camera, "GainSelector")->CurrentEntry()->SymbolicValue(), "All");
        EXPECT_DOUBLE_EQ(gainOf(camera, "All"), 5.0);
    }
    // Each of the five entries must have been caught at least once. Otherwise the loop has missed
    // the part of the walk it is meant for, and its other checks prove little.
    EXPECT_TRUE(leftOn.contains(QSet<QString>{QStringLiteral("AnalogAll"), QStringLiteral("DigitalAll"),
                                              QStringLiteral("AnalogRed"), QStringLiteral("AnalogGreen"),
                                              QStringLiteral("AnalogBlue")}))
        << QStringList(leftOn.values()).join(' ').toStdString();
}

// Port accesses of a job fail with a GenTL code while the camera is there. A single transport
// error or a short busy spell costs no value and ends nothing; a camera that stays busy or
// stops answering ends the job, and a failed save keeps the file.
TEST_F(SettingsFilesTest, APortErrorEndsAJobOnlyWhereTheCameraStopsAnswering)
{
    // Far more failures than a job makes accesses, so the error does not run out before the job
    // gives up.
    constexpr uint32_t kForGood = 1000000;
    struct Row {
        const char* what;
        int mode;
        int32_t code;
        uint32_t count;
        bool fails;
    };
    const QString path = folder.filePath(QStringLiteral("colour.cset"));
    const std::string title = "[" + std::string(kColourCamera) + "]";
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    // The code alone does not decide: GC_ERR_BUSY three times in a row must be survived, while the
    // same code without end must fail the job. The rows with a single failure expect an outcome
    // like that of an undisturbed job.
    for (const Row& row : {Row{"save, one GC_ERR_ERROR", 1, GC_ERR_ERROR, 1, false},
                           Row{"save, one GC_ERR_RESOURCE_EXHAUSTED", 1, GC_ERR_RESOURCE_EXHAUSTED, 1, false},
                           Row{"save, busy for a moment", 1, GC_ERR_BUSY, 3, false},
                           Row{"save, busy for good", 1, GC_ERR_BUSY, kForGood, true},
                           Row{"save, no answer (GC_ERR_IO)", 1, GC_ERR_IO, kForGood, true},
                           Row{"save, no answer (GC_ERR_TIMEOUT)", 1, GC_ERR_TIMEOUT, kForGood, true},
                           Row{"load, one GC_ERR_ERROR", 0, GC_ERR_ERROR, 1, false},
                           Row{"load, one GC_ERR_RESOURCE_EXHAUSTED", 0, GC_ERR_RESOURCE_EXHAUSTED, 1, false},
                           Row{"load, busy for a moment", 0, GC_ERR_BUSY, 3, false},
                           Row{"load, no answer (GC_ERR_TIMEOUT)", 0, GC_ERR_TIMEOUT, kForGood, true}}) {
        SCOPED_TRACE(row.what);
        // Saved anew in each row, so the reference holds what the camera has at that moment.
        run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        const QByteArray good = contentOf(path);
        ASSERT_GT(good.count('\n'), 20);
        dialogs->errors.clear();
        dialogs->notes.clear();
        // Refreshes still in the pool would take up accesses meant for the job and could receive
        // the error in its place.
        settle();
        // Well inside the walk over the features, or the lines of the file.
        const uint32_t after = row.mode == 1 ? 40 : 20;
        ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, after, row.count,
                                                         row.code),
                  0);
        const auto lines = run(row.mode == 1 ? &LoadStoreCameraSettingsUseCase::saveCameraSettings
                                             : &LoadStoreCameraSettingsUseCase::loadCameraSettings,
                               path);
        // Cleared before the next row, whose first save needs a port that works. An error set for
        // good would otherwise still be active.
        ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, 0u, 0u, 0), 0);
        const char* const mode = row.mode == 1 ? "saving" : "loading";
        EXPECT_EQ(hasLine(lines, QStringLiteral("Finished %1").arg(mode), crumbix::log::Level::Info, title),
                  !row.fails);
        EXPECT_EQ(dialogs->errors.size(), row.fails ? 1 : 0) << dialogs->errors.join('\n').toStdString();
        // An error that was overcome must leave no trace for the user, not even a note.
        EXPECT_TRUE(dialogs->notes.isEmpty()) << dialogs->notes.join('\n').toStdString();
        // A second save of the same camera must give the same bytes, so a feature skipped after
        // its failed read would show as a difference. For the loads and the failed saves the file
        // simply must not change.
        EXPECT_EQ(contentOf(path), good) << "a value was lost or the kept file changed";
    }
}

// A write that meets a transport error while the camera still answers is not sent again, as the
// camera may have taken it (a command would run twice): it fails, and the value is the camera's.
TEST_F(SettingsFilesTest, AWriteThatFailsWhileTheCameraAnswersIsNotSentAgain)
{
    using kestrel::core::nodes::FloatNode;
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    setGain(camera, "All", 3.0);
    settle();
    // Counts the rounds in which the write was refused. Without at least one, the loop would have
    // tested nothing but successful writes.
    int failedWrites = 0;
    // The write is one of the first accesses of a set value, after the reads of its limits.
    for (uint32_t after = 0; after < 8; ++after) {
        SCOPED_TRACE(after);
        // Read before the error is armed, so this read can't use it up. It also puts the selector
        // on All for the write below.
        const double before = gainOf(camera, "All");
        // Always a new value, so a write that was taken can be told from one that was not.
        // Starting at 3.0, each success adds 1, up to 11.0 at most.
        const double wanted = before + 1.0;
        ASSERT_EQ(
            sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, after, 1u, GC_ERR_ERROR),
            0);
        bool failed = false;
        try {
            node<FloatNode>(camera, "Gain")->SetValue(wanted);
        } catch (const std::exception&) {
            failed = true;
        }
        // Cleared before the value is read back: when set value makes fewer accesses than the
        // error waits for, the error is still pending and would hit that read.
        ASSERT_EQ(sim().Call<PSimCtl_FailRemoteAccesses>("SimCtl_FailRemoteAccesses", kColourCamera, 0u, 0u, 0), 0);
        // An exception must mean that the camera kept the old gain, and no exception that it has
        // the new one. A failure reported for a value that did arrive does not pass.
        EXPECT_DOUBLE_EQ(gainOf(camera, "All"), failed ? before : wanted);
        failedWrites += failed ? 1 : 0;
    }
    EXPECT_GE(failedWrites, 1) << "no write met the error, or a failed write was sent again";
}

TEST_F(SettingsFilesTest, ASaveOntoAFullDiskSaysWhyAndKeepsTheFile)
{
    testsupport::FullDisk small;
    // mount returns the reason why no small disk could be set up, or an empty text on success.
    // Where the system does not allow it, the test is skipped and not failed.
    if (const QString skipped = small.mount(64 * 1024); !skipped.isEmpty()) {
        GTEST_SKIP() << skipped.toStdString();
    }
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    const QString path = small.path(QStringLiteral("colour.cset"));
    // The first save is made while there is room and gives the file that the second one must not
    // damage.
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    const QByteArray good = contentOf(path);
    ASSERT_GT(good.count('\n'), 20);
    // Leaves no free byte, so the second save fails for want of space although the file it
    // replaces is small.
    ASSERT_TRUE(small.fillBut(0));
    const auto lines = run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    const std::string title = "[" + std::string(kColourCamera) + "]";
    EXPECT_TRUE(hasLine(lines, "Error while saving camera settings: ", crumbix::log::Level::Error, title));
    EXPECT_FALSE(hasLine(lines, "Finished saving", crumbix::log::Level::Info, title));
    ASSERT_EQ(dialogs->errors.size(), 1);
    // The system's own words for the error must reach the user, not just the fact that the save
    // failed.
    EXPECT_TRUE(dialogs->errors[0].contains("No space left on device")) << dialogs->errors[0].toStdString();
    EXPECT_EQ(contentOf(path), good);
    EXPECT_FALSE(QFile::exists(path + ".part"));
}

TEST_F(SettingsFilesTest, AJobStopsAndRestartsAcquisitionOnEveryPath)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    const QString path = folder.filePath(QStringLiteral("running.cset"));
    // Made while the camera is stopped; this is the file that the first row loads.
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    struct Row {
        const char* what;
        QString path;
        QString line;
        crumbix::log::Level level;
    };
    // One load that succeeds and one that fails on a missing file, as the acquisition has to come
    // back after either.
    for (const Row& row :
         {Row{"good file", path, "Finished loading camera settings: " + path, crumbix::log::Level::Info},
          Row{"missing file", folder.filePath(QStringLiteral("missing.cset")),
              QStringLiteral("Error while loading camera settings: "), crumbix::log::Level::Error}}) {
        SCOPED_TRACE(row.what);
        controller->startAcquisition();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 10000));
        // Reset after the start above has taken effect, so that any start counted from here on is
        // the restart by the job.
        sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
        const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, row.path);
        EXPECT_TRUE(hasLine(lines, row.line, row.level, title));
        // Checked without waiting: when finished arrives, the acquisition has to be running
        // already. The count below it tells a restart from an acquisition that was never stopped.
        EXPECT_TRUE(controller->isAcquisitionRunning()) << "the acquisition was not started again";
        EXPECT_GE(sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "DSStartAcquisition"), 1u);
        controller->stopAcquisition();
    }
}

// A sparse file larger than any settings file: refused on its size while the camera streams on.
TEST_F(SettingsFilesTest, AFileLargerThanAnySettingsFileIsRefusedWithoutStoppingTheCamera)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    const QString path = folder.filePath(QStringLiteral("huge.cset"));
    writeFile(path, "# Lumeyard camera settings\n");
    // One byte above the limit, so the size is refused at the nearest point: with the limit of
    // 67108864 named in the message, the file has 67108865 bytes. Growing the file by resize
    // writes no content.
    ASSERT_TRUE(QFile::resize(path, static_cast<qint64>(kestrel::core::NodeMap::kMaxSettingsFileBytes) + 1));
    controller->startAcquisition();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 10000));
    sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
    dialogs->errors.clear();
    run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains(QStringLiteral("more than the 67108864 of the largest one")))
        << dialogs->errors[0].toStdString();
    // A running acquisition alone would not prove it, as a job could stop the camera and start it
    // again. The count of stops, reset after the start, must still be 0.
    EXPECT_EQ(sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "DSStopAcquisition"), 0u)
        << "the camera was stopped for the file";
    EXPECT_TRUE(controller->isAcquisitionRunning());
    controller->stopAcquisition();
}

// A job that meets a loss of the streaming camera, before it or on its way, fails; the
// acquisition the user had running comes back with the camera.
TEST_F(SettingsFilesTest, AJobThatLosesTheStreamingCameraLeavesItStreamingOnItsReturn)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    const QString path = folder.filePath(QStringLiteral("mono.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    // The reconnection is a feature of the System tree. Without it the acquisition would not have
    // to come back by itself after the link returns.
    Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
    ASSERT_NE(enable, nullptr);
    enable->submitValue(true);
    // submitValue does not wait for the write, so the test waits until the tree shows the new
    // value before it relies on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000));
    // Asks the controller for its engine at each call and does not keep it, so the count comes
    // from the engine in use at that moment.
    const auto acquired = [&] { return controller->acquisitionEngine()->Statistics().acquiredFrames; };
    struct Row {
        const char* what;
        void (LoadStoreCameraSettingsUseCase::*request)();
        uint32_t accesses;  // 0: the link is down before the job
    };
    for (const Row& row : {Row{"save, lost before", &LoadStoreCameraSettingsUseCase::saveCameraSettings, 0},
                           Row{"save, lost during", &LoadStoreCameraSettingsUseCase::saveCameraSettings, 40},
                           Row{"load, lost before", &LoadStoreCameraSettingsUseCase::loadCameraSettings, 0},
                           Row{"load, lost during", &LoadStoreCameraSettingsUseCase::loadCameraSettings, 20}}) {
        SCOPED_TRACE(row.what);
        controller->startAcquisition();
        // Waits for frames and not just for the running state, so that the loss meets a camera
        // that really delivers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning() && acquired() > 2; }, 10000));
        if (row.accesses == 0) {
            ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
            // In the rows with the loss before the job, the program has to know of it before the
            // request is made. Otherwise the job could begin on a camera still taken to be there.
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCameraLost(); }, 5000));
        } else {
            ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kMonoCamera,
                                                                  row.accesses),
                      0);
        }
        dialogs->errors.clear();
        run(row.request, path);
        EXPECT_EQ(dialogs->errors.size(), 1);
        // The loss has to be noticed before the link returns, or the wait for the return below
        // would be over at once without a reconnection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCameraLost(); }, 5000));
        sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kMonoCamera, 0u);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isCameraLost(); }, 5000));
        // The count at the return is the base: at least three more frames have to arrive. The test
        // itself starts nothing here, so they can only come from the acquisition the program
        // brought back.
        const auto back = acquired();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning() && acquired() > back + 2; }, 5000));
        controller->stopAcquisition();
    }
}

TEST_F(SettingsFilesTest, ARequestDuringAJobIsRefusedWithAnErrorLine)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    dialogs->answer = folder.filePath(QStringLiteral("first.cset"));
    // run() would wait for the end of the first job, so the request is made directly and the
    // second one falls into the time the first is running.
    QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
    useCase->saveCameraSettings();
    ASSERT_TRUE(useCase->isRunning());
    useCase->saveCameraSettings();
    // The journal is read without a turn of the event loop, so the refusal has to be written
    // inside the second request itself.
    const auto refused = journal();
    EXPECT_TRUE(hasLine(refused, QStringLiteral("Error while saving camera settings: Can't load/save in parallel."),
                        crumbix::log::Level::Error, "[" + std::string(kMonoCamera) + "]"));
    ASSERT_TRUE(finished.wait(20000));
    // The refused request must not report an end of its own, or a listener would take the first
    // job for finished.
    EXPECT_EQ(finished.count(), 1);
    // The refusal must not disturb the first job, whose file has to be there.
    EXPECT_TRUE(QFile::exists(dialogs->answer));
}

// A tree edit held behind a slow write, then a job: the job comes after the edit, as the user
// made them, and the GUI thread does not wait for either.
TEST_F(SettingsFilesTest, AJobAfterAnEditHeldBehindASlowWriteComesAfterTheEdit)
{
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    const QString path = folder.filePath(QStringLiteral("gain.cset"));
    const int value = role(FeatureRole::ValueRole);
    struct Row {
        const char* what;
        void (LoadStoreCameraSettingsUseCase::*request)();
        bool streaming;
        double gain;  // what the camera holds at the end; a store is loaded back first
    };
    // The file holds 2.0, the camera 4.0, and the held edit asks for 7.0. A load that comes after
    // the edit ends at 2.0, one that overtook it would end at 7.0. A store after the edit writes
    // 7.0, one that overtook it would write 4.0.
    for (const Row& row : {Row{"load", &LoadStoreCameraSettingsUseCase::loadCameraSettings, false, 2.0},
                           Row{"load while streaming", &LoadStoreCameraSettingsUseCase::loadCameraSettings, true, 2.0},
                           Row{"store", &LoadStoreCameraSettingsUseCase::saveCameraSettings, false, 7.0},
                           Row{"store while streaming", &LoadStoreCameraSettingsUseCase::saveCameraSettings, true,
                               7.0}}) {
        SCOPED_TRACE(row.what);
        setGain(camera, "All", 2.0);
        run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        setGain(camera, "All", 4.0);
        // The refreshes after the direct changes have to end first, so that only the slow command
        // and the edit are in the way of the job.
        settle();
        if (row.streaming) {
            camera->acquisitionController()->startAcquisition();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return camera->acquisitionController()->isAcquisitionRunning(); }, 10000));
        }
        // The command takes this long on the camera, which keeps the writer busy while the edit
        // and the job are queued behind it.
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      300u),
                  0);
        ASSERT_TRUE(camera->setData(QStringLiteral("FileOperationExecute"), QVariant(), value));
        // This edit has to wait for the command above, so it is still open when the job is
        // requested.
        ASSERT_TRUE(camera->setData(QStringLiteral("Gain"), 7.0, value));
        dialogs->answer = path;
        QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
        (useCase.get()->*row.request)();
        // Checked right after the request: had the request waited for the writer and the job, the
        // job would be over by now.
        EXPECT_TRUE(useCase->isRunning()) << "the GUI thread waited for the writer";
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      0u),
                  0);
        settle();
        if (row.request == &LoadStoreCameraSettingsUseCase::saveCameraSettings) {
            // The gain is moved away from 7.0 before the stored file is loaded, so the value read
            // below comes from the file and not from the edit.
            setGain(camera, "All", 1.0);
            run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
        }
        EXPECT_DOUBLE_EQ(gainOf(camera, "All"), row.gain);
        camera->acquisitionController()->stopAcquisition();
    }
}

// The link drops at a port access of a job that stops the streaming camera: the features the
// stop unlocks read again and fail, as the camera has gone. The loss has its line; those reads
// write none, the return reads them again.
TEST_F(SettingsFilesTest, ALossThatCutsAJobWritesNoLinePerFeature)
{
    Camera* camera = openSelected(kColourCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    for (Features* features : camera->features()) {
        features->setPollingDisabled(true);
    }
    const QString path = folder.filePath(QStringLiteral("cut.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    Feature* enable = tree(camera, QStringLiteral("System"))->feature(QStringLiteral("customReconnectEnable"));
    ASSERT_NE(enable, nullptr);
    enable->submitValue(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return enable->data(role(FeatureRole::ValueRole)).toBool(); }, 5000));
    const int value = role(FeatureRole::ValueRole);
    // Read once from the tree while the camera is there. The row that changes the size writes this
    // width less 16, a real change that the camera has to take.
    const qint64 width = camera->data(QStringLiteral("Width"), value).toLongLong();
    // Changing the size or the pixel format stops a streaming camera as well, so both stand beside
    // the two jobs of the use case.
    enum class Job { Size, Format, Store, Load };
    struct Row {
        const char* what;
        Job job;
        uint32_t accesses;
    };
    for (const Row& row : {Row{"size, 2nd access", Job::Size, 2}, Row{"format, 8th access", Job::Format, 8},
                           Row{"store, 40th access", Job::Store, 40}, Row{"load, 20th access", Job::Load, 20}}) {
        SCOPED_TRACE(row.what);
        controller->startAcquisition();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 10000));
        settle();
        // Drops the lines written so far, so that those examined below belong to this row.
        journal();
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera,
                                                              row.accesses),
                  0);
        // Filled by run() for the store and the load. For the other two it stays empty until the
        // journal is added after the loss.
        std::list<crumbix::log::JournalEntry> lines;
        switch (row.job) {
            case Job::Size:
                ASSERT_TRUE(camera->setData(QStringLiteral("Width"), width - 16, value));
                break;
            case Job::Format:
                ASSERT_TRUE(camera->setData(QStringLiteral("PixelFormat"), QStringLiteral("BayerRG12"), value));
                break;
            case Job::Store:
                lines = run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
                break;
            case Job::Load:
                lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
                break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCameraLost(); }, 5000));
        // The reads the stop started have failed, and a line held for the loss to be heard is out.
        settle();
        // Time for a line that is held back until the loss is known. Without it the journal could
        // be read too early and the check would pass for the wrong reason.
        QTest::qWait(200);
        // Added to what run() returned, so that lines from the job and lines after it are examined
        // together.
        lines.splice(lines.end(), journal());
        std::string failedReads;
        for (const crumbix::log::JournalEntry& line : lines) {
            if (line.level == crumbix::log::Level::Warning &&
                QString::fromStdString(line.message).startsWith(QLatin1String("Couldn't update value"))) {
                failedReads += line.title + " " + line.message + "\n";
            }
        }
        // Compared as text and not as a count, so a failure prints which features wrote a line.
        EXPECT_EQ(failedReads, std::string());
        EXPECT_TRUE(hasLine(lines, QStringLiteral("Camera disconnected"), crumbix::log::Level::Warning,
                            "[" + std::string(kColourCamera) + "] Connection"));
        // The countdown is cleared before the link returns, so that it can't cut the new
        // connection. The wait for the return then makes sure that the next row starts with a
        // camera that answers.
        sim().Call<PSimCtl_DisconnectAfterAccesses>("SimCtl_DisconnectAfterAccesses", kColourCamera, 0u);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isCameraLost(); }, 5000));
        controller->stopAcquisition();
        settle();
    }
}

// Holds every access to the camera's remote port, so that a job stays inside its feature
// walk until the test lets go.
class HeldPort {
public:
    // The port is held from construction on, so the object has to be made before the job that it
    // is meant to stop.
    explicit HeldPort(const char* serial) : serial_(serial) { hold(1); }
    // Lets go as well when an assertion leaves the test early, so that no job stays blocked on the
    // port. After a release() this is a second call, which must be accepted with 0 too.
    ~HeldPort() { hold(0); }
    void release() { hold(0); }

private:
    void hold(int32_t on) const
    {
        EXPECT_EQ(
            simulation::testing::SimProducer::Get().Call<PSimCtl_HoldRemotePort>("SimCtl_HoldRemotePort", serial_, on),
            0);
    }
    // Only the pointer is kept, so the text has to outlive the object. The tests pass a constant.
    const char* serial_;
};

// The camera or the use case goes while a job is inside its feature walk: the GUI thread goes
// on at once, the job ends against the device it holds and journals its outcome, and a
// removed camera is not started again.
TEST_F(SettingsFilesTest, WhatGoesDuringAJobDoesNotWaitForIt)
{
    enum class Goes { StagedRemoval, RemovalAtOnce, UseCase };
    struct Row {
        const char* what;
        Goes goes;
        bool acquiring;
    };
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    // The use case goes last: the fixture makes one per test.
    for (const Row& row :
         {Row{"staged removal", Goes::StagedRemoval, false},
          Row{"staged removal while acquiring", Goes::StagedRemoval, true},
          Row{"removal at once", Goes::RemovalAtOnce, false}, Row{"the use case", Goes::UseCase, true}}) {
        SCOPED_TRACE(row.what);
        Camera* camera = openSelected(kMonoCamera);
        ASSERT_NE(camera, nullptr);
        const QString key = camera->key();
        if (row.acquiring) {
            camera->acquisitionController()->startAcquisition();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return camera->acquisitionController()->isAcquisitionRunning(); }, 10000));
        }
        const QString path = folder.filePath(QStringLiteral("during-%1.cset").arg(int(row.goes)));
        // Set by hand, as run() would wait for the end of a job that can't end while the port is
        // held.
        dialogs->answer = path;
        const int hiddenBefore = dialogs->hidden;
        // Made before the request, so the job can't finish before the camera or the use case is
        // taken away.
        HeldPort held(kMonoCamera);
        useCase->saveCameraSettings();
        ASSERT_TRUE(useCase->isRunning());
        // Reset after the start in the acquiring rows, so a start counted later would be one made
        // by the job.
        sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");

        switch (row.goes) {
            case Goes::StagedRemoval:
                manager->requestAsyncRemoval(key);
                break;
            case Goes::RemovalAtOnce:
                manager->removeCamera(key);
                break;
            case Goes::UseCase:
                useCase.reset();
                break;
        }
        const QString finishedLine = "Finished saving camera settings: " + path;
        // The port is still held, so a finished line at this point would mean that the job had
        // ended inside the removal.
        std::list<crumbix::log::JournalEntry> lines = journal();
        EXPECT_FALSE(hasLine(lines, finishedLine, crumbix::log::Level::Info, title))
            << "the GUI thread waited for the job";
        if (row.goes != Goes::UseCase) {
            EXPECT_FALSE(manager->hasCamera(key));
            EXPECT_TRUE(useCase->isRunning());
            // The progress dialog belongs to the job and not to the camera, so it has to stay open
            // until the job ends.
            EXPECT_EQ(dialogs->hidden, hiddenBefore) << "the progress dialog went before its job";
        }
        // The event loop turns while the job is held.
        int ticks = 0;
        // Three ticks of a 1 ms timer show that the GUI thread still handles events while the job
        // is stuck at the port.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
        if (useCase) {
            EXPECT_TRUE(useCase->isRunning());
        }

        held.release();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Each try adds the new journal lines to those already collected, so the finished
                // line is found whichever try brings it.
                lines.splice(lines.end(), journal());
                return hasLine(lines, finishedLine, crumbix::log::Level::Info, title);
            },
            20000));
        EXPECT_TRUE(QFile::exists(path));
        // Gone in the last row, and the scripted dialogs with it, so neither may be touched there.
        if (useCase) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !useCase->isRunning(); }, 5000));
            EXPECT_EQ(dialogs->hidden, hiddenBefore + 1);
        }
        if (row.goes != Goes::UseCase) {
            // The job stopped or found a camera that has since been removed. Its usual restart at
            // the end must not happen, so the count from before the removal stays at 0.
            EXPECT_EQ(sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "DSStartAcquisition"), 0u)
                << "a removed camera was started again";
        } else {
            // Only in the row where the use case went is the camera pointer still valid. There the
            // job has to restart the acquisition although nobody is left to hear of its end.
            EXPECT_TRUE(QTest::qWaitFor([&] { return camera->acquisitionController()->isAcquisitionRunning(); }, 10000))
                << "the camera that stayed was not started again";
        }
        // The device the job held is let go: the camera opens again.
        manager->removeAllCameras();
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->camera(key) == nullptr; }, 10000));
        // Tasks that still hold the device have to end first, or the opening below could fail for
        // a reason this test is not about.
        QThreadPool::globalInstance()->waitForDone(10000);
        ASSERT_NE(open(kMonoCamera), nullptr) << "the device stayed open after its job";
        manager->removeCamera(key);
    }
}

// Keeps every thread of the global pool busy until released (bounded), so that tasks started
// meanwhile stay queued.
class BusyPool {
public:
    BusyPool()
    {
        // One task for each thread the pool may have. Each reports that it runs and then waits at
        // the gate, for at most 20 seconds, so that a failed test does not block the pool for
        // good.
        for (int i = 0; i < threads_; ++i) {
            QThreadPool::globalInstance()->start(QRunnable::create([this] {
                started_.release();
                gate_.tryAcquire(1, 20000);
            }));
        }
    }
    ~BusyPool() { release(); }
    // True once all the tasks are running, from when nothing else can start. It takes the tokens
    // it waits for, so it works once per object: a second call would wait its 10 seconds and
    // return false.
    bool allBusy() { return started_.tryAcquire(threads_, 10000); }
    // Opens the gate once however often it is called, so the destructor may follow an explicit
    // release. With 8 threads the first call releases 8 - 0 = 8 and the next 8 - 8 = 0.
    void release() { gate_.release(threads_ - std::exchange(released_, threads_)); }

private:
    // Kept from construction, so that the tasks started, the tokens awaited and the tokens
    // released agree even if the limit of the pool changes later.
    const int threads_ = QThreadPool::globalInstance()->maxThreadCount();
    int released_ = 0;
    QSemaphore started_;
    QSemaphore gate_;
};

// After a load every feature cache refreshes. The camera removed at once then, as at quit,
// leaves the refreshes that have not started unrun: none runs on the GUI thread inside the
// removal, reading the device for a result nobody takes.
TEST_F(SettingsFilesTest, RemovalAtOnceAfterALoadDropsTheRefreshesThatHaveNotStarted)
{
    const QString path = folder.filePath(QStringLiteral("colour.cset"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Camera* camera = openSelected(kColourCamera);
        ASSERT_NE(camera, nullptr);
        const QString key = camera->key();
        // The file is made in the first round only; the later rounds load the same one.
        if (round == 0) {
            run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        }
        const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
        ASSERT_TRUE(hasLine(lines, "Finished loading camera settings: " + path, crumbix::log::Level::Info,
                            "[" + std::string(kColourCamera) + "]"));
        // Only the refreshes read the device from here on.
        for (Features* features : camera->features()) {
            features->setPollingDisabled(true);
        }
        // Taken only after the load has ended, as the job itself could get no thread from a busy
        // pool.
        BusyPool busy;
        ASSERT_TRUE(busy.allBusy());
        // With all the threads taken, these refreshes can only queue up. That makes sure that
        // there are some waiting when the camera is removed.
        tree(camera, QStringLiteral("Remote Device"))->updateAll();
        sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
        manager->removeCamera(key);
        // The pool is still blocked, so any read of the port counted here was made on the thread
        // that removed the camera.
        EXPECT_EQ(sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "GCReadPort"), 0u);
        EXPECT_FALSE(manager->hasCamera(key));
        // Whatever is still queued gets its threads only now that the camera is gone, and has to
        // end without it before the next round opens the device again.
        busy.release();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    }
}

// A load makes every feature cache refresh on the pool while the camera may go at any moment:
// at once, staged, or some event passes later, with the refreshes queued, running or
// delivered. Each round ends with the pool drained and the camera open again.
TEST_F(SettingsFilesTest, RemovalWhileTheRefreshesOfALoadRun)
{
    const QString path = folder.filePath(QStringLiteral("colour-rounds.cset"));
    Camera* first = openSelected(kColourCamera);
    ASSERT_NE(first, nullptr);
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    manager->removeCamera(first->key());
    // The first open's refreshes hold the device until they end, as in every round below.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // The three conditions below repeat after six rounds, so 24 rounds go through each of the six
    // mixtures four times. Round 5, for example, streams, makes five event passes and is removed
    // in stages; round 6 does none of these.
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Camera* camera = openSelected(kColourCamera);
        ASSERT_NE(camera, nullptr);
        const QString key = camera->key();
        // Half the rounds with the camera streaming, whose load restarts it.
        if (round % 2 == 1) {
            camera->acquisitionController()->startAcquisition();
        }
        run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
        // Asks for a refresh of the whole tree on top of those the load brings, so that there is
        // work in the pool when the camera goes.
        tree(camera, QStringLiteral("Remote Device"))->updateAll();
        // 0 to 5 event passes let the refreshes start, finish or deliver before the removal.
        for (int pass = 0; pass < round % 6; ++pass) {
            QCoreApplication::processEvents();
        }
        if (round % 3 == 2) {
            manager->requestAsyncRemoval(key);
        } else {
            manager->removeCamera(key);
        }
        // A staged removal ends some time after the request, so both kinds are waited for in the
        // same way before the pool is drained.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->camera(key) == nullptr; }, 10000));
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    }
    // A task or job that kept the device would make this last opening fail.
    EXPECT_NE(openSelected(kColourCamera), nullptr) << "the device stayed open after the rounds";
}

// A pixel format the camera took while stopped, from a settings file or beside the program (a
// user set, say), with the tree's refresh held behind a busy pool: a Start right after streams
// it through the pipeline, and the late refresh is no change refused as made while running.
TEST_F(SettingsFilesTest, AStartRightAfterAFormatChangeWhileStoppedTakesTheCamerasFormat)
{
    enum class Change { Load, BesideTheProgram };
    const QString path = folder.filePath(QStringLiteral("bayer8.cset"));
    const std::string title = "[" + std::string(kColourCamera) + "]";
    for (const Change change : {Change::Load, Change::BesideTheProgram}) {
        SCOPED_TRACE(change == Change::Load ? "load" : "beside the program");
        Camera* camera = openSelected(kColourCamera);
        ASSERT_NE(camera, nullptr);
        AcquisitionController* controller = camera->acquisitionController();
        // Until the trees' refreshes of the format set here have all come back.
        const auto quiet = [&](const QString& format) {
            // The format is set through the controller and comes back through the trees, so the
            // test waits until tree and controller agree and no thread of the pool is at work.
            // Each try drains the pool and delivers what it brought.
            return QTest::qWaitFor(
                [&] {
                    settle();
                    QCoreApplication::processEvents();
                    return QThreadPool::globalInstance()->activeThreadCount() == 0 &&
                           camera->data(QStringLiteral("PixelFormat"), role(FeatureRole::ValueRole)) == format &&
                           controller->inputPixelFormat() == format;
                },
                10000);
        };
        controller->setInputPixelFormat(QStringLiteral("BayerRG8"));
        ASSERT_TRUE(quiet(QStringLiteral("BayerRG8")));
        run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
        // The camera is left on BayerRG12 while the file holds BayerRG8, so the load below really
        // changes the format.
        controller->setInputPixelFormat(QStringLiteral("BayerRG12"));
        ASSERT_TRUE(quiet(QStringLiteral("BayerRG12")));
        journal();
        // A pointer, as the pool must be blocked at different moments: before a change made beside
        // the program, but only after the job of a load, which needs a thread itself.
        std::unique_ptr<BusyPool> busy;
        if (change == Change::Load) {
            dialogs->answer = path;
            // run() is not used, as it would turn the event loop and let the refreshes reach the
            // pool before that is blocked.
            QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
            useCase->loadCameraSettings();
            // The job ends before the GUI thread hands any refresh it brought to the pool.
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
            busy = std::make_unique<BusyPool>();
            ASSERT_TRUE(busy->allBusy());
            // Now the events of the job are delivered. The refreshes they start find no free
            // thread, so the tree still has the old format when the acquisition starts.
            ASSERT_TRUE(finished.wait(20000));
        } else {
            busy = std::make_unique<BusyPool>();
            ASSERT_TRUE(busy->allBusy());
            node<kestrel::core::nodes::EnumerationNode>(camera, "PixelFormat")
                ->SetCurrentEntry(std::string("BayerRG8"));
        }
        controller->startAcquisition();
        // The start has to succeed with all the threads of the pool taken. They are held for up to
        // 20 seconds, longer than the 10 allowed here, so the late refresh does not slip in before
        // the check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 10000));
        EXPECT_EQ(controller->inputPixelFormat().toStdString(), "BayerRG8") << "the start kept the old format";
        busy->release();
        settle();
        // The refresh now brings a format that differs from what the tree had, while the camera is
        // running. It must be taken as news from the camera and not as an edit by the user, which
        // would be refused with this line.
        EXPECT_FALSE(hasLine(journal(), QStringLiteral("Can't change PixelFormat while Acquisition is running."),
                             crumbix::log::Level::Error, title));
        EXPECT_EQ(controller->inputPixelFormat().toStdString(), "BayerRG8");
        controller->stopAcquisition();
        manager->removeCamera(camera->key());
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0; }, 10000));
    }
}

// A job's report quotes the camera's and the SDK's words: the toolkit's boxes show them as written.
TEST(SettingsFileBoxes, ShowTheirTextsAsWritten)
{
    // Qt's message boxes recognise markup by themselves unless told to show plain text, and this
    // tag would then become an image and vanish from the text.
    const QString text = QStringLiteral("<img src=\"/nonexistent/report.png\"> could not be set");
    // The real dialogs and not the scripted ones, as the test is about what the boxes show.
    SettingsFileDialogs dialogs;
    struct Row {
        const char* what;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"error", [&] { dialogs.showError(nullptr, QStringLiteral("Load"), text); }},
        {"note", [&] { dialogs.showNote(nullptr, QStringLiteral("Load"), text); }},
    };
    for (const Row& row : rows) {
        // The box is modal and blocks whoever opens it, so the opening is handed over as a
        // function and the helper reads the box while it is up.
        const testsupport::ShownText shown = testsupport::shownInModalBox(row.open);
        EXPECT_EQ(shown.text.toStdString(), text.toStdString()) << row.what;
        EXPECT_EQ(shown.images, 0) << row.what;
    }
}

}  // namespace
}  // namespace liblumeyard::test
