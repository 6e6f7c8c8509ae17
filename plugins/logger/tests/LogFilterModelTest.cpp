#include <QApplication>
#include <QElapsedTimer>
#include <QRegExp>
#include <gtest/gtest.h>

#include "LogFilterModel.h"
#include "LoggerTestSupport.h"
#include "LoggerTreeModel.h"

namespace {

QVector<LogRow> numberedRows(int first, int count)
{
    QVector<LogRow> rows;
    for (int i = first; i < first + count; ++i) {
        rows.append(LogRow{QStringLiteral("12:00:00:000"),
                           i % 3 == 0 ? QStringLiteral("Warning") : QStringLiteral("Info"),
                           QStringLiteral("row %1").arg(i)});
    }
    return rows;
}

// The messages a view of the proxy shows, top to bottom.
QStringList shownMessages(const LogFilterModel& proxy)
{
    QStringList messages;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        messages.append(proxy.index(row, 2).data().toString());
    }
    return messages;
}

// What a filter over the whole log at once would show.
QStringList matching(const LoggerTreeModel& log, const QString& wildcard)
{
    const QRegExp expression(wildcard, Qt::CaseSensitive, QRegExp::Wildcard);
    QStringList messages;
    for (int row = 0; row < log.rowCount(); ++row) {
        bool hit = false;
        for (int column = 0; column < log.columnCount(); ++column) {
            hit = hit || expression.indexIn(cell(log, row, column)) != -1;
        }
        if (hit) {
            messages.append(cell(log, row, 2));
        }
    }
    return messages;
}

TEST(LogFilterModel, AppliesTheTextOnceTypingPauses)
{
    LoggerTreeModel log;
    log.appendRows(numberedRows(0, 30));
    LogFilterModel proxy;
    proxy.setSourceModel(&log);
    QStringList applied;
    QObject::connect(&proxy, &LogFilterModel::filterApplied, [&applied](const QString& text) { applied.append(text); });

    for (const char* typed : {"r", "ro", "row 1", "row 2*"}) {
        proxy.setFilterWildcard(QString::fromLatin1(typed));
    }
    EXPECT_EQ(proxy.rowCount(), 30) << "nothing changes while typing";
    ASSERT_TRUE(waitFor([&] { return !proxy.isFiltering(); }));
    EXPECT_EQ(applied, QStringList({QStringLiteral("row 2*")}));
    EXPECT_EQ(shownMessages(proxy), matching(log, QStringLiteral("row 2*")));

    // Typing back to the shown text leaves the rows as they are.
    proxy.setFilterWildcard(QStringLiteral("row 2"));
    proxy.setFilterWildcard(QStringLiteral("row 2*"));
    EXPECT_FALSE(proxy.isFiltering());
}

// A long log is matched a bounded chunk per event-loop pass. Meanwhile the view keeps the rows
// of the text before, with the rows that arrive and go in the meantime, and then shows exactly
// what a filter over the whole log at once would.
TEST(LogFilterModel, WorksOutALongLogInChunksWhileTheOldRowsStayShown)
{
    const int held = 5 * LogFilterModel::kChunkRows;
    LoggerTreeModel log;
    log.setMaximumRows(held);
    log.appendRows(numberedRows(0, held));
    LogFilterModel proxy;
    proxy.setSourceModel(&log);
    proxy.setFilterWildcard(QStringLiteral("Warn*"));
    ASSERT_TRUE(waitFor([&] { return !proxy.isFiltering(); }));
    const QStringList warnings = matching(log, QStringLiteral("Warn*"));
    ASSERT_EQ(shownMessages(proxy), warnings);

    proxy.setFilterWildcard(QStringLiteral("row *7"));
    // One event-loop pass at a time, for at most five seconds.
    QElapsedTimer waited;
    waited.start();
    while (!proxy.isWorkingOut() && waited.elapsed() < 5000) {
        QApplication::processEvents();
    }
    ASSERT_TRUE(proxy.isWorkingOut());
    QApplication::processEvents();
    ASSERT_TRUE(proxy.isWorkingOut()) << "one pass matched more than a chunk";
    EXPECT_EQ(shownMessages(proxy), warnings);

    // New rows push the oldest out while the pass goes on.
    int passes = 1;
    int next = held;
    while (proxy.isWorkingOut()) {
        log.appendRows(numberedRows(next, 5));
        next += 5;
        ASSERT_EQ(proxy.index(proxy.rowCount() - 1, 2).data().toString(),
                  matching(log, QStringLiteral("Warn*")).constLast())
            << "rows arriving during the pass join the shown ones";
        QApplication::processEvents();
        ++passes;
    }
    EXPECT_GE(passes, held / LogFilterModel::kChunkRows);
    EXPECT_EQ(log.droppedRows(), next - log.rowCount());
    EXPECT_GT(log.droppedRows(), 0);
    EXPECT_EQ(shownMessages(proxy), matching(log, QStringLiteral("row *7")));

    proxy.setFilterWildcard(QString());
    ASSERT_TRUE(waitFor([&] { return !proxy.isFiltering(); }));
    EXPECT_EQ(proxy.rowCount(), log.rowCount());
    EXPECT_EQ(proxy.index(0, 2).data().toString(), cell(log, 0, 2));
}

// Rows removed and changed anywhere keep the shown rows those of the log that match.
TEST(LogFilterModel, FollowsRowsRemovedAndChangedInTheLog)
{
    LoggerTreeModel log;
    log.appendRows(numberedRows(0, 12));
    LogFilterModel proxy;
    proxy.setSourceModel(&log);
    proxy.setFilterWildcard(QStringLiteral("Warn*"));
    ASSERT_TRUE(waitFor([&] { return !proxy.isFiltering(); }));

    log.removeRows(4, 3);
    EXPECT_EQ(shownMessages(proxy), matching(log, QStringLiteral("Warn*")));
    log.setData(log.index(1, 1), QStringLiteral("Warning"), Qt::EditRole);
    log.setData(log.index(0, 1), QStringLiteral("Info"), Qt::EditRole);
    EXPECT_EQ(shownMessages(proxy), matching(log, QStringLiteral("Warn*")));
    log.removeRows(0, 2);
    EXPECT_EQ(shownMessages(proxy), matching(log, QStringLiteral("Warn*")));
    ASSERT_GT(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.mapFromSource(proxy.mapToSource(proxy.index(1, 2))), proxy.index(1, 2));
}

}  // namespace
