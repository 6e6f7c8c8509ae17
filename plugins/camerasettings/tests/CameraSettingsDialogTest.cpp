/*
 * Checks the settings plug-in and its dialog on a proxy with no camera selected: the tool bar's
 * state, the way from an action to its page, the width of the list, when polling runs, closing and
 * retranslation. The fixture gives each test its own manager, proxy and plug-in. Tool bar actions,
 * list rows and stacked pages share one numbering, so the tests go by the row.
 */
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

#include "CameraSettingsDialog.h"
#include "CameraSettingsDialogPlugin.h"
#include "Pages.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"

namespace {

class CameraSettingsDialogTest : public ::testing::Test {
protected:
    // The order of these members matters: the proxy is built from the manager, and the plug-in
    // comes last so that it is destroyed while the proxy handed to it still exists.
    std::shared_ptr<liblumeyard::CameraManager> manager = std::make_shared<liblumeyard::CameraManager>();
    liblumeyard::CameraProxy proxy{manager};
    CameraSettingsDialogPlugin plugin;

    QListWidget* list() const { return plugin.dialog()->findChild<QListWidget*>(QStringLiteral("listWidget")); }
    QStackedWidget* stack() const
    {
        return plugin.dialog()->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    }
};

}  // namespace

TEST_F(CameraSettingsDialogTest, ToolBarStaysDisabledUntilASelectedCameraHasAKey)
{
    QToolBar* toolBar = plugin.getToolBar();
    EXPECT_EQ(toolBar->objectName(), QStringLiteral("toolBarCameraSettings"));
    EXPECT_EQ(toolBar->windowTitle(), QStringLiteral("Camera settings"));
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
    EXPECT_EQ(plugin.getToolBarArea(), Qt::TopToolBarArea);

    plugin.setCamera(&proxy);
    EXPECT_FALSE(toolBar->isEnabled()) << "not before the first change";
    // Enabling by hand shows that a change without a camera disables it again.
    toolBar->setEnabled(true);
    emit proxy.cameraChanged(&proxy);
    EXPECT_FALSE(toolBar->isEnabled());
}

TEST_F(CameraSettingsDialogTest, EachActionOpensTheDialogOnItsRow)
{
    const QList<QAction*> actions = plugin.getToolBar()->actions();
    const QStringList texts{"Speed & Brightness settings", "Size settings", "Color settings", "Display settings",
                            "Trigger settings"};
    const QStringList pages{"SpeedBrightnessPage", "SizePage", "ColorPage", "DisplayPage", "TriggerPage"};
    ASSERT_EQ(actions.size(), 5);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(actions[row]->text(), texts[row]);
        EXPECT_EQ(actions[row]->toolTip(), texts[row]);
        EXPECT_FALSE(actions[row]->icon().isNull());
        actions[row]->trigger();
        EXPECT_TRUE(plugin.dialog()->isVisible());
        EXPECT_EQ(list()->currentRow(), row);
        EXPECT_EQ(stack()->currentWidget()->objectName(), pages[row]);
    }
    // The list breaks this name over two lines, unlike the action's text, so it is checked apart.
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("Speed & \nBrightness"));
    plugin.dialog()->hide();
}

TEST_F(CameraSettingsDialogTest, PageNamesShowWholeWithoutAScrollBar)
{
    plugin.getToolBar()->actions().at(0)->trigger();
    // Pending show and layout events have to run first, as the scroll bar and the viewport width
    // are settled by them.
    QApplication::processEvents();
    EXPECT_FALSE(list()->horizontalScrollBar()->isVisible());
    EXPECT_GE(list()->viewport()->width(), list()->sizeHintForColumn(0));
    plugin.dialog()->hide();
}

TEST_F(CameraSettingsDialogTest, PollRunsOnTheGainAndColourPagesOnly)
{
    plugin.setCamera(&proxy);
    CameraSettingsDialog* dialog = plugin.dialog();
    // Row 0 comes up a second time straight after a row without polling, so a restart is covered
    // as well as the first start.
    const struct {
        int row;
        bool polling;
    } steps[] = {{0, true}, {1, false}, {2, true}, {3, false}, {0, true}, {4, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        dialog->setCurrentRow(step.row);
        // Checked right after the row change, because without a readable feature the poll soon
        // ends by itself.
        EXPECT_EQ(dialog->isPolling(), step.polling);
    }
}

TEST_F(CameraSettingsDialogTest, CloseStopsThePollAndOnlyHides)
{
    plugin.setCamera(&proxy);
    CameraSettingsDialog* dialog = plugin.dialog();
    // The default close handling of QDialog goes through reject and would emit this signal; a
    // count of 0 shows that closing takes another way here.
    QSignalSpy rejected(dialog, &QDialog::rejected);
    plugin.getToolBar()->actions().at(2)->trigger();
    ASSERT_TRUE(dialog->isPolling());

    EXPECT_TRUE(dialog->close());

    EXPECT_FALSE(dialog->isPolling());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(rejected.count(), 0);
}

TEST_F(CameraSettingsDialogTest, PollStopsAfterOneStepWhenTheFeatureCannotBeRead)
{
    plugin.setCamera(&proxy);
    CameraSettingsDialog* dialog = plugin.dialog();
    dialog->setCurrentRow(0);
    // Polling must be seen running first, or the wait below would also pass for a poll that never
    // started.
    ASSERT_TRUE(dialog->isPolling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isPolling(); }, 3000));
}

TEST_F(CameraSettingsDialogTest, LanguageChangeRestoresTitleAndRowTexts)
{
    CameraSettingsDialog* dialog = plugin.dialog();
    // Title and row text are blanked first, so the expected texts can come only from the handling
    // of the event. sendEvent delivers it at once, and no event loop is needed before the checks.
    dialog->setWindowTitle(QString());
    list()->item(3)->setText(QString());
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(dialog, &change);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Camera settings"));
    EXPECT_EQ(list()->item(3)->text(), QStringLiteral("Display"));
}
