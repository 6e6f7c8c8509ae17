// A user's file transfers between the host and the simulated cameras, through the main
// window's device file access dialog.
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <liblumeyard/CameraProxy.h>

#include "FileAccessFixture.h"

namespace endtoend {
namespace {

// Drives the file access dialog inside a running program and checks what ends up in the status
// text, the journal and a host folder. Each test writes its source file, gives runProgram a script
// that opens cameras and the dialog and moves files, and checks the exit code afterwards. Calls
// through sim() change the camera under a transfer: a failing chunk, a delay per file operation, a
// loss and a return. The delays keep a transfer running long enough to be caught midway, so file
// size, delay and awaited progress must be changed together. What the camera file holds is judged
// only by downloading it.
class TransferFlow : public FileAccessFixture {
protected:
    // The selected camera's serial number, for the producer's knobs.
    std::string selectedSerial() { return window().cameraProxy()->serialNumber().toStdString(); }

    // Every test gets a new fixture object and so an empty folder, which the checks of the exact
    // file list depend on. The folder is removed with the fixture.
    QTemporaryDir host_;
};

TEST_F(TransferFlow, AFileGoesToTheCameraComesBackIdenticalAndIsDeletedAndAFailedDownloadKeepsTheHostFile)
{
    const QString source = host_.filePath(QStringLiteral("source.bin"));
    const QString copy = host_.filePath(QStringLiteral("copy.bin"));
    // Not a whole number of chunks.
    const QByteArray content = pattern(3000);
    ASSERT_TRUE(write(source, content));
    // A failed ASSERT_ inside the script leaves only the lambda, so the checks after runProgram
    // still run.
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NE(openAndStart(keyOf(kColourCamera)), nullptr);
        ASSERT_TRUE(openDialogOn(kUserFile));
        // The closing quote after the third part is left out on purpose: callers append it
        // together with the outcome, as in "' successful." or "' failed! [Error: ...]". The
        // three-argument arg() fills all places in one pass, so a percent sign in a path is not
        // taken for a place marker.
        const auto subject = [&](const char* verb, const QString& from, const QString& to) {
            return QStringLiteral("%1 '%2' to '%3").arg(QLatin1String(verb), from, to);
        };

        EXPECT_EQ(run("From Disk", source).toStdString(),
                  (subject("Uploading", source, kUserFile) + "' successful.").toStdString());
        EXPECT_EQ(progress(), 100);
        EXPECT_EQ(run("To Disk", copy).toStdString(),
                  (subject("Downloading", kUserFile, copy) + "' successful.").toStdString());
        // With chunks of 256 bytes, 3000 bytes are 11 full chunks and a rest of 184, so a last
        // chunk that was dropped or padded would show here.
        EXPECT_EQ(transferredContentOf(copy), content);

        // The second chunk fails in the camera.
        ASSERT_EQ(sim().Call<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kColourCamera, 1u, -1), 0);
        const QString kept = host_.filePath(QStringLiteral("kept.bin"));
        ASSERT_TRUE(write(kept, "the user's own file"));
        EXPECT_EQ(
            run("To Disk", kept).toStdString(),
            (subject("Downloading", kUserFile, kept) + "' failed! [Error: Read operation failure.]").toStdString());
        // The first chunk had already been read when the second failed. A download that wrote
        // straight into the chosen file would have overwritten this text by then.
        EXPECT_EQ(transferredContentOf(kept), QByteArray("the user's own file"));

        // Deleting straight after the failed download also shows that the failure did not leave
        // the camera file or the dialog unusable.
        EXPECT_EQ(run("Delete").toStdString(),
                  (QStringLiteral("Clearing '") + kUserFile + "' successful.").toStdString());
        EXPECT_EQ(progress(), 100);
        // Gone: there is nothing left to download, and no host file is made for it.
        const QString after = host_.filePath(QStringLiteral("after.bin"));
        EXPECT_EQ(run("To Disk", after).toStdString(),
                  (subject("Downloading", kUserFile, after) + "' failed! [Error: No data to read.]").toStdString());
        EXPECT_FALSE(QFile::exists(after));
        // entryList sorts by name, so the expected names are in alphabetical order. An extra
        // entry, such as a partial download under another name, would fail the comparison; hidden
        // files are not listed.
        EXPECT_EQ(QDir(host_.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("copy.bin"), QStringLiteral("kept.bin"), QStringLiteral("source.bin")}));
        dialog()->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(TransferFlow, QuittingWithTwoStreamingCamerasAndADownloadRunningEndsWithinSecondsAndKeepsTheHostFile)
{
    const QString source = host_.filePath(QStringLiteral("source.bin"));
    const QString target = host_.filePath(QStringLiteral("target.bin"));
    ASSERT_TRUE(write(source, pattern(4096)));
    ASSERT_TRUE(write(target, "the user's own file"));
    // Declared outside the script because it is read after runProgram has returned: the measured
    // time runs from the quit to the end of the whole program, not just to the window's
    // disappearance.
    QElapsedTimer quitting;
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NO_FATAL_FAILURE(openBothStreaming());
        openJournal({QStringLiteral("warning")});
        // Two cameras are open here, so the delay has to go to the one that is selected instead of
        // a fixed serial number. The string is kept in a variable because c_str() is passed on
        // below.
        const std::string camera = selectedSerial();
        ASSERT_TRUE(openDialogOn(kUserFile));
        const QString uploaded = run("From Disk", source);
        EXPECT_TRUE(uploaded.endsWith(QLatin1String("' successful."))) << uploaded.toStdString();

        // 16 chunks of 200 ms: seconds of download, stopped at the quit.
        ASSERT_EQ(
            sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", camera.c_str(), "FileOperationExecute", 200u),
            0);
        // Picking the file and pressing the button only starts the download. run() would return
        // with the final text, too late to quit in the middle.
        pickHostFile(target);
        press("To Disk");
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress() > 0; }, kWaitMs));
        // Progress above 0 shows that data has moved, and busy shows that it has not finished.
        // Without both, the quit might meet no running download and the test would prove nothing.
        ASSERT_TRUE(fileAccess()->isBusy());
        // Started before the trigger, so that work done inside the trigger call counts as well.
        quitting.start();
        action("actionExit")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isVisible(); }, kWaitMs));
        // The window is hidden by now, so the cancellation is looked for in the journal and not in
        // the dialog's status.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return journalShows(QStringLiteral("' cancelled; the host file was left as it was.")); }, kWaitMs))
            << journal().join('\n').toStdString();
    });
    EXPECT_EQ(code, 0);
    EXPECT_LT(quitting.elapsed(), kQuitBoundMs);
    EXPECT_EQ(transferredContentOf(target), QByteArray("the user's own file"));
    EXPECT_EQ(QDir(host_.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("source.bin"), QStringLiteral("target.bin")}));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The text says what the camera acknowledged, and whether the chunk in flight may be in the file
// too; a download cut the same way names the camera and keeps the host file.
TEST_F(TransferFlow, ATransferCutByTheCamerasLossSaysWhatTheCameraFileHoldsAndNamesTheCamera)
{
    const QString source = host_.filePath(QStringLiteral("source.bin"));
    const QString back = host_.filePath(QStringLiteral("back.bin"));
    const QByteArray content = pattern(4096);
    ASSERT_TRUE(write(source, content));
    const int code = runProgram([&](MainWindow&) {
        ASSERT_TRUE(open(keyOf(kColourCamera)));
        openJournal({QStringLiteral("warning")});
        ASSERT_TRUE(openDialogOn(kUserFile));
        // 16 chunks of 50 ms; the camera goes after the fourth.
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      50u),
                  0);
        pickHostFile(source);
        press("From Disk");
        // 25 % of 4096 bytes is 1024, four chunks of 256. The 12 chunks left take about 600 ms,
        // the time in which the disconnect has to arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress() >= 25; }, kWaitMs));
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fileAccess()->isBusy(); }, kWaitMs));
        const QString failed = status();
        // The text is fixed up to the bracket. The count after it depends on when the loss hits,
        // so it is taken apart separately.
        const QString prefix = QStringLiteral("Uploading '") + source + "' to '" + kUserFile +
                               "' failed! [Error: The camera " + kColourCamera +
                               " was lost.] The camera file is incomplete (";
        ASSERT_TRUE(failed.startsWith(prefix)) << failed.toStdString();
        const QString counts = failed.mid(prefix.size());
        const QLatin1String acknowledged(" of 4096 bytes written).");
        const QLatin1String unsure(
            " of 4096 bytes written; whether it also holds the 256 bytes after them is unknown).");
        // Both endings are right: the loss may fall between two chunks or while one is under way.
        ASSERT_TRUE(counts.endsWith(acknowledged) || counts.endsWith(unsure)) << failed.toStdString();
        const bool inFlight = counts.endsWith(unsure);
        // Takes the text before the first space: "1280 of 4096 bytes written)." gives 1280. Text
        // that is no number gives 0, which the lower bound below rejects.
        const int written = counts.section(QLatin1Char(' '), 0, 0).toInt();
        // At least the four chunks already shown as progress must be counted, and fewer than all
        // 16, or the upload would have been complete.
        EXPECT_GE(written, 1024);
        EXPECT_LT(written, 4096);
        EXPECT_TRUE(QTest::qWaitFor([&] { return journalShows(QStringLiteral("The camera file is incomplete")); },
                                    kWaitMs))
            << journal().join('\n').toStdString();

        // Back again: the camera file holds what the text said, with the chunk in flight only
        // where it said that one's fate is unknown.
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      0u),
                  0);
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog()->isEnabled(); }, kWaitMs));
        // The camera comes back with a file of its own selected, which the box follows when
        // the return is read: the user picks the file again once it has.
        auto* files = dialog()->findChild<QComboBox*>();
        (void)QTest::qWaitFor([&] { return files->currentText() != kUserFile; }, kSettleMs);
        // If the box still shows kUserFile after the wait, both loops below are skipped.
        files->setFocus();
        // Searches up to the first entry, then the next loop searches down to the last, so the
        // file is found wherever the selection stood. Each loop stops at its end of the list, and
        // a missing entry is reported by the assertion after them.
        while (files->currentText() != kUserFile && files->currentIndex() > 0) {
            QTest::keyClick(files, Qt::Key_Up);
        }
        while (files->currentText() != kUserFile && files->currentIndex() + 1 < files->count()) {
            QTest::keyClick(files, Qt::Key_Down);
        }
        ASSERT_EQ(files->currentText(), kUserFile);
        const QString downloaded = run("To Disk", back);
        EXPECT_TRUE(downloaded.endsWith(QLatin1String("' successful."))) << downloaded.toStdString();
        const QByteArray held = transferredContentOf(back);
        // With 1280 bytes reported, the camera file must hold exactly 1280, or 1280 or 1536 if the
        // text called the next chunk's fate unknown.
        EXPECT_TRUE(held.size() == written || (inFlight && held.size() == written + 256))
            << held.size() << " for " << written << (inFlight ? " and one chunk unknown" : "");
        // The bytes held must be the beginning of the source, so a gap or a chunk in the wrong
        // place fails even when the size fits.
        EXPECT_EQ(held, content.left(held.size()));

        // A download the loss cuts keeps the user's file.
        const QString kept = host_.filePath(QStringLiteral("kept.bin"));
        ASSERT_TRUE(write(kept, "the user's own file"));
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      50u),
                  0);
        pickHostFile(kept);
        press("To Disk");
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress() >= 25; }, kWaitMs));
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fileAccess()->isBusy(); }, kWaitMs));
        // Unlike the cut upload, this text carries no byte count, so it can be compared whole.
        EXPECT_EQ(status().toStdString(),
                  (QStringLiteral("Downloading '") + kUserFile + "' to '" + kept + "' failed! [Error: The camera " +
                   kColourCamera + " was lost.] The host file was left as it was.")
                      .toStdString());
        EXPECT_EQ(transferredContentOf(kept), QByteArray("the user's own file"));
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      0u),
                  0);
        dialog()->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The camera's window closed after a file operation, and closed during one: either way the
// camera opens again once the operation is over.
TEST_F(TransferFlow, ACameraClosedAfterOrDuringAFileOperationOpensAgain)
{
    const QString source = host_.filePath(QStringLiteral("source.bin"));
    ASSERT_TRUE(write(source, pattern(4096)));
    const int code = runProgram([&](MainWindow& program) {
        const QString key = keyOf(kColourCamera);
        // A failed ASSERT_ in here returns only from this lambda, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the script too.
        const auto closeCamera = [&] {
            CameraSubWindow* sub = program.cameraWindowArea()->findCameraSubWindow(key);
            ASSERT_NE(sub, nullptr);
            sub->close();
            // Closing the window does not have to release the camera at once. Opening it again
            // before the manager has let go would not test a fresh opening.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !program.cameraManager()->hasCamera(key); }, kWaitMs));
        };
        ASSERT_TRUE(open(key));
        ASSERT_TRUE(openDialogOn(kUserFile));
        ASSERT_TRUE(run("From Disk", source).endsWith(QLatin1String("' successful.")));
        ASSERT_TRUE(run("To Disk", host_.filePath(QStringLiteral("copy.bin"))).endsWith(QLatin1String("' successful.")));
        dialog()->close();
        ASSERT_NO_FATAL_FAILURE(closeCamera());
        EXPECT_TRUE(open(key)) << "the camera stays held after its download";
        EXPECT_TRUE(QTest::qWaitFor([&] { return moduleRow(key).data(kIsOpenRole).toBool(); }, kWaitMs));

        ASSERT_TRUE(openDialogOn(kUserFile));
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      30u),
                  0);
        pickHostFile(source);
        press("From Disk");
        // 16 chunks of 30 ms take about half a second, so the close below falls into the running
        // upload.
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress() > 0; }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(closeCamera());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fileAccess()->isBusy(); }, kWaitMs));
        // Closing the camera's window lets the upload finish, whereas quitting the program cancels
        // a transfer. The dialog is kept open until here so that its status can be read.
        EXPECT_TRUE(status().endsWith(QLatin1String("' successful."))) << status().toStdString();
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      0u),
                  0);
        dialog()->close();
        EXPECT_TRUE(open(key)) << "the camera stays held after an upload it was closed during";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

}  // namespace
}  // namespace endtoend
