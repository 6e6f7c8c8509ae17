// Images saved under automatic names while the disk is slower than the clicks, while the
// program is closed, and while the camera is lost, through the program's own windows.
#include <QCheckBox>
#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/CameraProxy.h>
#include <windows/SaveImageUseCase.h>
#include <windows/WindowDialogs.h>

#include "ProgramFixture.h"
#include "testing/HeldDisk.h"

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
        ASSERT_NE(openAndStart(keyOf(kMonoCamera)), nullptr);
        ASSERT_NO_FATAL_FAILURE(nameAutomatically(folder.filePath(QStringLiteral("shot"))));
        SaveImageUseCase* saver = imageSaver();
        ASSERT_NE(saver, nullptr);
        saver->setFileWriter(disk.over(saver->fileWriter()));
        for (int click = 0; click < kSaves; ++click) {
            ASSERT_NO_FATAL_FAILURE(saveNewFrame(program));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, kWaitMs));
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

}  // namespace
}  // namespace endtoend
