#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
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

int floodNumber(const QString& text)
{
    bool ok = false;
    const int number = text.section(QLatin1Char(' '), 1).toInt(&ok);
    return ok ? number : -1;
}

// A worker floods the journal while the GUI thread does not run its event loop, as in a slow
// moment. Afterwards each pass of the loop takes no more lines than the journal itself holds,
// and the window ends with the newest lines in their order, however long the moment was.
TEST(LoggerJournal, AFloodWhileTheWindowIsHeldIsTakenInBoundedPasses)
{
    LoggerPlugin plugin;
    LoggerDockWidget& dock = *plugin.dockWidget();
    dock.show();
    switchAllLevelsOn(dock);
    const LoggerTreeModel& model = *dock.model();
    const int flood = 20 * static_cast<int>(crumbix::log::Journal::kCapacity);

    // Held for exactly as long as the worker takes for the flood.
    std::thread([flood] {
        auto& journal = crumbix::log::Journal::Instance();
        for (int i = 0; i < flood; ++i) {
            journal.Log(QStringLiteral("flood %1").arg(i).toStdString(), "", "", "", Level::Info, 0);
        }
        journal.Log("after the flood", "", "", "", Level::Error, 0);
    }).join();

    const auto taken = [&] { return model.rowCount() + model.droppedRows(); };
    const auto last = [&] { return model.rowCount() > 0 ? cell(model, model.rowCount() - 1, 2) : QString(); };
    qint64 largestPass = 0;
    QElapsedTimer bound;
    bound.start();
    while (last() != QStringLiteral("after the flood") && bound.elapsed() < 60000) {
        const qint64 before = taken();
        QApplication::processEvents();
        largestPass = std::max(largestPass, taken() - before);
    }
    ASSERT_EQ(last(), QStringLiteral("after the flood")) << model.rowCount();
    EXPECT_LE(largestPass, static_cast<qint64>(crumbix::log::Journal::kCapacity));

    ASSERT_GT(model.rowCount(), 1);
    int previous = -1;
    for (int row = 0; row + 1 < model.rowCount(); ++row) {
        // Lines an earlier test left in the journal may come first.
        const int number = floodNumber(cell(model, row, 2));
        if (number >= 0 || previous >= 0) {
            ASSERT_GT(number, previous) << "row " << row << ": " << cell(model, row, 2).toStdString();
            previous = number;
        }
    }
    EXPECT_EQ(previous, flood - 1) << "the newest lines of the flood are shown";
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
