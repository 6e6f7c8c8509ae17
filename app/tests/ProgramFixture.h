// The whole program, started as a user starts it, on the simulated cameras: the application,
// the plug-in manager, the main window and every built-in plug-in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <kestrel/core/Interface.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/DeviceManager.h>
#include <string>
#include <windows/CameraSubWindow.h>
#include <windows/CameraSubWindowContent.h>
#include <windows/CameraSubWindowStatusBar.h>
#include <windows/CameraWindowArea.h>

#include "shell/AcquisitionToolButton.h"
#include "shell/MainWindow.h"
#include "shell/StartUp.h"
#include "simulation/SimProducer.h"

namespace endtoend {

inline const char* const kColourCamera = "QVR24050001";
inline const char* const kMonoCamera = "QVR24050002";
constexpr int kWaitMs = 10000;
// Quitting takes well under a second in a release build. A sanitizer build on a loaded machine
// takes several; a hang, or a wait without its bound, takes far longer.
constexpr int kQuitBoundMs = 10000;
constexpr int kKeyRole = 257;
constexpr int kAccessStatusRole = 259;
constexpr int kIsOpenRole = 261;
// The property tree's.
constexpr int kNodeNameRole = 264;
constexpr int kValueRole = 269;

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The per-user settings of this test alone, in a folder of its own while it lives.
class OwnSettings {
public:
    OwnSettings() : before_(qgetenv("XDG_CONFIG_HOME"))
    {
        setenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit().constData(), 1);
    }
    OwnSettings(const OwnSettings&) = delete;
    OwnSettings& operator=(const OwnSettings&) = delete;
    ~OwnSettings()
    {
        if (before_.isNull()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", before_.constData(), 1);
        }
    }

private:
    const QByteArray before_;
    QTemporaryDir folder_;
};

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char pattern[] = "/tmp/lumeyard-endtoend-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        ASSERT_EQ(sim().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
    }
    void TearDown() override { rmdir(gentlDir_.c_str()); }

    static const simulation::testing::SimProducer& sim() { return simulation::testing::SimProducer::Get(); }

    // Starts the program; `flow` runs in its event loop once the main window is shown, then
    // the window closes as the user closes it. Messages the program would show in a box are
    // kept in `messages_`. The window takes a fixed size unless it keeps the stored geometry.
    // The program's exit code.
    int runProgram(const std::function<void(MainWindow&)>& flow, bool storedGeometry = false)
    {
        static char name[] = "lumeyard";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        StartUpHooks hooks;
        hooks.warning = [this](const QString& title, const QString& text) { messages_ << title + ": " + text; };
        hooks.information = hooks.warning;
        hooks.mainWindowShown = [&](QMainWindow& shown) {
            auto& window = static_cast<MainWindow&>(shown);
            if (!storedGeometry) {
                window.resize(1600, 1000);
            }
            QTimer::singleShot(0, &window, [&] {
                window_ = &window;
                flow(window);
                if (window.isVisible()) {
                    window.close();
                }
                window_ = nullptr;
            });
        };
        return runLumeyard(argc, argv, hooks);
    }

    MainWindow& window() { return *window_; }
    AcquisitionToolButton* acquisitionButton() { return window().findChild<AcquisitionToolButton*>(); }

    template <typename T>
    T* child(const char* name)
    {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) { return child<QAction>(name); }

    QTreeView* moduleTree() { return child<QTreeView>("moduleTreeView"); }

    // The camera's key, as the device manager lists it.
    QString keyOf(const std::string& serial)
    {
        window().cameraManager()->deviceManager().update(500);
        for (const auto& descriptor : window().cameraManager()->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }

    QModelIndex moduleRow(const QString& key)
    {
        QAbstractItemModel* model = moduleTree()->model();
        if (model->rowCount() == 0) {
            return {};
        }
        const QModelIndexList hits = model->match(model->index(0, 0), kKeyRole, key, 1,
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.first();
    }

    // The module tree's tool bar action, by its text.
    QAction* moduleAction(const QString& text)
    {
        for (QAction* found : child<QToolBar>("toolBarModuleTree")->actions()) {
            if (found->text() == text) {
                return found;
            }
        }
        ADD_FAILURE() << "no module tree action " << text.toStdString();
        return nullptr;
    }

    // Clicks the camera's row in the module tree once the tree lists it as openable.
    bool selectInModuleTree(const QString& key)
    {
        if (!QTest::qWaitFor([&] { return moduleRow(key).isValid(); }, kWaitMs)) {
            return false;
        }
        const QModelIndex row = moduleRow(key);
        moduleTree()->scrollTo(row);
        QTest::mouseClick(moduleTree()->viewport(), Qt::LeftButton, {}, moduleTree()->visualRect(row).center());
        return moduleTree()->selectionModel()->isRowSelected(row.row(), row.parent());
    }

    // Opens the camera without starting it, from the module tree.
    bool open(const QString& key)
    {
        if (!selectInModuleTree(key)) {
            return false;
        }
        QAction* openOnly = moduleAction(QStringLiteral("Open selected camera"));
        if (openOnly == nullptr || !QTest::qWaitFor([&] { return openOnly->isEnabled(); }, kWaitMs)) {
            return false;
        }
        openOnly->trigger();
        return window().cameraManager()->hasCamera(key);
    }

    // Opens the camera and starts it, from its row in the module tree and the tool bar's button.
    CameraSubWindow* openAndStart(const QString& key)
    {
        if (!selectInModuleTree(key)) {
            ADD_FAILURE() << "no module tree row for " << key.toStdString();
            return nullptr;
        }
        QAction* openAndStart = moduleAction(QStringLiteral("Open selected camera and start acquisition"));
        if (openAndStart == nullptr || !QTest::qWaitFor([&] { return openAndStart->isEnabled(); }, kWaitMs)) {
            ADD_FAILURE() << "open and start stays disabled for " << key.toStdString();
            return nullptr;
        }
        openAndStart->trigger();
        CameraSubWindow* sub = window().cameraWindowArea()->findCameraSubWindow(key);
        if (sub == nullptr || !QTest::qWaitFor([&] { return !sub->isImageEmpty(); }, kWaitMs)) {
            ADD_FAILURE() << "no image from " << key.toStdString();
            return nullptr;
        }
        return sub;
    }

    static quint64 frames(CameraSubWindow* sub)
    {
        return sub->content()->statusBar()->framesText().section(QLatin1Char(' '), 1).toULongLong();
    }
    // After a stop, the frames that were still being converted reach the window; true once
    // the count holds.
    static bool framesSettle(CameraSubWindow* sub)
    {
        return QTest::qWaitFor(
            [&] {
                const quint64 before = frames(sub);
                QTest::qWait(200);
                return frames(sub) == before;
            },
            kWaitMs);
    }
    // Waits for `done` over the camera's next `count` frames. A loop that adjusts per frame
    // takes frames, not time, and load only slows the frames; a stream without a frame for
    // kWaitMs ends the wait too.
    static bool waitOverFrames(CameraSubWindow* sub, quint64 count, const std::function<bool()>& done)
    {
        quint64 seen = frames(sub);
        const quint64 last = seen + count;
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        while (!done()) {
            const quint64 now = frames(sub);
            if (now >= last) {
                return false;
            }
            if (now != seen) {
                seen = now;
                sinceFrame.restart();
            } else if (sinceFrame.elapsed() > kWaitMs) {
                return false;
            }
            QTest::qWait(10);
        }
        return true;
    }
    // The colour and the mono camera, each open and streaming in its own sub-window.
    void openBothStreaming()
    {
        for (const char* serial : {kColourCamera, kMonoCamera}) {
            CameraSubWindow* sub = openAndStart(keyOf(serial));
            ASSERT_NE(sub, nullptr);
            ASSERT_TRUE(framesRise(sub));
        }
    }
    // The frame count in the sub-window's status bar goes on rising.
    static bool framesRise(CameraSubWindow* sub)
    {
        const quint64 before = frames(sub);
        return QTest::qWaitFor([&] { return frames(sub) > before + 2; }, kWaitMs);
    }

    // The first row below parent whose column-0 data in role equals value.
    static QModelIndex findRow(const QAbstractItemModel& model, int role, const QVariant& value,
                               const QModelIndex& parent = {})
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (index.data(role) == value) {
                return index;
            }
            const QModelIndex below = findRow(model, role, value, index);
            if (below.isValid()) {
                return below;
            }
        }
        return {};
    }

    // The property tree, showing every feature down to the guru's.
    QTreeView* propertyTree()
    {
        auto* dock = child<QDockWidget>("PropertyDockWidget");
        dock->show();
        auto* visibility = dock->findChild<QComboBox*>(QStringLiteral("visibilityComboBox"));
        visibility->setCurrentIndex(visibility->count() - 1);
        return dock->findChild<QTreeView*>(QStringLiteral("treeView"));
    }

    // Types a value as the user does and confirms it.
    template <typename SpinBox>
    static void type(SpinBox* spinBox, int value)
    {
        spinBox->setFocus();
        spinBox->selectAll();
        QTest::keyClicks(spinBox, QString::number(value));
        QTest::keyClick(spinBox, Qt::Key_Return);
    }

    // The value column of the feature's row in the property tree, once the tree lists it.
    QModelIndex propertyCell(const char* nodeName)
    {
        QTreeView* tree = propertyTree();
        const auto row = [&] { return findRow(*tree->model(), kNodeNameRole, QString::fromLatin1(nodeName)); };
        if (!QTest::qWaitFor([&] { return row().isValid(); }, kWaitMs)) {
            return {};
        }
        return row().sibling(row().row(), 1);
    }

    // Edits the feature in the property tree as its editor commits the value.
    void editProperty(const char* nodeName, const QVariant& value)
    {
        const QModelIndex cell = propertyCell(nodeName);
        ASSERT_TRUE(cell.isValid()) << nodeName;
        QAbstractItemModel* model = propertyTree()->model();
        ASSERT_TRUE(model->setData(cell, value, Qt::EditRole)) << nodeName;
        model->submit();
    }

    // Ticks the feature's box in the property tree.
    void checkProperty(const char* nodeName)
    {
        ASSERT_NO_FATAL_FAILURE(editProperty(nodeName, true));
        // Some writes go to the camera in the background; the tree shows the value once it is there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return propertyCell(nodeName).data(kValueRole).toBool(); }, kWaitMs))
            << nodeName;
    }

    // The value column of the feature's row in the property tree, as the user reads it.
    QString propertyText(const QString& displayName)
    {
        QTreeView* tree = propertyTree();
        const QModelIndex row = findRow(*tree->model(), Qt::DisplayRole, displayName);
        return row.isValid() ? row.sibling(row.row(), 1).data().toString() : QString();
    }

    // Opens the log dock with the levels ticked that a fresh installation leaves off.
    void openJournal(const QStringList& levels)
    {
        auto* dock = child<QDockWidget>("LoggerDockWidget");
        dock->show();
        for (const QString& level : levels) {
            const QString text = QStringLiteral("Log %1 messages").arg(level);
            QAction* found = nullptr;
            for (QAction* candidate : dock->findChildren<QAction*>()) {
                found = candidate->text() == text ? candidate : found;
            }
            ASSERT_NE(found, nullptr) << text.toStdString();
            found->setChecked(true);
        }
    }

    // Every line of the log dock, its columns apart by tabs.
    QStringList journal()
    {
        auto* dock = child<QDockWidget>("LoggerDockWidget");
        const QAbstractItemModel& model = *dock->findChild<QAbstractItemView*>(QStringLiteral("treeView"))->model();
        QStringList lines;
        std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                QStringList columns;
                for (int column = 0; column < model.columnCount(parent); ++column) {
                    columns << model.index(row, column, parent).data().toString();
                }
                lines << columns.join(QLatin1Char('\t'));
                collect(model.index(row, 0, parent));
            }
        };
        collect({});
        return lines;
    }
    bool journalShows(const QString& text)
    {
        const QStringList lines = journal();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }

    // The number at the start of that text, without its unit.
    QString propertyNumber(const QString& displayName)
    {
        return propertyText(displayName).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
    }

    // The automatic image names dialog, opened from its action.
    QDialog* automaticNamesDialog()
    {
        action("actionSaveImageSequence")->trigger();
        for (auto* dialog : window().findChildren<QDialog*>()) {
            if (dialog->windowTitle() == QLatin1String("Settings for automatic image names")) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, kWaitMs));
                return dialog;
            }
        }
        ADD_FAILURE() << "no dialog for automatic image names";
        return nullptr;
    }
    static QPushButton* button(QDialog* dialog, const QString& text)
    {
        for (auto* found : dialog->findChildren<QPushButton*>()) {
            if (found->text() == text) {
                return found;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Ticks automatic names on in their dialog and takes the name the file dialog gives, with the
    // counter, at 0, as the one appendix: whatever an earlier program of this process left.
    static void nameWithCounter(QDialog* dialog)
    {
        auto* enable = dialog->findChild<QCheckBox*>();
        if (!enable->isChecked()) {
            QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(4, enable->height() / 2));
        }
        ASSERT_TRUE(enable->isChecked());
        QTest::mouseClick(button(dialog, QStringLiteral("...")), Qt::LeftButton);
        for (QPushButton* appendix : dialog->findChildren<QPushButton*>()) {
            const QString text = appendix->text();
            if (text == QLatin1String("Remove time") || text == QLatin1String("Remove date") ||
                text == QLatin1String("Add counter") || text == QLatin1String("Reset counter")) {
                QTest::mouseClick(appendix, Qt::LeftButton);
            }
        }
    }
    static QString preview(QDialog* dialog) { return dialog->findChildren<QLineEdit*>().value(1)->text(); }
    static void clickDialogButton(QDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    }

    QStringList messages_;

private:
    std::string gentlDir_;
    MainWindow* window_ = nullptr;
};

}  // namespace endtoend
