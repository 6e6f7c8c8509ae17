// The per-user settings file over restarts: every component writes its group through its own
// code, and the program started again over that file takes every value back and changes nothing.
// Each session runs in a process of its own, as the store reads its file once per process.
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QDataStream>
#include <QFileInfo>
#include <QSettings>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <framework/Settings.h>
#include <windows/AnnotationOverlayController.h>
#include <windows/ImageView.h>
#include <windows/LineItems.h>
#include <windows/WindowDialogs.h>

#include "ProgramFixture.h"
#include "testing/FullDisk.h"

extern char** environ;

namespace endtoend {
namespace {

constexpr const char* kSessionVariable = "LUMEYARD_SETTINGS_SESSION";
constexpr const char* kVariantVariable = "LUMEYARD_SETTINGS_VARIANT";

// What one write session leaves: a list of appendices of none, one or several elements, a
// main window in each of its states, a floating dock or none, and values off their defaults.
struct Variant {
    QList<int> appendices;
    Qt::WindowState windowState;
    bool floatingLog;
    QColor colour;
    int fontSize;
};
const Variant kVariants[] = {
    {{2}, Qt::WindowMaximized, false, QColor(10, 20, 30), 13},
    {{2, 1}, Qt::WindowFullScreen, true, QColor(200, 0, 100), 7},
    {{}, Qt::WindowNoState, false, QColor(0, 255, 0), 21},
};

// The lines of a settings file, to compare. Restoring a maximised or full-screen window, the
// toolkit moves its stored normal geometry by the frame it leaves for it: once, or on a slow
// machine at a later start too. That line is left out for such a window.
std::vector<std::string> comparedLines(const QByteArray& file, const Variant& v)
{
    const bool restoredState = v.windowState == Qt::WindowMaximized || v.windowState == Qt::WindowFullScreen;
    std::vector<std::string> lines;
    QByteArray section;
    for (const QByteArray& line : file.split('\n')) {
        if (line.startsWith('[')) {
            section = line;
        }
        if (!(restoredState && section == "[mainwindow]" && line.startsWith("geometry="))) {
            lines.push_back(line.toStdString());
        }
    }
    return lines;
}

class SettingsFlow : public ProgramFixture {
protected:
    static QString configHome() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")); }
    static QString settingsFile() { return configHome() + QStringLiteral("/Quovera/lumeyard.ini"); }
    static QString fileBeforeStart() { return configHome() + QStringLiteral("/before.ini"); }
    static QString baseName() { return configHome() + QStringLiteral("/shot"); }

    // This test again, in a process of its own, as the given session; its exit code.
    static int runSession(const char* session, int variant)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
        setenv(kSessionVariable, session, 1);
        setenv(kVariantVariable, std::to_string(variant).c_str(), 1);
        char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>(filter.c_str()), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, self.constData(), nullptr, nullptr, argv, environ);
        unsetenv(kSessionVariable);
        unsetenv(kVariantVariable);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QDockWidget* logDock() { return child<QDockWidget>("LoggerDockWidget"); }
    QComboBox* visibility()
    {
        return child<QDockWidget>("PropertyDockWidget")->findChild<QComboBox*>(QStringLiteral("visibilityComboBox"));
    }

    static QString expectedPreview(const Variant& v)
    {
        QString name = baseName();
        for (const int appendix : v.appendices) {
            name += appendix == 2 ? QStringLiteral("_0") : "_" + QDate::currentDate().toString("yyyy-MM-dd");
        }
        return name + QStringLiteral(".png");
    }

    // Through the dialog, as the user composes the names: the appendices in the variant's order.
    void composeNames(const Variant& v)
    {
        WindowDialogs::instance().getSaveFileName = [](QWidget*, const QString&, const QString&, const QString&,
                                                       QString* selected) {
            *selected = QStringLiteral("png-Format (*.png)");
            return baseName() + QStringLiteral(".png");
        };
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        auto* enable = dialog->findChild<QCheckBox*>();
        if (!enable->isChecked()) {
            QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(4, enable->height() / 2));
        }
        QTest::mouseClick(button(dialog, QStringLiteral("...")), Qt::LeftButton);
        for (const char* what : {"counter", "date", "time"}) {
            for (auto* found : dialog->findChildren<QPushButton*>()) {
                if (found->text() == QStringLiteral("Remove ") + QLatin1String(what)) {
                    QTest::mouseClick(found, Qt::LeftButton);
                }
            }
        }
        for (const int appendix : v.appendices) {
            QTest::mouseClick(
                button(dialog, appendix == 2 ? QStringLiteral("Add counter") : QStringLiteral("Add date")),
                Qt::LeftButton);
        }
        EXPECT_EQ(preview(dialog), expectedPreview(v));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        WindowDialogs::reset();
    }

    // Every listing fits the camera tree's columns to its rows; a session that quits before the
    // first listing keeps the widths it started with, so each one waits for it.
    void waitForCameraList()
    {
        const QString key = keyOf(kMonoCamera);
        EXPECT_TRUE(QTest::qWaitFor([&] { return moduleRow(key).isValid(); }, kWaitMs)) << "no camera listed";
    }

    void write(const Variant& v, int index)
    {
        waitForCameraList();
        openJournal({QStringLiteral("warning")});
        composeNames(v);
        AnnotationOverlayController& annotations = AnnotationOverlayController::instance();
        annotations.setColor(v.colour);
        annotations.setFont(QFont(QStringLiteral("Sans"), v.fontSize));
        annotations.setLineWidth(index == 0 ? AnnotationLineWidth::Bold : AnnotationLineWidth::Thin);
        annotations.setConversionFactor(0.25 * (index + 1));
        annotations.setTimestampPosition(static_cast<TimestampPosition>(index + 1));
        annotations.setCrosshairActive(index != 1);
        annotations.setTimestampActive(index == 1);
        visibility()->setCurrentIndex(index);
        logDock()->setFloating(v.floatingLog);
        window().setWindowState(v.windowState);
        QApplication::processEvents();
    }

    // The values come back as written, without a line about a refused setting; the store did
    // not rewrite the file at start.
    void check(const Variant& v, int index)
    {
        EXPECT_EQ(contentOf(settingsFile()), contentOf(fileBeforeStart())) << "rewritten at start";
        waitForCameraList();
        openJournal({QStringLiteral("warning")});
        QTest::qWait(300);
        EXPECT_FALSE(journalShows(QStringLiteral("stored setting"))) << journal().join('\n').toStdString();
        EXPECT_EQ(window().windowState() & ~Qt::WindowActive, Qt::WindowStates(v.windowState));
        EXPECT_EQ(logDock()->isFloating(), v.floatingLog);
        EXPECT_EQ(visibility()->currentIndex(), index);
        const AnnotationOverlayController& annotations = AnnotationOverlayController::instance();
        EXPECT_EQ(annotations.color(), v.colour);
        EXPECT_EQ(annotations.font().pointSize(), v.fontSize);
        EXPECT_EQ(annotations.font().family(), QStringLiteral("Sans"));
        EXPECT_DOUBLE_EQ(annotations.conversionFactor(), 0.25 * (index + 1));
        EXPECT_EQ(static_cast<int>(annotations.timestampPosition()), index + 1);
        EXPECT_EQ(annotations.isCrosshairActive(), index != 1);
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->findChild<QCheckBox*>()->isChecked());
        EXPECT_EQ(preview(dialog), expectedPreview(v));
        clickDialogButton(dialog, QDialogButtonBox::Cancel);
    }
};

TEST_F(SettingsFlow, ARestartOverTheFileEveryComponentWroteTakesBackEveryValueAndChangesNothing)
{
    if (const char* session = getenv(kSessionVariable)) {
        const int index = atoi(getenv(kVariantVariable));
        const Variant& v = kVariants[index];
        const bool writing = std::string(session) == "write";
        const int code = runProgram([&](MainWindow&) { writing ? write(v, index) : check(v, index); }, true);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
        return;
    }
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    const QDate day = QDate::currentDate();
    for (int index = 0; index < 3; ++index) {
        const Variant& v = kVariants[index];
        ASSERT_EQ(runSession("write", index), 0) << index;
        ASSERT_FALSE(contentOf(settingsFile()).isEmpty());
        // The toolkit moves a restored maximised window's normal geometry once, by the frame it
        // leaves for it; from the first restart on, a session without a change writes the same bytes.
        QByteArray written;
        for (int restart = 0; restart < 2; ++restart) {
            written = contentOf(settingsFile());
            QFile::remove(fileBeforeStart());
            ASSERT_TRUE(QFile::copy(settingsFile(), fileBeforeStart()));
            EXPECT_EQ(runSession("check", index), 0) << index;
        }
        EXPECT_EQ(comparedLines(contentOf(settingsFile()), v), comparedLines(written, v))
            << index << ": the file changed over a session without a change";
    }
    setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
    if (QDate::currentDate() != day) {
        GTEST_SKIP() << "the date in the image names changed during the test";
    }
}

// Where the user left the docks: the left area's width, the log dock's height below the camera
// area, and the camera area between them.
QString dockLayout(QMainWindow& window)
{
    const auto* left = window.findChild<QDockWidget*>(QStringLiteral("ModuleDockWidget"));
    const auto* log = window.findChild<QDockWidget*>(QStringLiteral("LoggerDockWidget"));
    const QRect area = window.centralWidget()->geometry();
    return QStringLiteral("left dock %1 wide, log dock %2 high, camera area %3,%4 %5x%6")
        .arg(left->width())
        .arg(log->height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

std::string sizeText(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// The size of the normal geometry in the stored main window geometry, as "width x height".
std::string storedNormalSize()
{
    const QSettings file(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Quovera/lumeyard.ini"),
                         QSettings::IniFormat);
    QDataStream in(file.value(QStringLiteral("mainwindow/geometry")).toByteArray());
    quint32 marker = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    in >> marker >> major >> minor >> frame >> normal;
    return in.status() == QDataStream::Ok ? sizeText(normal.size()) : "none";
}

// A window state, and the normal size the window keeps beside it: smaller than the screen, so
// that a layout fitted into it differs from one on the screen.
// The histogram and profile docks ask more room than a normal size leaves.
struct WindowLayout {
    Qt::WindowState windowState;
    QSize normalSize;
    bool visualizationDocks;
};
const WindowLayout kWindowLayouts[] = {
    {Qt::WindowMaximized, QSize(560, 720), false}, {Qt::WindowFullScreen, QSize(560, 720), false},
    {Qt::WindowNoState, QSize(1400, 1000), false}, {Qt::WindowMaximized, QSize(560, 720), true},
    {Qt::WindowFullScreen, QSize(560, 720), true},
};

TEST_F(SettingsFlow, DocksComeBackAsTheUserLeftThemInEveryWindowState)
{
    const QString expectedFile = configHome() + QStringLiteral("/layout.txt");
    if (const char* session = getenv(kSessionVariable)) {
        const WindowLayout& layout = kWindowLayouts[atoi(getenv(kVariantVariable))];
        const bool writing = std::string(session) == "write";
        const int code = runProgram(
            [&](MainWindow& window) {
                if (writing) {
                    for (const char* name :
                         {"HistogramDockWidget", "LineViewDockWidget", "VerticalLineViewDockWidget"}) {
                        if (layout.visualizationDocks) {
                            child<QDockWidget>(name)->toggleViewAction()->trigger();
                        }
                    }
                    window.resize(layout.normalSize);
                    window.setWindowState(layout.windowState);
                    ASSERT_TRUE(layout.windowState == Qt::WindowNoState ||
                                QTest::qWaitFor([&] { return window.size() != layout.normalSize; }, kWaitMs));
                    // The user drags the log dock below the camera area and widens the docks.
                    auto* log = child<QDockWidget>("LoggerDockWidget");
                    log->show();
                    window.addDockWidget(Qt::BottomDockWidgetArea, log);
                    window.resizeDocks({child<QDockWidget>("ModuleDockWidget")}, {500}, Qt::Horizontal);
                    window.resizeDocks({log}, {300}, Qt::Vertical);
                    // The layout takes the sizes in its next pass.
                    QTest::qWait(50);
                    QFile expected(expectedFile);
                    ASSERT_TRUE(expected.open(QIODevice::WriteOnly));
                    expected.write(dockLayout(window).toUtf8());
                    return;
                }
                const QString expected = QString::fromUtf8(contentOf(expectedFile));
                // The window takes its state's size in a later pass; the layout is compared once
                // it matches, or after a bound.
                (void)QTest::qWaitFor([&] { return dockLayout(window) == expected; }, 2000);
                EXPECT_EQ(window.windowState() & ~Qt::WindowActive, Qt::WindowStates(layout.windowState));
                EXPECT_EQ(dockLayout(window).toStdString(), expected.toStdString());
            },
            true);
        EXPECT_EQ(code, 0);
        return;
    }
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray configHomeBefore = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // The offscreen screen, 800 by 600 pixels, is smaller than the window can be; at half scale
    // it is a screen of 1600 by 1200.
    setenv("QT_SCALE_FACTOR", "0.5", 1);
    for (int index = 0; index < int(std::size(kWindowLayouts)); ++index) {
        QFile::remove(settingsFile());
        ASSERT_EQ(runSession("write", index), 0) << index;
        for (int restart = 0; restart < 2; ++restart) {
            EXPECT_EQ(runSession("check", index), 0) << index << ", restart " << restart;
            // The size the window takes when the user leaves the maximised state.
            EXPECT_EQ(storedNormalSize(), sizeText(kWindowLayouts[index].normalSize))
                << index << ", restart " << restart;
        }
    }
    unsetenv("QT_SCALE_FACTOR");
    setenv("XDG_CONFIG_HOME", configHomeBefore.constData(), 1);
}

// Whether the dock's view draws a curve.
bool drawsProfile(QDockWidget* dock)
{
    const auto* view = dock->findChild<QGraphicsView*>();
    if (view == nullptr || view->scene() == nullptr) {
        return false;
    }
    const QList<QGraphicsItem*> items = view->scene()->items();
    return std::any_of(items.begin(), items.end(), [](QGraphicsItem* item) {
        const auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item);
        return path != nullptr && path->isVisible() && !path->path().isEmpty();
    });
}

// The profile docks, shown at the last quit, come back shown: each camera opened afterwards
// shows both cursors over its image, and the docks draw the profiles at the mouse.
TEST_F(SettingsFlow, ProfileDocksShownAtStartDrawTheProfilesOfEveryCameraOpenedLater)
{
    const char* const docks[] = {"LineViewDockWidget", "VerticalLineViewDockWidget"};
    if (const char* session = getenv(kSessionVariable)) {
        const bool writing = std::string(session) == "write";
        const int code = runProgram(
            [&](MainWindow&) {
                waitForCameraList();
                for (const char* name : docks) {
                    QAction* toggle = child<QDockWidget>(name)->toggleViewAction();
                    ASSERT_EQ(toggle->isChecked(), !writing) << name;
                    if (writing) {
                        toggle->trigger();
                    }
                }
                if (writing) {
                    return;
                }
                for (const char* serial : {kMonoCamera, kColourCamera}) {
                    CameraSubWindow* sub = openAndStart(keyOf(serial));
                    ASSERT_NE(sub, nullptr) << serial;
                    auto* view = sub->findChild<ImageView*>();
                    const QPoint atImage = view->mapFromScene(QPointF(10, 20));
                    QTest::mouseMove(view->viewport(), atImage);
                    QTest::mouseMove(view->viewport(), atImage + QPoint(1, 1));
                    EXPECT_TRUE(view->horizontalCursor()->isVisible()) << serial;
                    EXPECT_TRUE(view->verticalCursor()->isVisible()) << serial;
                    for (const char* name : docks) {
                        EXPECT_TRUE(QTest::qWaitFor([&] { return drawsProfile(child<QDockWidget>(name)); }, kWaitMs))
                            << serial << ": " << name << " draws nothing";
                    }
                }
            },
            true);
        EXPECT_EQ(code, 0);
        return;
    }
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    EXPECT_EQ(runSession("write", 0), 0);
    EXPECT_EQ(runSession("check", 0), 0);
    setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
}

// The ways the folder of the settings file stops taking it during a session: a disk with too
// little room left, and a folder that takes nothing (a read-only mount); the system's reason.
struct FailingFolder {
    const char* what;
    bool readOnly;
    int reason;
};
const FailingFolder kFailingFolders[] = {
    {"full disk", false, ENOSPC},
    {"read-only folder", true, EROFS},
};

// The settings were written once during the session already, and failed; the write at quit
// fails again and says why.
TEST_F(SettingsFlow, QuittingOntoAFolderThatTakesNoFileSaysWhyTheSettingsWereNotSavedAndKeepsTheFile)
{
    if (const char* session = getenv(kSessionVariable)) {
        if (std::string(session) == "write") {
            EXPECT_EQ(runProgram([&](MainWindow&) { write(kVariants[0], 0); }, true), 0);
            return;
        }
        const FailingFolder& c = kFailingFolders[atoi(getenv(kVariantVariable))];
        const int code = runProgram(
            [&](MainWindow&) {
                if (c.readOnly) {
                    ASSERT_EQ(::mount("tmpfs", configHome().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                      nullptr),
                              0)
                        << std::strerror(errno);
                } else {
                    QFile filler(configHome() + QStringLiteral("/filler"));
                    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
                    const QByteArray block(1024, 'f');
                    while (filler.write(block) == block.size() && filler.flush()) {
                    }
                    filler.close();
                    ASSERT_TRUE(filler.resize(filler.size() - 2048));
                }
                AnnotationOverlayController& annotations = AnnotationOverlayController::instance();
                annotations.setColor(QColor(1, 2, 3));
                visibility()->setCurrentIndex(2);
                // A write during the session, as the store's own deferred one after a change.
                annotations.saveSettings();
                EXPECT_FALSE(Settings::instance().sync());
            },
            true);
        EXPECT_EQ(code, 0);
        const QString shown = messages_.join('\n');
        EXPECT_TRUE(shown.contains(QStringLiteral("The settings could not be saved"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(c.reason)))) << shown.toStdString();
        return;
    }
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    for (int i = 0; i < static_cast<int>(std::size(kFailingFolders)); ++i) {
        testsupport::FullDisk disk;
        if (const QString skipped = disk.mount(512 * 1024); !skipped.isEmpty()) {
            GTEST_SKIP() << skipped.toStdString();
        }
        setenv("XDG_CONFIG_HOME", disk.root().toLocal8Bit().constData(), 1);
        EXPECT_EQ(runSession("write", 0), 0) << kFailingFolders[i].what;
        const QByteArray written = contentOf(settingsFile());
        EXPECT_FALSE(written.isEmpty()) << kFailingFolders[i].what;
        EXPECT_EQ(runSession("full", i), 0) << kFailingFolders[i].what;
        EXPECT_EQ(contentOf(settingsFile()), written) << kFailingFolders[i].what;
        setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
    }
}

}  // namespace
}  // namespace endtoend
