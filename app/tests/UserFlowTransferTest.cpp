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

#include "ProgramFixture.h"
#include "shell/FileAccessUseCase.h"

namespace endtoend {
namespace {

// Not the file the dialog lists first: a box that falls back to its first entry would send the
// next operation to another camera file. 64 KiB of room on every simulated camera.
const QString kUserFile = QStringLiteral("User file 1");

// Every byte value, in an order that shows a chunk landing at the wrong offset.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 37 + i / 256) & 0xff);
    }
    return bytes;
}

QByteArray transferredContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

constexpr int kSettleMs = 500;

class TransferFlow : public ProgramFixture {
protected:
    FileAccessUseCase* fileAccess() { return window().fileAccessUseCase(); }
    QDialog* dialog() { return fileAccess()->dialog(); }
    QString status() { return dialog()->findChild<QTextEdit*>()->toPlainText(); }
    int progress() { return dialog()->findChild<QProgressBar*>()->value(); }

    // The camera menu's entry, and the file the user picks in the dialog's list.
    bool openDialogOn(const QString& deviceFile)
    {
        QAction* entry = action("actionDeviceFileAccess");
        if (!QTest::qWaitFor([&] { return entry->isEnabled(); }, kWaitMs)) {
            return false;
        }
        entry->trigger();
        auto* files = dialog()->findChild<QComboBox*>();
        if (!QTest::qWaitFor([&] { return dialog()->isVisible() && dialog()->isEnabled() && files->count() > 1; },
                             kWaitMs)) {
            return false;
        }
        files->setFocus();
        while (files->currentText() != deviceFile && files->currentIndex() + 1 < files->count()) {
            QTest::keyClick(files, Qt::Key_Down);
        }
        return files->currentText() == deviceFile;
    }

    // The host file the user names in the next open or save dialog.
    void pickHostFile(const QString& path)
    {
        FileAccessUseCase::FileDialogs dialogs;
        dialogs.open = [path](const QString&, const QString&) { return path; };
        dialogs.save = dialogs.open;
        fileAccess()->setFileDialogs(dialogs);
    }

    void press(const char* text)
    {
        for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String(text)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text;
    }

    // Presses the button and waits for the operation to end and the camera's changes to settle;
    // the status it leaves. The file stays the one the user picked.
    QString run(const char* button, const QString& hostPath = {})
    {
        pickHostFile(hostPath);
        press(button);

        EXPECT_FALSE(dialog()->isEnabled()) << button;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileAccess()->isBusy() && dialog()->isEnabled(); }, kWaitMs))
            << button;
        const QString ended = status();
        auto* files = dialog()->findChild<QComboBox*>();
        // The camera reports the transfer's changes after it ends; a moved box shows within this.
        EXPECT_FALSE(QTest::qWaitFor([&] { return files->currentText() != kUserFile; }, kSettleMs))
            << button << " left the box on " << files->currentText().toStdString();
        EXPECT_EQ(status().toStdString(), ended.toStdString()) << button;
        return ended;
    }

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
