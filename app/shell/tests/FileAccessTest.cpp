// The device file access dialog over the simulated cameras' file systems.
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include "ShellFixture.h"
#include "shell/FileAccessUseCase.h"

namespace shelltest {
namespace {

class FileAccessTest : public ShellFixture {
protected:
    FileAccessUseCase* useCase() { return window().fileAccessUseCase(); }
    QDialog* dialog() { return useCase()->dialog(); }
    QString status() { return dialog()->findChild<QTextEdit*>()->toPlainText(); }
    int progress() { return dialog()->findChild<QProgressBar*>()->value(); }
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 5000));
        return box->itemText(0);
    }
    void useHostFile(const QString& path)
    {
        FileAccessUseCase::FileDialogs dialogs;
        dialogs.open = [path](const QString&, const QString&) { return path; };
        dialogs.save = [path](const QString&, const QString&) { return path; };
        useCase()->setFileDialogs(dialogs);
    }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !useCase()->isBusy() && dialog()->isEnabled(); }, 10000));
    }

    QTemporaryDir host_;
};

TEST_F(FileAccessTest, EntryValueIsTheSymbolicNameOfTheDisplayedOne)
{
    openCamera(kColourCamera);
    const QStringList display = window().cameraProxy()->data(QStringLiteral("FileSelector"), 283).toStringList();
    const QStringList symbolic = window().cameraProxy()->data(QStringLiteral("FileSelector"), 279).toStringList();
    ASSERT_FALSE(display.isEmpty());
    EXPECT_EQ(useCase()->fileSelectorValue(QStringLiteral("FileSelector"), display.first()), symbolic.first());
    EXPECT_EQ(useCase()->fileSelectorValue(QStringLiteral("FileSelector"), QStringLiteral("no such entry")), QString());
}

TEST_F(FileAccessTest, UploadThenDownloadGivesTheFileBackWithTheStatusTexts)
{
    openCamera(kColourCamera);
    const QString source = host_.filePath(QStringLiteral("up.bin"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("lumeyard file access"));
    file.close();
    useHostFile(source);
    const QString entry = firstEntry();
    button("From Disk")->pressed();
    EXPECT_FALSE(dialog()->isEnabled());
    waitIdle();
    EXPECT_EQ(status().toStdString(), (QStringLiteral("Uploading '") + source + QStringLiteral("' to '") + entry +
                                       QStringLiteral("' successful."))
                                          .toStdString());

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

    dialog()->show();
    dialog()->reject();
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(status(), QStringLiteral("Ready"));
}

TEST_F(FileAccessTest, FailedDownloadShowsTheErrorInBrackets)
{
    openCamera(kColourCamera);
    ASSERT_EQ(sim().Call<PSimCtl_FailFileTransfer>("SimCtl_FailFileTransfer", kColourCamera, 0u, -1), 0);
    useHostFile(host_.filePath(QStringLiteral("down.bin")));
    button("To Disk")->pressed();
    waitIdle();
    EXPECT_TRUE(status().contains(QStringLiteral("' failed! [Error: "))) << status().toStdString();
    EXPECT_TRUE(status().endsWith(QLatin1Char(']')));
}

TEST_F(FileAccessTest, CameraWithoutFileAccessIsNotSupported)
{
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera,
                                                    uint32_t{SIM_VARIANT_NO_FILE_ACCESS}),
              0);
    openCamera(kMonoCamera);
    EXPECT_FALSE(dialog()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Feature is not supported."));
    EXPECT_EQ(dialog()->findChild<QComboBox*>()->count(), 0);
}

// A transfer keeps the camera it started on: switching the selection or closing the window
// meanwhile neither redirects nor frees it.
TEST_F(FileAccessTest, TransferKeepsItsCameraAcrossASwitchAndHoldsOffTheClose)
{
    openCamera(kColourCamera);
    const QString source = host_.filePath(QStringLiteral("up.bin"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    ASSERT_EQ(sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute", 20u),
              0);
    useHostFile(source);
    const QString entry = firstEntry();
    button("From Disk")->pressed();
    const QString running = status();
    openCamera(kMonoCamera);
    EXPECT_EQ(status(), running);
    EXPECT_FALSE(dialog()->isEnabled());
    EXPECT_FALSE(window().close());
    EXPECT_EQ(window().cameraManager()->cameraCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !useCase()->isBusy(); }, 20000));
    QTest::qWait(10);
    EXPECT_EQ(status().toStdString(), (QStringLiteral("Uploading '") + source + QStringLiteral("' to '") + entry +
                                       QStringLiteral("' successful."))
                                          .toStdString());
    EXPECT_TRUE(window().close());
}

TEST_F(FileAccessTest, ProgressRoundsHalvesUp)
{
    openCamera(kColourCamera);
    emit useCase()->fileOperationProgressChanged(49.5F);
    EXPECT_EQ(progress(), 50);
}

}  // namespace
}  // namespace shelltest
