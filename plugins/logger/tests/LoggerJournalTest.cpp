#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>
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
    // Stops the writer however the test ends, so a failed assertion cannot leave it running.
    const auto stopWriter = [&] {
        stop = true;
        if (writer.joinable()) {
            writer.join();
        }
    };
    const std::unique_ptr<void, std::function<void(void*)>> guard(&writer, [&](void*) { stopWriter(); });
    for (int round = 0; round < 3; ++round) {
        LoggerPlugin plugin;
        plugin.dockWidget()->show();
        switchAllLevelsOn(*plugin.dockWidget());
        // The plug-in goes while its dispatcher is delivering, not after the lines dried up.
        ASSERT_TRUE(waitFor([&] { return plugin.dockWidget()->model()->rowCount() > 0; })) << "round " << round;
    }

    stopWriter();

    // The journal outlives the windows that followed it: a new one still gets its lines.
    LoggerPlugin after;
    after.dockWidget()->show();
    switchAllLevelsOn(*after.dockWidget());
    crumbix::log::Journal::Instance().Log("after the others", "", "", "", Level::Error, 0);
    const LoggerTreeModel& model = *after.dockWidget()->model();
    EXPECT_TRUE(waitFor([&] {
        for (int row = model.rowCount() - 1; row >= 0; --row) {
            if (cell(model, row, 2) == QStringLiteral("after the others")) {
                return true;
            }
        }
        return false;
    }));
}

}  // namespace
