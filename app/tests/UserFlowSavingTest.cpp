// Images saved under automatic names while the disk is slower than the clicks, while the
// program is closed, and while the camera is lost, through the program's own windows.
#include <QCheckBox>
#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/CameraProxy.h>
#include <windows/AnnotationStorageUseCase.h>
#include <windows/SaveImageUseCase.h>
#include <windows/WindowDialogs.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QFileInfo>
#include <thread>

#include "ProgramFixture.h"
#include "testing/HeldDisk.h"
#include "testing/PipeReaders.h"

extern char** environ;

namespace endtoend {
namespace {

using testsupport::HeldDisk;

class SavingFlow : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        WindowDialogs::WaitingBox& waiting = WindowDialogs::instance().waiting;
        waiting.show = [this](QWidget*, const QString&, const QString& text, const QString& details, const QString&,
                              std::function<void(bool)> answered) {
            box_.shown = true;
            box_.text = text;
            box_.details = details;
            box_.answer = std::move(answered);
        };
        waiting.update = [this](const QString& text, const QString& details) {
            box_.text = text;
            box_.details = details;
        };
        waiting.close = [this] { box_.closed = true; };
        WindowDialogs::instance().warning = [this](QWidget*, const QString&, const QString& text) {
            warnings_ << text;
        };
    }
    void TearDown() override
    {
        WindowDialogs::reset();
        ProgramFixture::TearDown();
    }

    // Automatic names "<base>_<counter>.bmp", set in their dialog as the user sets them.
    void nameAutomatically(const QString& base)
    {
        WindowDialogs::instance().getSaveFileName = [base](QWidget*, const QString&, const QString&, const QString&,
                                                           QString* selected) {
            if (selected != nullptr) {
                *selected = QStringLiteral("bmp-Format (*.bmp)");
            }
            return base + QStringLiteral(".bmp");
        };
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(nameWithCounter(dialog));
        ASSERT_EQ(preview(dialog), base + QStringLiteral("_0.bmp"));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    }
    // Automatic names off again, as later programs of this process expect them.
    void namesOff()
    {
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        auto* enable = dialog->findChild<QCheckBox*>();
        if (enable->isChecked()) {
            QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(4, enable->height() / 2));
        }
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    }

    // Each image under this name, as the user picks it in the save dialog.
    static void nameEachImage(const QString& path)
    {
        WindowDialogs::instance().getSaveFileName = [path](QWidget*, const QString&, const QString&, const QString&,
                                                           QString* selected) {
            if (selected != nullptr) {
                *selected = QStringLiteral("bmp-Format (*.bmp)");
            }
            return path;
        };
    }
    // Images of the mono camera saved under automatic names "<base>_<counter>.bmp" onto the
    // held disk, the first of them come to it.
    void queueBehind(HeldDisk& disk, const QString& base, int saves)
    {
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        ASSERT_NO_FATAL_FAILURE(nameAutomatically(base));
        SaveImageUseCase* saver = imageSaver();
        ASSERT_NE(saver, nullptr);
        saver->setFileWriter(disk.over(saver->fileWriter()));
        for (int click = 0; click < saves; ++click) {
            ASSERT_NO_FATAL_FAILURE(saveNewFrame(window()));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, kWaitMs));
    }

    SaveImageUseCase* imageSaver()
    {
        for (auto* saver : window().findChildren<SaveImageUseCase*>()) {
            if (saver->mode() == 0) {
                return saver;
            }
        }
        ADD_FAILURE() << "no image saver";
        return nullptr;
    }
    void save() { action("actionSaveImage")->trigger(); }
    // Saves once the streaming camera has sent a frame the last save did not take: under
    // automatic names each frame is saved once.
    void saveNewFrame(MainWindow& program)
    {
        liblumeyard::AcquisitionController* controller = program.cameraProxy()->acquisitionController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->lastImage().cacheKey() != lastFrame_; }, kWaitMs));
        lastFrame_ = controller->lastImage().cacheKey();
        save();
    }
    qint64 lastFrame_ = 0;
    QString statusText() { return window().statusBar()->currentMessage(); }

    static QString named(const QTemporaryDir& folder, int counter)
    {
        return folder.filePath(QStringLiteral("shot_%1.bmp").arg(counter));
    }
    static QStringList namesFrom(const QTemporaryDir& folder, int first, int count)
    {
        QStringList names;
        for (int counter = first; counter < first + count; ++counter) {
            names << named(folder, counter);
        }
        return names;
    }

    // The box that says, while the program closes, which images are still being written.
    struct Box {
        bool shown = false;
        bool closed = false;
        QString text;
        QString details;
        std::function<void(bool gaveUp)> answer;
    } box_;
    QStringList warnings_;
};

// The disk takes the images slower than the user clicks, and the user closes the program: the
// window stays and says how many are left until they are all written, then closes. A click the
// queue has no room for is refused in the status bar.
TEST_F(SavingFlow, QuittingWaitsForTheImagesStillBeingWrittenAndSaysHowMany)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    HeldDisk disk;
    constexpr int kQueued = 6;
    const int code = runProgram([&](MainWindow& program) {
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        ASSERT_NO_FATAL_FAILURE(nameAutomatically(folder.filePath(QStringLiteral("shot"))));
        SaveImageUseCase* saver = imageSaver();
        ASSERT_NE(saver, nullptr);
        saver->setFileWriter(disk.over(saver->fileWriter()));
        saver->setQueueLimit(kQueued * program.cameraProxy()->acquisitionController()->lastImage().sizeInBytes());
        for (int click = 0; click <= kQueued; ++click) {
            ASSERT_NO_FATAL_FAILURE(saveNewFrame(program));
        }
        EXPECT_EQ(statusText(), QStringLiteral("Image not saved: images are still being written."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(namesOff());

        program.close();
        EXPECT_TRUE(program.isVisible());
        ASSERT_TRUE(box_.shown);
        EXPECT_TRUE(box_.text.startsWith(QStringLiteral("6 images are still being written")))
            << box_.text.toStdString();
        EXPECT_EQ(box_.details, namesFrom(folder, 0, kQueued).join(QLatin1Char('\n')));
        disk.let(2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box_.text.startsWith(QStringLiteral("4 images")); }, kWaitMs))
            << box_.text.toStdString();
        EXPECT_TRUE(program.isVisible());
        disk.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !program.isVisible(); }, kWaitMs));
        EXPECT_TRUE(box_.closed);
    });
    EXPECT_EQ(code, 0);
    for (const QString& name : namesFrom(folder, 0, kQueued)) {
        EXPECT_FALSE(QImage(name).isNull()) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(named(folder, kQueued)));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// Annotations saved behind a slow disk hold the close in the same box as images, and are written.
TEST_F(SavingFlow, QuittingWaitsForTheAnnotationsStillBeingWrittenInTheSameBox)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    HeldDisk disk;
    const QString marks = folder.filePath(QStringLiteral("marks.lyov"));
    const int code = runProgram([&](MainWindow& program) {
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        AnnotationStorageUseCase* storage = program.annotationStorage();
        storage->setFileWriter(disk.over(storage->fileWriter()));
        WindowDialogs::instance().getSaveFileName = [marks](QWidget*, const QString&, const QString&, const QString&,
                                                            QString*) { return marks; };
        action("actionSaveAnnotations")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, kWaitMs));
        program.close();
        EXPECT_TRUE(program.isVisible());
        ASSERT_TRUE(box_.shown);
        EXPECT_TRUE(box_.text.startsWith(QStringLiteral("1 image is still being written"))) << box_.text.toStdString();
        EXPECT_EQ(box_.details, marks);
        disk.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !program.isVisible(); }, kWaitMs));
        EXPECT_TRUE(box_.closed);
    });
    EXPECT_EQ(code, 0);
    QImage overlay;
    QString error;
    EXPECT_TRUE(AnnotationStorageUseCase::readOverlayFile(marks, &overlay, &error)) << error.toStdString();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The close asked for while the box about an image not saved is open waits for that box, and
// its own box counts no image as still being written.
TEST_F(SavingFlow, QuittingWhileAFailureIsShownCountsOnlyTheImagesStillToBeWritten)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    QString heldBy;
    const int code = runProgram([&](MainWindow& program) {
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        SaveImageUseCase* saver = imageSaver();
        ASSERT_NE(saver, nullptr);
        saver->setFileWriter([](const QString&, const QByteArray&, bool) { return QStringLiteral("the disk is gone"); });
        nameEachImage(folder.filePath(QStringLiteral("shot.bmp")));
        WindowDialogs::instance().warning = [&](QWidget*, const QString&, const QString& text) {
            warnings_ << text;
            program.close();
            heldBy = box_.text;
        };
        save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings_.isEmpty(); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !program.isVisible(); }, kWaitMs));
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_.first().contains(QStringLiteral("the disk is gone"))) << warnings_.first().toStdString();
    EXPECT_TRUE(box_.shown);
    EXPECT_FALSE(heldBy.contains(QStringLiteral("0 images"))) << heldBy.toStdString();
    EXPECT_TRUE(heldBy.contains(QStringLiteral("message about those not saved"))) << heldBy.toStdString();
}

// The user gives up waiting: the program ends at once but for the image being written, and the
// next session takes the names of the images left.
TEST_F(SavingFlow, GivingUpTheImagesLeftNamesThemAndTheirNamesAreTakenNextTime)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    HeldDisk disk;
    constexpr int kSaves = 5;
    QElapsedTimer sinceGivenUp;
    int code = runProgram([&](MainWindow& program) {
        ASSERT_NO_FATAL_FAILURE(queueBehind(disk, folder.filePath(QStringLiteral("shot")), kSaves));
        program.close();
        ASSERT_TRUE(box_.shown && box_.answer);
        EXPECT_EQ(box_.details, namesFrom(folder, 0, kSaves).join(QLatin1Char('\n')));
        sinceGivenUp.start();
        box_.answer(true);
        EXPECT_FALSE(program.isVisible());
        // The image on its way to the disk when the user gave up gets there.
        disk.open();
    });
    EXPECT_EQ(code, 0);
    EXPECT_LT(sinceGivenUp.elapsed(), kQuitBoundMs);
    EXPECT_FALSE(QImage(named(folder, 0)).isNull());
    for (const QString& name : namesFrom(folder, 1, kSaves - 1)) {
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    }

    code = runProgram([&](MainWindow&) {
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        save();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 1)); }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(namesOff());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// Saving while the camera is lost says so in the status bar; its last frame is saved once
// under an automatic name, not again as a new image, and the names go on with the camera's
// next frame once it is back.
TEST_F(SavingFlow, ALostCameraSaysSoAndItsLastFrameIsNotSavedAgainAsANewImage)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    const int code = runProgram([&](MainWindow& program) {
        const QString key = keyOf(kMonoCamera);
        ASSERT_TRUE(open(key));
        ASSERT_NO_FATAL_FAILURE(checkProperty("customReconnectEnable"));
        ASSERT_NO_FATAL_FAILURE(openJournal({QStringLiteral("warning"), QStringLiteral("error")}));
        acquisitionButton()->click();
        CameraSubWindow* sub = program.cameraWindowArea()->findCameraSubWindow(key);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sub->isImageEmpty(); }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(nameAutomatically(folder.filePath(QStringLiteral("shot"))));
        save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 0)); }, kWaitMs));
        ASSERT_TRUE(framesRise(sub));

        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
        liblumeyard::AcquisitionController* controller = program.cameraProxy()->acquisitionController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCameraLost(); }, kWaitMs));
        // The frames on their way when the link went reach the window first.
        ASSERT_TRUE(framesSettle(sub));
        save();
        EXPECT_EQ(statusText(), QStringLiteral("The camera is lost: the image saved is the last one it sent."));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 1)); }, kWaitMs));
        for (int click = 0; click < 3; ++click) {
            save();
        }
        EXPECT_EQ(statusText(),
                  QStringLiteral("Image not saved: the camera is lost, and its last image is saved already."));
        imageSaver()->waitForBatch();
        EXPECT_FALSE(QFile::exists(named(folder, 2)));

        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kMonoCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isCameraLost(); }, kWaitMs));
        ASSERT_TRUE(framesRise(sub));
        // The count rises with the frames that arrive; the window shows them at its own pace.
        lastFrame_ = controller->lastImage().cacheKey();
        ASSERT_NO_FATAL_FAILURE(saveNewFrame(program));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 2)); }, kWaitMs));
        EXPECT_FALSE(QFile::exists(named(folder, 3)));
        ASSERT_NO_FATAL_FAILURE(namesOff());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// With reconnection off, as the program starts, it does not hear of the loss: the camera's
// frozen frame is saved once, as the last one it sent, and a further save says it is not.
TEST_F(SavingFlow, WithoutReconnectionALostCamerasFrozenFrameIsSavedOnceAndTheNextSaveSaysSo)
{
    const OwnSettings settings;
    QTemporaryDir folder;
    const int code = runProgram([&](MainWindow& program) {
        CameraSubWindow* sub = openAndStart(keyOf(kMonoCamera));
        ASSERT_NE(sub, nullptr);
        ASSERT_NO_FATAL_FAILURE(nameAutomatically(folder.filePath(QStringLiteral("shot"))));
        ASSERT_NO_FATAL_FAILURE(saveNewFrame(program));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 0)); }, kWaitMs));
        ASSERT_TRUE(framesRise(sub));

        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kMonoCamera), 0);
        ASSERT_TRUE(framesSettle(sub));
        liblumeyard::AcquisitionController* controller = program.cameraProxy()->acquisitionController();
        // The last frames that came reach the window at its own pace.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const qint64 shown = controller->lastImage().cacheKey();
                QTest::qWait(200);
                return controller->lastImage().cacheKey() == shown;
            },
            kWaitMs));
        EXPECT_FALSE(controller->isCameraLost()) << "reconnection is off";
        EXPECT_TRUE(controller->isAcquisitionRunning());
        save();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named(folder, 1)); }, kWaitMs));
        for (int click = 0; click < 3; ++click) {
            save();
        }
        EXPECT_EQ(statusText().toStdString(),
                  "Image not saved: the camera has sent no new image since the last one saved.");
        imageSaver()->waitForBatch();
        EXPECT_FALSE(QFile::exists(named(folder, 2)));
        ASSERT_NO_FATAL_FAILURE(namesOff());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// An image saved into a pipe whose reader takes 4 KiB and leaves, or never reads: the save fails
// with its reason in a box, and the program goes on and quits as it should.
TEST_F(SavingFlow, AnImageSavedIntoAPipeWhoseReaderLeavesOrStopsReadingFailsWithItsReason)
{
    for (const testsupport::PipeCase& row : testsupport::kPipeCases) {
        SCOPED_TRACE(row.what);
        const OwnSettings settings;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("pipe.bmp"));
        const testsupport::PipeReader reader(QFile::encodeName(path).toStdString(), row.kind);
        ASSERT_TRUE(reader.made());
        warnings_.clear();
        const int code = runProgram([&](MainWindow&) {
            ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
            nameEachImage(path);
            save();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !warnings_.isEmpty(); }, kWaitMs));
        });
        EXPECT_EQ(code, 0);
        ASSERT_EQ(warnings_.size(), 1) << warnings_.join('\n').toStdString();
        EXPECT_TRUE(warnings_.first().contains(QLatin1String(row.failure))) << warnings_.first().toStdString();
        EXPECT_FALSE(reader.letGo()) << "the save waited for good";
    }
}

// Whether `child` ended within `bound` with code 0; one still running then is killed.
bool endsWell(pid_t child, std::chrono::seconds bound, std::string* how)
{
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + bound;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        *how = "still running";
        return false;
    }
    *how = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                               : "ended with code " + std::to_string(WEXITSTATUS(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The way a desktop ends a session, sent to the program while images wait behind a slow disk:
// it closes as the user closes it, after them, and writes its settings. The program runs in a
// process of its own, this test again, told by its environment where to save.
TEST_F(SavingFlow, ATerminationSignalClosesTheProgramAfterTheImagesStillBeingWritten)
{
    constexpr int kSaves = 4;
    const QByteArray childFolder = qgetenv("LUMEYARD_TERMINATED_IN");
    if (!childFolder.isEmpty()) {
        const QString folder = QString::fromLocal8Bit(childFolder);
        HeldDisk disk;
        const int code = runProgram([&](MainWindow& program) {
            ASSERT_NO_FATAL_FAILURE(queueBehind(disk, folder + QStringLiteral("/shot"), kSaves));
            ASSERT_TRUE(QFile(folder + QStringLiteral("/ready")).open(QIODevice::WriteOnly));
            ASSERT_TRUE(QTest::qWaitFor([&] { return box_.shown; }, kWaitMs)) << "the signal closed nothing";
            EXPECT_TRUE(box_.text.startsWith(QStringLiteral("4 images"))) << box_.text.toStdString();
            EXPECT_TRUE(program.isVisible());
            disk.open();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !program.isVisible(); }, kWaitMs));
        });
        EXPECT_EQ(code, 0);
        return;
    }
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("config"));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>(filter.c_str()), nullptr};
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    setenv("LUMEYARD_TERMINATED_IN", folder.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.constData(), nullptr, nullptr, argv, environ);
    unsetenv("LUMEYARD_TERMINATED_IN");
    configBefore.isNull() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", configBefore.constData(), 1);
    ASSERT_EQ(spawned, 0);
    const QString ready = folder.filePath(QStringLiteral("ready"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ready); }, 6 * kWaitMs)) << "the images were never queued";
    kill(child, SIGTERM);
    std::string how;
    EXPECT_TRUE(endsWell(child, std::chrono::seconds(60), &how)) << how;
    for (int counter = 0; counter < kSaves; ++counter) {
        const QString name = folder.filePath(QStringLiteral("shot_%1.bmp").arg(counter));
        EXPECT_FALSE(QImage(name).isNull()) << name.toStdString();
    }
    const QByteArray written = contentOf(config + QStringLiteral("/Quovera/lumeyard.ini"));
    for (const char* group : {"[mainwindow]", "[Logger]"}) {
        EXPECT_TRUE(written.contains(group)) << group << "\n" << written.toStdString();
    }
}

}  // namespace
}  // namespace endtoend
