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

class TransferFlow : public FileAccessFixture {
protected:
    // The selected camera's serial number, for the producer's knobs.
    std::string selectedSerial() { return window().cameraProxy()->serialNumber().toStdString(); }

    QTemporaryDir host_;
};

TEST_F(TransferFlow, AFileGoesToTheCameraComesBackIdenticalAndIsDeletedAndAFailedDownloadKeepsTheHostFile)
{
    const QString source = host_.filePath(QStringLiteral("source.bin"));
    const QString copy = host_.filePath(QStringLiteral("copy.bin"));
    // Not a whole number of chunks.
    const QByteArray content = pattern(3000);
    ASSERT_TRUE(write(source, content));
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NE(openAndStart(keyOf(kColourCamera)), nullptr);
        ASSERT_TRUE(openDialogOn(kUserFile));
        const auto subject = [&](const char* verb, const QString& from, const QString& to) {
            return QStringLiteral("%1 '%2' to '%3").arg(QLatin1String(verb), from, to);
        };

        EXPECT_EQ(run("From Disk", source).toStdString(),
                  (subject("Uploading", source, kUserFile) + "' successful.").toStdString());
        EXPECT_EQ(progress(), 100);
        EXPECT_EQ(run("To Disk", copy).toStdString(),
                  (subject("Downloading", kUserFile, copy) + "' successful.").toStdString());
        EXPECT_EQ(transferredContentOf(copy), content);

        // The second chunk fails in the camera.
        ASSERT_EQ(sim().Call<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kColourCamera, 1u, -1), 0);
        const QString kept = host_.filePath(QStringLiteral("kept.bin"));
        ASSERT_TRUE(write(kept, "the user's own file"));
        EXPECT_EQ(
            run("To Disk", kept).toStdString(),
            (subject("Downloading", kUserFile, kept) + "' failed! [Error: Read operation failure.]").toStdString());
        EXPECT_EQ(transferredContentOf(kept), QByteArray("the user's own file"));

        EXPECT_EQ(run("Delete").toStdString(),
                  (QStringLiteral("Clearing '") + kUserFile + "' successful.").toStdString());
        EXPECT_EQ(progress(), 100);
        // Gone: there is nothing left to download, and no host file is made for it.
        const QString after = host_.filePath(QStringLiteral("after.bin"));
        EXPECT_EQ(run("To Disk", after).toStdString(),
                  (subject("Downloading", kUserFile, after) + "' failed! [Error: No data to read.]").toStdString());
        EXPECT_FALSE(QFile::exists(after));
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
    QElapsedTimer quitting;
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NO_FATAL_FAILURE(openBothStreaming());
        openJournal({QStringLiteral("warning")});
        const std::string camera = selectedSerial();
        ASSERT_TRUE(openDialogOn(kUserFile));
        const QString uploaded = run("From Disk", source);
        EXPECT_TRUE(uploaded.endsWith(QLatin1String("' successful."))) << uploaded.toStdString();

        // 16 chunks of 200 ms: seconds of download, stopped at the quit.
        ASSERT_EQ(
            sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", camera.c_str(), "FileOperationExecute", 200u),
            0);
        pickHostFile(target);
        press("To Disk");
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress() > 0; }, kWaitMs));
        ASSERT_TRUE(fileAccess()->isBusy());
        quitting.start();
        action("actionExit")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isVisible(); }, kWaitMs));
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

}  // namespace
}  // namespace endtoend
