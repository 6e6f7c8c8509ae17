// The device file access dialog of the main window, as a user drives it on the simulated cameras.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "ProgramFixture.h"
#include "shell/FileAccessUseCase.h"

namespace endtoend {

// Not the file the dialog lists first: a box that falls back to its first entry would send the
// next operation to another camera file. 64 KiB of room on every simulated camera.
inline const QString kUserFile = QStringLiteral("User file 1");

// Every byte value, in an order that shows a chunk landing at the wrong offset.
inline QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 37 + i / 256) & 0xff);
    }
    return bytes;
}

inline QByteArray transferredContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

constexpr int kSettleMs = 500;

// The device file access dialog, driven as the user drives it.
class FileAccessFixture : public ProgramFixture {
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
};

}  // namespace endtoend
