/*
 * Drives a whole logger window through its plugin and checks what a user would see: rows, column
 * widths, actions, filter results, the export and the notice about dropped rows. An entry goes in
 * through the plugin, waits as pending, and becomes a model row when showPendingEntries() runs or
 * the batching interval ends; the filter proxy then decides whether the view shows it. Window and
 * tests share the process-wide Settings, so a stored value has to be in place before a window is
 * built, and the previous window has to be gone before that value is written. Entries become rows
 * only while the dock is shown and their level is on, hence the show() and switchAllLevelsOn()
 * that open many tests.
 */
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <gtest/gtest.h>

#include "LoggerTestSupport.h"
#include "framework/Settings.h"
#include "testing/ShownText.h"

namespace {

using crumbix::log::Level;

class LogWindow : public ::testing::Test {
protected:
    // Every test meets the window as with fresh settings, whatever an earlier test in the same
    // process left behind.
    void SetUp() override
    {
        // Both groups are emptied before restart() builds the window, since levels, autoscroll and
        // the row limit are taken from them at construction. The loop walks the list that keys()
        // built, so removing entries does not disturb it.
        for (const QString& group : {QStringLiteral("Logger"), QStringLiteral("AutoScrollLogUseCase")}) {
            for (const QString& key : Settings::instance().getValues(group).keys()) {
                Settings::instance().remove(group, key);
            }
        }
        restart();
    }

    // A new window, as at the next program start.
    void restart()
    {
        // The old window goes first. Assigning the new plugin directly would build it while the
        // old one still lived, before the settings the old one stores on closing were written.
        plugin_.reset();
        plugin_ = std::make_unique<LoggerPlugin>();
        auto dialogs = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move, which leaves the local unique_ptr empty. Tests
        // use it to set answers and read the questions asked.
        dialogs_ = dialogs.get();
        dock().setDialogs(std::move(dialogs));
    }

    // Dereferences plugin_, so neither this nor model() may be called between plugin_.reset() and
    // the next window.
    LoggerDockWidget& dock() { return *plugin_->dockWidget(); }
    LoggerTreeModel& model() { return *dock().model(); }
    void log(const char* title, const char* message, Level level)
    {
        // Takes the same way in as a real journal message, then shows the pending batch at once,
        // so a test can check the rows on the next line without waiting for the interval.
        plugin_->onLogJournalMessage(QString::fromUtf8(title), QString::fromUtf8(message), level);
        dock().showPendingEntries();
    }

    std::unique_ptr<LoggerPlugin> plugin_;
    // Not owned: the object was handed to the current dock, so the pointer is good only as long as
    // that window.
    ScriptedDialogs* dialogs_ = nullptr;
};

TEST_F(LogWindow, IsOneHiddenDockOnTheRight)
{
    const QMap<QDockWidget*, Qt::DockWidgetArea> docks = plugin_->getDockWidgets();
    ASSERT_EQ(docks.size(), 1);
    EXPECT_EQ(docks.firstKey(), &dock());
    EXPECT_EQ(docks.first(), Qt::RightDockWidgetArea);
    EXPECT_EQ(dock().windowTitle(), QStringLiteral("Logger"));
    EXPECT_FALSE(dock().isVisible());
    // qobject_cast reaches an interface only if the plugin's meta-object declares it; inheriting
    // from the interface alone would not pass.
    EXPECT_NE(qobject_cast<CameraInterface*>(plugin_.get()), nullptr);
}

TEST_F(LogWindow, WithFreshSettingsEveryLevelIsOffAndNothingIsShown)
{
    // Shown first, because a hidden dock discards entries too, and the empty model would then
    // prove nothing about the levels.
    dock().show();
    for (const QString& text : levelActionTexts()) {
        QAction* action = actionNamed(dock(), text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        EXPECT_TRUE(action->isCheckable());
        EXPECT_FALSE(action->isChecked()) << text.toStdString();
    }
    for (Level level : {Level::Debug, Level::Info, Level::Warning, Level::Error, Level::RemoteDeviceEvent}) {
        log("", "entry", level);
    }
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(LogWindow, EachLevelShowsWithItsTypeOnceSwitchedOnAndLevelFourNever)
{
    dock().show();
    const struct {
        Level level;
        int action;  // index into levelActionTexts, -1 for none
        const char* type;
    } cases[] = {
        {Level::Debug, 0, "Debug"},
        {Level::Info, 1, "Info"},
        {Level::Warning, 2, "Warning"},
        {Level::Error, 3, "Error"},
        {Level::RemoteDeviceEvent, 4, "RemoteDeviceEvent"},
        {Level::Exception, -1, nullptr},
        {static_cast<Level>(5), -1, nullptr},
        {static_cast<Level>(-1), -1, nullptr},
    };
    switchAllLevelsOn(dock());
    // Each case with a type adds exactly one row. Debug starts at 0 rows and ends at 1, its second
    // entry being refused; Info then starts at 1. Levels switched off on the way stay off, which
    // does not matter as no later case needs them.
    for (const auto& c : cases) {
        const int before = model().rowCount();
        log("", "entry", c.level);
        // Leaving here also keeps the action index -1 away from levelActionTexts().at(), which
        // requires a valid index.
        if (c.type == nullptr) {
            EXPECT_EQ(model().rowCount(), before) << static_cast<int>(c.level);
            continue;
        }
        ASSERT_EQ(model().rowCount(), before + 1) << c.type;
        EXPECT_EQ(cell(model(), before, 1), QString::fromLatin1(c.type));
        EXPECT_FALSE(model().index(before, 1).data(Qt::DecorationRole).value<QIcon>().isNull()) << c.type;

        actionNamed(dock(), levelActionTexts().at(c.action))->trigger();  // off again
        log("", "entry", c.level);
        EXPECT_EQ(model().rowCount(), before + 1) << c.type << " switched off";
    }
}

TEST_F(LogWindow, TheTitleComesBeforeTheMessage)
{
    dock().show();
    switchAllLevelsOn(dock());
    log("[QVR24050001]", "Camera connected", Level::Info);
    log("", "no title", Level::Info);
    // Placeholders inside the texts must survive. Chained arg() calls on "%1 %2" would first give
    // "[100%1] %2" and then put the message into the title's %1, giving "[100with %2 in it] %2".
    log("[100%1]", "with %2 in it", Level::Info);
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(model(), 0, 2), QStringLiteral("[QVR24050001] Camera connected"));
    EXPECT_EQ(cell(model(), 1, 2), QStringLiteral("no title"));
    EXPECT_EQ(cell(model(), 2, 2), QStringLiteral("[100%1] with %2 in it"));
    // The tooltip is asked of the time column, yet has to carry the full message.
    EXPECT_EQ(testsupport::shownText(model().index(0, 0).data(Qt::ToolTipRole).toString()).text,
              QStringLiteral("[QVR24050001] Camera connected"));
    EXPECT_TRUE(QTime::fromString(cell(model(), 0, 0), QStringLiteral("hh:mm:ss:zzz")).isValid());
}

TEST_F(LogWindow, AnEntryArrivingWhileHiddenIsNeverShown)
{
    // Levels are switched on before the entry, so being hidden is the only reason left for it to
    // be missing. The event pass after show() gives a wrongly kept entry the chance to turn up.
    switchAllLevelsOn(dock());
    log("", "while hidden", Level::Error);
    dock().show();
    QApplication::processEvents();
    log("", "while shown", Level::Error);
    ASSERT_EQ(model().rowCount(), 1);
    EXPECT_EQ(cell(model(), 0, 2), QStringLiteral("while shown"));
}

TEST_F(LogWindow, TheFilterIsAWildcardOverAllColumnsAndAppliesToNewRows)
{
    dock().show();
    switchAllLevelsOn(dock());
    log("", "first camera", Level::Info);
    // Matches the type column: "second camera" has no "Warn" in its message but is of type
    // Warning. It arrives after the filter was set, so the proxy has to judge new rows as well.
    ASSERT_TRUE(filterBy(dock(), QStringLiteral("Warn*")));
    log("", "second camera", Level::Warning);
    log("", "third", Level::Info);
    LogFilterModel& proxy = *dock().proxyModel();
    ASSERT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(proxy.index(0, 2).data().toString(), QStringLiteral("second camera"));

    ASSERT_TRUE(filterBy(dock(), QStringLiteral("*cam?ra")));
    EXPECT_EQ(proxy.rowCount(), 2);
    // Filtering hides rows in the proxy only; the model still holds all three.
    EXPECT_EQ(model().rowCount(), 3);
}

TEST_F(LogWindow, ClearAsksAndNoKeepsTheRows)
{
    dock().show();
    switchAllLevelsOn(dock());
    log("", "a", Level::Info);
    log("", "b", Level::Info);
    QAction* clear = actionNamed(dock(), QStringLiteral("Clear"));
    ASSERT_NE(clear, nullptr);

    // The scripted answer is set before the trigger, as the question is asked and answered within
    // it.
    dialogs_->yes = false;
    clear->trigger();
    EXPECT_EQ(dialogs_->questions, QStringList({QStringLiteral("Do you really want to clear the log?")}));
    EXPECT_EQ(model().rowCount(), 2);

    dialogs_->yes = true;
    clear->trigger();
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(LogWindow, AutoscrollFollowsTheNewestRow)
{
    dock().resize(400, 200);
    dock().show();
    switchAllLevelsOn(dock());
    QAction* autoscroll = actionNamed(dock(), QStringLiteral("Autoscroll"));
    ASSERT_NE(autoscroll, nullptr);
    EXPECT_FALSE(autoscroll->isChecked()) << "off with fresh settings";
    autoscroll->trigger();
    for (int i = 0; i < 200; ++i) {
        // Calls the plugin directly, since log() would show each entry at once and there would be
        // no batch to observe. No events run during the loop, so the interval cannot end before
        // the row count is checked.
        plugin_->onLogJournalMessage(QString(), QStringLiteral("row"), Level::Info);
    }
    EXPECT_EQ(model().rowCount(), 0) << "entries of one interval are shown together";
    ASSERT_TRUE(waitFor([this] { return model().rowCount() == 200; }));
    QApplication::processEvents();
    const QScrollBar* bar = dock().findChild<QTableView*>(QStringLiteral("treeView"))->verticalScrollBar();
    // Without something to scroll, value and maximum would both be 0 and the next check would pass
    // for nothing.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogWindow, TheColumnsWidenForLongerRows)
{
    dock().resize(400, 200);
    dock().show();
    switchAllLevelsOn(dock());
    log("", "short", Level::Info);
    const QString longer = QStringLiteral("a message much longer than the one before it");
    log("", longer.toUtf8().constData(), Level::Info);
    QApplication::processEvents();
    const auto* view = dock().findChild<QTableView*>(QStringLiteral("treeView"));
    EXPECT_GE(view->horizontalHeader()->sectionSize(2), view->fontMetrics().horizontalAdvance(longer));
}

// Counts how many cells the view measures.
class MeasuringDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // Mutable because sizeHint() is const and still has to count.
    mutable int measured = 0;
};

// The columns fit the rows on screen, and the view measures no more than those, wherever the
// view was scrolled before the rows it shows changed: a view scrolled to the end of a long log
// once measured every row of a shorter filter result.
TEST_F(LogWindow, FittingTheColumnsMeasuresOnlyTheRowsOnScreen)
{
    const int held = 1000;
    const struct {
        const char* filter;  // typed after the view was scrolled to the end
        bool autoscroll;
        // Every tenth of the 1000 rows is a Warning, which makes 100 warnings and 900 infos.
        int shown;
    } cases[] = {
        {"Warn*", false, held / 10},
        {"Warn*", true, held / 10},
        {"Info", true, held - held / 10},
        {"", true, held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.autoscroll ? ", autoscroll" : ""));
        restart();
        dock().resize(400, 300);
        dock().show();
        switchAllLevelsOn(dock());
        QAction* autoscroll = actionNamed(dock(), QStringLiteral("Autoscroll"));
        // Autoscroll is stored across restart(), so it may already be on from the case before; an
        // unconditional trigger would then switch it off.
        if (autoscroll->isChecked() != c.autoscroll) {
            autoscroll->trigger();
        }
        auto* view = dock().findChild<QTableView*>(QStringLiteral("treeView"));
        QVector<LogRow> rows;
        for (int i = 0; i < held; ++i) {
            rows.append(LogRow{LoggerTreeModel::currentTime(),
                               i % 10 == 0 ? QStringLiteral("Warning") : QStringLiteral("Info"),
                               QStringLiteral("entry %1").arg(i)});
        }
        // Row 999 is an Info, so this long text is on screen for "Info" and the empty filter but
        // filtered out by "Warn*".
        rows.last().message = QStringLiteral("the last entry, longer than any before it");
        model().appendRows(rows);
        // A fresh window already has an empty filter, so typing nothing would change nothing.
        // Narrowing to 100 rows first makes clearing it a real change to 1000.
        if (*c.filter == '\0') {
            ASSERT_TRUE(filterBy(dock(), QStringLiteral("Warn*")));
        }
        QApplication::processEvents();
        view->scrollToBottom();
        QApplication::processEvents();

        // Installed only after the rows are laid out and scrolled, so the count covers just what
        // the filter change causes.
        auto* delegate = new MeasuringDelegate(view);
        view->setItemDelegate(delegate);
        ASSERT_TRUE(filterBy(dock(), QString::fromLatin1(c.filter)));
        for (int pass = 0; pass < 5; ++pass) {
            QApplication::processEvents();
        }
        ASSERT_EQ(dock().proxyModel()->rowCount(), c.shown);
        // The extra row stands for one cut off at the edge. With a viewport of 210 and rows of 30
        // this gives 8, and for three columns a budget of 4 * 8 * 3 = 96 cells, while measuring
        // even the 100 warnings would take 300.
        const int onScreen = view->viewport()->height() / view->verticalHeader()->defaultSectionSize() + 1;
        EXPECT_LE(delegate->measured, 4 * onScreen * model().columnCount());

        // rowAt() gives -1 when the rows end above the bottom edge; the last row is then the
        // lowest on screen.
        const int bottom = view->rowAt(view->viewport()->height() - 1);
        const int lastOnScreen = bottom < 0 ? c.shown - 1 : bottom;
        if (c.autoscroll) {
            EXPECT_EQ(lastOnScreen, c.shown - 1) << "the newest row is on screen";
        }
        const QString longest = dock().proxyModel()->index(lastOnScreen, 2).data().toString();
        EXPECT_GE(view->horizontalHeader()->sectionSize(2), view->fontMetrics().horizontalAdvance(longest));
        // Detached before it is deleted, so the view is not left with a dead delegate. The view
        // does not take ownership of one.
        view->setItemDelegate(nullptr);
        delete delegate;
    }
}

TEST_F(LogWindow, LevelsAndAutoscrollSurviveARestart)
{
    actionNamed(dock(), QStringLiteral("Log warning messages"))->trigger();
    actionNamed(dock(), QStringLiteral("Autoscroll"))->trigger();
    // Closed before Settings is read, so the check sees what outlives the window rather than its
    // own state.
    plugin_.reset();
    EXPECT_EQ(Settings::instance().getValues(QStringLiteral("Logger")).value(QStringLiteral("logWarning")),
              QVariant(true));

    plugin_ = std::make_unique<LoggerPlugin>();
    EXPECT_TRUE(actionNamed(dock(), QStringLiteral("Log warning messages"))->isChecked());
    // A level that was not touched has to come back off, which rules out a restart that switches
    // everything on.
    EXPECT_FALSE(actionNamed(dock(), QStringLiteral("Log error messages"))->isChecked());
    EXPECT_TRUE(actionNamed(dock(), QStringLiteral("Autoscroll"))->isChecked());
}

TEST_F(LogWindow, TheRowLimitIsASettingWithinItsRange)
{
    const QString group = QStringLiteral("Logger");
    const QString key = QStringLiteral("maximumRows");
    const struct {
        QVariant stored;
        // A value outside the range falls back to the default instead of being clamped: 1000001
        // gives 100000, not 1000000.
        int limit;
    } cases[] = {
        {QVariant(), 100000},
        {QStringLiteral("250"), 250},
        {7, 7},
        {1000000, 1000000},
        {QStringLiteral("many"), 100000},
        {QStringLiteral("1e3"), 100000},
        {0, 100000},
        {-5, 100000},
        {1000001, 100000},
        {true, 100000},
        {2.5, 100000},
    };
    for (const auto& c : cases) {
        // Closing a window writes its limit back. Were 250 stored while the previous window lived,
        // that window's closing would replace it with 100000 before the new one read it.
        plugin_.reset();
        // An invalid QVariant stands for a key that is not stored at all.
        if (c.stored.isValid()) {
            Settings::instance().setValue(group, key, c.stored);
        } else {
            Settings::instance().remove(group, key);
        }
        restart();
        EXPECT_EQ(model().maximumRows(), c.limit) << c.stored.toString().toStdString();
    }
    plugin_.reset();
    // The last case stored 2.5, so finding 100000 here shows that a rejected value is replaced in
    // Settings as well.
    EXPECT_EQ(Settings::instance().getValue(group, key), QVariant(100000)) << "the limit in use is written back";
    Settings::instance().remove(group, key);
}

TEST_F(LogWindow, RowsBeyondTheLimitAreDroppedOldestFirstAndTheWindowSaysSo)
{
    plugin_.reset();
    Settings::instance().setValue(QStringLiteral("Logger"), QStringLiteral("maximumRows"), 3);
    restart();
    dock().show();
    switchAllLevelsOn(dock());
    const QLabel* notice = dock().findChild<QLabel*>(QStringLiteral("droppedRowsLabel"));
    ASSERT_NE(notice, nullptr);
    log("", "entry 1", Level::Info);
    log("", "entry 2", Level::Info);
    EXPECT_FALSE(notice->isVisible());
    // Entry 3 fills the limit, entry 4 pushes out entry 1 and entry 5 pushes out entry 2, which
    // makes the two dropped rows of the notice.
    for (const char* message : {"entry 3", "entry 4", "entry 5"}) {
        log("", message, Level::Info);
    }
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(model(), 0, 2), QStringLiteral("entry 3"));
    EXPECT_EQ(cell(model(), 2, 2), QStringLiteral("entry 5"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("2 older rows were dropped"))) << notice->text().toStdString();

    // The export writes the rows the window holds.
    const QTemporaryDir folder;
    dialogs_->path = folder.filePath(QStringLiteral("held.txt"));
    dock().exportToFile();
    QFile file(dialogs_->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5 + 3 + 1);
    EXPECT_TRUE(lines.at(5).endsWith("\tentry 3"));
    EXPECT_TRUE(lines.at(7).endsWith("\tentry 5"));

    // Journal lines a flood pushed out before the window took them are counted beside the rows.
    dock().showDroppedLines(7);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("2 older rows were dropped"))) << notice->text().toStdString();
    EXPECT_TRUE(
        notice->text().endsWith(QStringLiteral("Journal lines dropped before the window was free to take them: 7.")))
        << notice->text().toStdString();

    dialogs_->yes = true;
    // Clearing also resets the count of dropped rows: the notice disappears, and the next one
    // starts with the journal part instead of "2 older rows".
    actionNamed(dock(), QStringLiteral("Clear"))->trigger();
    EXPECT_FALSE(notice->isVisible());
    dock().showDroppedLines(1);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Journal lines dropped before")))
        << notice->text().toStdString();
    // The window is closed before the key is removed, or its closing would store the limit of 3
    // again.
    plugin_.reset();
    Settings::instance().remove(QStringLiteral("Logger"), QStringLiteral("maximumRows"));
}

}  // namespace
