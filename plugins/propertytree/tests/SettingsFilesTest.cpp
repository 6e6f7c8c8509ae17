// Camera settings files on a simulated camera: availability, saving and loading, and what a
// job does to a running acquisition.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include "CameraFixture.h"
#include "LoadStoreCameraSettingsUseCase.h"

namespace liblumeyard::test {
namespace {

// Answers the file dialogs with prepared paths and remembers what they were asked.
class ScriptedDialogs : public SettingsFileDialogs {
public:
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         const QString& defaultSuffix) override
    {
        asked << caption + "|" + filter + "|" + defaultSuffix;
        return answer;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         const QString& defaultSuffix) override
    {
        asked << caption + "|" + filter + "|" + defaultSuffix;
        return answer;
    }
    void showProgress(QDialog*) override { ++shown; }
    void hideProgress(QDialog*) override { ++hidden; }

    QString answer;
    QStringList asked;
    int shown = 0;
    int hidden = 0;
};

class SettingsFilesTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        useCase = std::make_unique<LoadStoreCameraSettingsUseCase>(&parent);
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        useCase->setDialogs(std::move(scripted));
        useCase->setCameraManager(manager);
        // The construction-time task ends first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !useCase->isRunning(); }, 5000));
    }
    void TearDown() override
    {
        useCase.reset();
        CameraTest::TearDown();
    }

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
        dialogs->answer = path;
        QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
        (useCase.get()->*request)();
        EXPECT_TRUE(finished.wait(20000));
        return journal();
    }

    static bool hasLine(const std::list<crumbix::log::JournalEntry>& lines, const QString& start,
                        crumbix::log::Level level, const std::string& title)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& line) {
            return QString::fromStdString(line.message).startsWith(start) && line.level == level && line.title == title;
        });
    }

    QWidget parent;
    QTemporaryDir folder;
    std::unique_ptr<LoadStoreCameraSettingsUseCase> useCase;
    ScriptedDialogs* dialogs = nullptr;
};

TEST_F(SettingsFilesTest, AvailabilityByFirmwareTransportAndStreamableNodes)
{
    struct Row {
        const char* firmware;
        const char* systemType;
        uint32_t variants;
        bool available;
        std::string reason;
    };
    const std::string firmware =
        "Only available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to use this feature.";
    const std::string unsupported = "This feature is not supported by the selected camera.";
    // The vendor of the device module decides, so the camera says "QVR" there too.
    const char* const serial = "QVR24059999";
    SimDeviceConfig config{};
    config.serialNumber = serial;
    config.vendorName = "QVR Quovera";
    ASSERT_EQ(sim().Call<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimU3V0", &config, nullptr, uint64_t(0)), 0);
    manager->deviceManager().update(500);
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
        std::string reason = "stale";
        EXPECT_EQ(useCase->checkAvailability(camera->key(), reason), row.available);
        EXPECT_EQ(reason, row.reason);
        manager->removeCamera(camera->key());
    }
    std::string reason = "stale";
    EXPECT_FALSE(useCase->checkAvailability(QStringLiteral("no such camera"), reason));
    EXPECT_EQ(reason, "");
}

TEST_F(SettingsFilesTest, SavesWithTheSuffixOnceAndLoadsExactlyTheChosenFile)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    const QString bare = folder.filePath(QStringLiteral("bare"));
    auto lines = run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, bare);
    EXPECT_TRUE(QFile::exists(bare + ".cset"));
    EXPECT_TRUE(hasLine(lines, "Finished saving camera settings: " + bare + ".cset", crumbix::log::Level::Info, title));
    EXPECT_EQ(dialogs->asked.value(0), QStringLiteral("Save current camera settings|Camera Settings (*.cset)|cset"));
    EXPECT_EQ(dialogs->shown, 1);
    EXPECT_EQ(dialogs->hidden, 1);

    const QString upper = folder.filePath(QStringLiteral("upper.CSET"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, upper);
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_FALSE(QFile::exists(upper + ".cset")) << "a suffix in upper case was not seen";

    // A file without the suffix is loaded as chosen, not as another file beside it.
    const QString plain = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QFile::copy(upper, plain));
    lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, plain);
    EXPECT_TRUE(hasLine(lines, "Finished loading camera settings: " + plain, crumbix::log::Level::Info, title));
    EXPECT_EQ(dialogs->asked.value(2), QStringLiteral("Load camera settings|Camera Settings (*.cset)|cset"));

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
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# written by hand\nWidth\t640\nthis line has no value\nHeight\t480\n");
    file.close();
    const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const crumbix::log::JournalEntry& line) {
        return line.level == crumbix::log::Level::Error &&
               line.message.rfind("Error while loading camera settings: ", 0) == 0 &&
               line.message.find("line 3") != std::string::npos;
    }));
    EXPECT_TRUE(waitForValue(camera, QStringLiteral("Width"), qint64(640)));
    EXPECT_TRUE(waitForValue(camera, QStringLiteral("Height"), qint64(480)));
}

TEST_F(SettingsFilesTest, AJobStopsAndRestartsAcquisitionOnEveryPath)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    AcquisitionController* controller = camera->acquisitionController();
    const QString path = folder.filePath(QStringLiteral("running.cset"));
    run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, path);
    const std::string title = "[" + std::string(kMonoCamera) + "]";
    struct Row {
        const char* what;
        QString path;
        QString line;
        crumbix::log::Level level;
    };
    for (const Row& row :
         {Row{"good file", path, "Finished loading camera settings: " + path, crumbix::log::Level::Info},
          Row{"missing file", folder.filePath(QStringLiteral("missing.cset")),
              QStringLiteral("Error while loading camera settings: "), crumbix::log::Level::Error}}) {
        SCOPED_TRACE(row.what);
        controller->startAcquisition();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAcquisitionRunning(); }, 10000));
        sim().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
        const auto lines = run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, row.path);
        EXPECT_TRUE(hasLine(lines, row.line, row.level, title));
        EXPECT_TRUE(controller->isAcquisitionRunning()) << "the acquisition was not started again";
        EXPECT_GE(sim().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "DSStartAcquisition"), 1u);
        controller->stopAcquisition();
    }
}

TEST_F(SettingsFilesTest, ARequestDuringAJobIsRefusedWithAnErrorLine)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    dialogs->answer = folder.filePath(QStringLiteral("first.cset"));
    QSignalSpy finished(useCase.get(), &LoadStoreCameraSettingsUseCase::finished);
    useCase->saveCameraSettings();
    ASSERT_TRUE(useCase->isRunning());
    useCase->saveCameraSettings();
    const auto refused = journal();
    EXPECT_TRUE(hasLine(refused, QStringLiteral("Error while saving camera settings: Can't load/save in parallel."),
                        crumbix::log::Level::Error, "[" + std::string(kMonoCamera) + "]"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(QFile::exists(dialogs->answer));
}

TEST_F(SettingsFilesTest, RemovingTheCameraWaitsForItsJob)
{
    Camera* camera = openSelected(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    camera->acquisitionController()->startAcquisition();
    dialogs->answer = folder.filePath(QStringLiteral("removed.cset"));
    useCase->saveCameraSettings();
    ASSERT_TRUE(useCase->isRunning());
    manager->removeCamera(camera->key());
    // The job had ended before the camera went: its file is complete and its line written.
    EXPECT_TRUE(QFile::exists(dialogs->answer));
    QTest::qWait(0);
    EXPECT_TRUE(hasLine(journal(), QStringLiteral("Finished saving camera settings: "), crumbix::log::Level::Info,
                        "[" + std::string(kMonoCamera) + "]"));
}

}  // namespace
}  // namespace liblumeyard::test
