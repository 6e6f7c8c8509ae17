// The device file access dialog over the simulated cameras' file systems.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <crumbix/log/Journal.h>
#include <memory>

#include "ShellFixture.h"
#include "shell/FileAccessUseCase.h"

namespace shelltest {
namespace {

// Drives the dialog through its own widgets and answers its questions for a host file with fixed
// paths, so a test runs without a user. The helpers need the window of the base fixture, and most
// of them an open camera as well.
class FileAccessTest : public ShellFixture {
protected:
    FileAccessUseCase* useCase() { return window().fileAccessUseCase(); }
    QDialog* dialog() { return useCase()->dialog(); }
    QString status() { return dialog()->findChild<QTextEdit*>()->toPlainText(); }
    int progress() { return dialog()->findChild<QProgressBar*>()->value(); }
    // Matches the visible text exactly, so a button renamed in the dialog has to be renamed in the
    // tests too. Gives null when none matches.
    QPushButton* button(const char* text)
    {
        for (QPushButton* found : dialog()->findChildren<QPushButton*>()) {
            if (found->text() == QLatin1String(text)) {
                return found;
            }
        }
        return nullptr;
    }
    // The entries arrive with the camera's first feature refresh.
    QString firstEntry()
    {
        auto* box = dialog()->findChild<QComboBox*>();
        // A timeout marks the test as failed but does not end it; itemText(0) of the empty box
        // then gives an empty string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 5000));
        return box->itemText(0);
    }
    // Opening and saving get the same path, so a test calls this again before an operation that
    // needs another file. The path is copied into the functions, which may outlive the caller's
    // string.
    void useHostFile(const QString& path)
    {
        FileAccessUseCase::FileDialogs dialogs;
        dialogs.open = [path](const QString&, const QString&) { return path; };
        dialogs.save = [path](const QString&, const QString&) { return path; };
        useCase()->setFileDialogs(dialogs);
    }
    // Waits for both, the use case being idle and the dialog being enabled again, since a test
    // reads the status and presses the next button afterwards. The assertion leaves only this
    // helper on a timeout; the calling test goes on.
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !useCase()->isBusy() && dialog()->isEnabled(); }, 10000));
    }
    // An existing file is overwritten. The QFile closes as it goes out of scope, so the content is
    // written out before the caller hands the path to the dialog.
    QString hostFile(const char* name, const QByteArray& content)
    {
        const QString path = host_.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A file that cannot be opened gives the same empty result as an empty one, so compare with
    // content that is not empty.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every chunk of the colour camera's file transfers takes that long.
    void slowTransfers(uint32_t chunkMs)
    {
        ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute",
                                                      chunkMs),
                  0);
    }
    // Asks the running operation to stop and waits for the use case to say it ended; whether
    // it did, and whether the operation was still running then.
    struct StopOutcome {
        bool ended = false;
        bool busy = false;
    };
    // boundMs is the limit handed to the use case; the 10 seconds below are the test's own. If
    // they run out, the result is a fresh outcome with ended false, which the callers assert on.
    StopOutcome stopAndWait(int boundMs)
    {
        // Shared: a call that comes after the wait has given up finds its outcome still there.
        auto outcome = std::make_shared<StopOutcome>();
        useCase()->stopOperation(boundMs, [this, outcome] {
            outcome->ended = true;
            outcome->busy = useCase()->isBusy();
        });
        if (!QTest::qWaitFor([&] { return outcome->ended; }, 10000)) {
            return {};
        }
        return *outcome;
    }
    // Text, title and level must all match: the title is the colour camera's name in square
    // brackets and the level is Warning. An entry for another camera does not count.
    static bool journalHolds(const QString& text)
    {
        for (const crumbix::log::JournalEntry& entry : crumbix::log::Journal::Instance().TakeAll()) {
            if (entry.message == text.toStdString() && entry.title == std::string("[") + kColourCamera + "]" &&
                entry.level == crumbix::log::Level::Warning) {
                return true;
            }
        }
        return false;
    }

    // Each test gets its own fixture object and so its own empty directory, which is removed with
    // its files at the end.
    QTemporaryDir host_;
};

TEST_F(FileAccessTest, EntryValueIsTheSymbolicNameOfTheDisplayedOne)
{
    openCamera(kColourCamera);
    // The two roles give the same entries as lists of displayed and of symbolic names. They are
    // matched by position, so the first displayed name has to lead to the first symbolic one.
    const QStringList display = window().cameraProxy()->data(QStringLiteral("FileSelector"), 283).toStringList();
    const QStringList symbolic = window().cameraProxy()->data(QStringLiteral("FileSelector"), 279).toStringList();
    ASSERT_FALSE(display.isEmpty());
    EXPECT_EQ(useCase()->fileSelectorValue(QStringLiteral("FileSelector"), display.first()), symbolic.first());
    // An unknown entry gives an empty string, not the text that was passed in.
    EXPECT_EQ(useCase()->fileSelectorValue(QStringLiteral("FileSelector"), QStringLiteral("no such entry")), QString());
}

TEST_F(FileAccessTest, UploadThenDownloadGivesTheFileBackWithTheStatusTexts)
{
    openCamera(kColourCamera);
    const QString source = host_.filePath(QStringLiteral("up.bin"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("lumeyard file access"));
    // Closed here because the object lives on to the end of the test; bytes still in its buffer
    // would be missing from the upload.
    file.close();
    useHostFile(source);
    const QString entry = firstEntry();
    // Emits the button's signal directly, so no mouse event or visible dialog is needed.
    button("From Disk")->pressed();
    // No event loop has run since the press, so the dialog must be disabled within that call,
    // before a second operation could be started.
    EXPECT_FALSE(dialog()->isEnabled());
    waitIdle();
    EXPECT_EQ(status().toStdString(), (QStringLiteral("Uploading '") + source + QStringLiteral("' to '") + entry +
                                       QStringLiteral("' successful."))
                                          .toStdString());

    // A new name in an empty directory: what is read back from it can only come from the download,
    // not from the uploaded source.
    const QString target = host_.filePath(QStringLiteral("down.bin"));
    useHostFile(target);
    button("To Disk")->pressed();
    waitIdle();
    EXPECT_EQ(status().toStdString(), (QStringLiteral("Downloading '") + entry + QStringLiteral("' to '") + target +
                                       QStringLiteral("' successful."))
                                          .toStdString());
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("lumeyard file access"));

    button("Delete")->pressed();
    waitIdle();
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(status(), QStringLiteral("Clearing '") + entry + QStringLiteral("' successful."));

    // The clearing left 100 and its success text behind. Rejecting the open dialog must put both
    // back, to 0 and "Ready", without a wait.
    dialog()->show();
    dialog()->reject();
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(status(), QStringLiteral("Ready"));
}

TEST_F(FileAccessTest, FailedDownloadShowsTheErrorInBrackets)
{
    openCamera(kColourCamera);
    // Set up after opening the camera and before the button is pressed, so that it meets the
    // download.
    ASSERT_EQ(sim().Call<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kColourCamera, 0u, -1), 0);
    useHostFile(host_.filePath(QStringLiteral("down.bin")));
    button("To Disk")->pressed();
    waitIdle();
    // Only the frame of the message is checked, from "failed! [Error: " to the closing bracket;
    // the reason inside may change without breaking the test.
    EXPECT_TRUE(status().contains(QStringLiteral("' failed! [Error: "))) << status().toStdString();
    EXPECT_TRUE(status().endsWith(QLatin1Char(']')));
}

TEST_F(FileAccessTest, CameraWithoutFileAccessIsNotSupported)
{
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera,
                                                    uint32_t{SIM_VARIANT_NO_FILE_ACCESS}),
              0);
    // The variant is in place before the camera opens. The checks follow without a wait, so the
    // dialog has to be disabled, with its text set and no entries, once openCamera returns.
    openCamera(kMonoCamera);
    EXPECT_FALSE(dialog()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Feature is not supported."));
    EXPECT_EQ(dialog()->findChild<QComboBox*>()->count(), 0);
}

// A transfer keeps the camera it started on: switching the selection meanwhile does not
// redirect it, and closing the window stops it first.
TEST_F(FileAccessTest, TransferKeepsItsCameraAcrossASwitchAndAClosingWindowStopsItFirst)
{
    openCamera(kColourCamera);
    const QString source = hostFile("up.bin", QByteArray(4096, 'x'));
    // Longer than opening the second camera takes, also under a sanitizer on a loaded machine.
    slowTransfers(500);
    useHostFile(source);
    const QString entry = firstEntry();
    crumbix::log::Journal::Instance().TakeAll();
    button("From Disk")->pressed();
    // Taken while the transfer runs, to show that opening the second camera does not replace the
    // status text.
    const QString running = status();
    openCamera(kMonoCamera);
    EXPECT_EQ(status(), running);
    EXPECT_FALSE(dialog()->isEnabled());
    // The first close is refused while the transfer runs, and both cameras are still there. The
    // window then closes by itself once the transfer has stopped, without a second call, and only
    // then are the cameras gone.
    EXPECT_FALSE(window().close());
    EXPECT_EQ(window().cameraManager()->cameraCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().isVisible(); }, 10000));
    EXPECT_FALSE(useCase()->isBusy());
    EXPECT_EQ(window().cameraManager()->cameraCount(), 0);
    const QString cancelled = QStringLiteral("Uploading '") + source + QStringLiteral("' to '") + entry +
                              QStringLiteral("' cancelled; the camera file may be incomplete.");
    // The status goes back to "Ready" with the cameras; the journal keeps what happened, once
    // the transfer's thread has ended it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return journalHolds(cancelled); }, 10000));
}

// A stop request ends an upload or a download before its next chunk.
TEST_F(FileAccessTest, AStoppedTransferEndsBeforeItsNextChunkAndSaysWhatItLeft)
{
    openCamera(kColourCamera);
    const QByteArray content(4096, 'c');
    const QString source = hostFile("up.bin", content);
    useHostFile(source);
    const QString entry = firstEntry();
    // A complete upload comes first, at full speed, so that the camera holds a file for the
    // download row to read.
    button("From Disk")->pressed();
    waitIdle();
    struct Row {
        bool upload;
        QString status;
    };
    // The target exists beforehand with content of its own, so a cancelled download that touched
    // it would show.
    const QString target = hostFile("down.bin", "kept");
    // The download goes first, while the camera file is still whole; the cancelled upload after it
    // may leave that file incomplete.
    const std::vector<Row> rows = {
        {false, QStringLiteral("Downloading '") + entry + QStringLiteral("' to '") + target +
                    QStringLiteral("' cancelled; the host file was left as it was.")},
        {true, QStringLiteral("Uploading '") + source + QStringLiteral("' to '") + entry +
                   QStringLiteral("' cancelled; the camera file may be incomplete.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.upload ? "upload" : "download");
        slowTransfers(20);
        useHostFile(row.upload ? source : target);
        crumbix::log::Journal::Instance().TakeAll();
        button(row.upload ? "From Disk" : "To Disk")->pressed();
        const StopOutcome stop = stopAndWait(10000);
        ASSERT_TRUE(stop.ended);
        // The stop came well within its bound of 10 seconds, so the operation must have ended
        // before the callback ran.
        EXPECT_FALSE(stop.busy);
        waitIdle();
        EXPECT_EQ(status().toStdString(), row.status.toStdString());
        EXPECT_TRUE(journalHolds(row.status));
        EXPECT_EQ(contentOf(target), QByteArray("kept"));
        // The exact list, sorted by name, also shows that a cancelled download leaves no partial
        // or temporary file next to its target.
        EXPECT_EQ(QDir(host_.path()).entryList(QDir::Files), (QStringList{"down.bin", "up.bin"}));
        EXPECT_LT(progress(), 100);
    }
}

TEST_F(FileAccessTest, AStopThatTakesLongerThanItsBoundEndsTheWaitWhileTheTransferHoldsItsDevice)
{
    openCamera(kColourCamera);
    useHostFile(hostFile("up.bin", QByteArray(4096, 'x')));
    // Called for its wait alone: the upload needs an entry in the box to go to.
    firstEntry();
    // One chunk outlasts the bound.
    slowTransfers(400);
    button("From Disk")->pressed();
    // With a bound of 0 the callback does not wait for the 400 ms chunk, so it finds the use case
    // still busy.
    const StopOutcome stop = stopAndWait(0);
    ASSERT_TRUE(stop.ended);
    EXPECT_TRUE(stop.busy);
    // The request outlives its bound: the transfer still ends as cancelled, only later than the
    // callback.
    waitIdle();
    EXPECT_TRUE(status().contains(QStringLiteral("' cancelled;"))) << status().toStdString();
}

TEST_F(FileAccessTest, AStopWithoutARunningOperationEndsAfterTheCall)
{
    openCamera(kColourCamera);
    int ended = 0;
    useCase()->stopOperation(10000, [&] { ++ended; });
    // The callback must not run inside stopOperation itself, so that a caller can finish its own
    // work first; it comes from the event loop, even with nothing to stop.
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 1000));
    // A second call of the callback would arrive in this pause and raise the count to 2.
    QTest::qWait(20);
    EXPECT_EQ(ended, 1);
}

TEST_F(FileAccessTest, ProgressRoundsHalvesUp)
{
    openCamera(kColourCamera);
    // Emitted by hand to get an exact half, which a float holds without error: 49.5 must show as
    // 50, where cutting off the fraction would give 49.
    emit useCase()->fileOperationProgressChanged(49.5F);
    EXPECT_EQ(progress(), 50);
}

}  // namespace
}  // namespace shelltest
