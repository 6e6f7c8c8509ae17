#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

#include "LoggerTestSupport.h"
#include "crumbix/log/Journal.h"

namespace {

using crumbix::log::Level;

TEST(LoggerJournal, JournalLinesFromAnyThreadReachTheVisibleLog)
{
    LoggerPlugin plugin;
    LoggerDockWidget& dock = *plugin.dockWidget();
    dock.show();
    switchAllLevelsOn(dock);

    std::thread writer([] {
        auto& journal = crumbix::log::Journal::Instance();
        journal.Log("from a worker", "[QVR24050002]", "", "", Level::Warning, 0);
        journal.Log("an exception report", "Exception(S)", "", "", Level::Exception, -1001);
        journal.Log("last", "", "", "", Level::Error, 0);
    });
    writer.join();

    LoggerTreeModel& model = *dock.model();
    ASSERT_TRUE(waitFor([&] { return model.rowCount() == 2; })) << model.rowCount();
    EXPECT_EQ(cell(model, 0, 1), QStringLiteral("Warning"));
    EXPECT_EQ(cell(model, 0, 2), QStringLiteral("[QVR24050002] from a worker"));
    EXPECT_EQ(cell(model, 1, 2), QStringLiteral("last"));
}

TEST(LoggerJournal, DestroyingThePluginWhileLinesArriveEndsCleanly)
{
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        while (!stop) {
            crumbix::log::Journal::Instance().Log("busy", "", "", "", Level::Info, 0);
        }
    });
    for (int i = 0; i < 3; ++i) {
        LoggerPlugin plugin;
        plugin.dockWidget()->show();
        switchAllLevelsOn(*plugin.dockWidget());
        waitFor([&] { return plugin.dockWidget()->model()->rowCount() > 0; });
    }
    stop = true;
    writer.join();
    QApplication::processEvents();
}

}  // namespace
