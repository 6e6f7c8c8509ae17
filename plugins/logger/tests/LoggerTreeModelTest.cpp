/*
 * Checks the log's table model on its own: which insertions and removals it accepts, that it stays
 * a flat table of three columns, that a tool tip keeps a message's text literal, and that a row
 * limit discards the oldest rows first. Every test builds its own model, so no rows or dropped
 * counts carry over from one test to another.
 */
#include <gtest/gtest.h>

#include "LoggerTreeModel.h"
#include "testing/ShownText.h"

namespace {

TEST(LoggerTreeModel, RefusesRowsOutsideTheTableAndCountsBelowOne)
{
    const struct {
        bool insert;
        int row;
        int count;
        bool accepted;
    } cases[] = {
        {true, 0, 1, true},   {true, 3, 2, true},    {true, 4, 1, false},  {true, -1, 1, false},
        {true, 0, 0, false},  {true, 0, -2, false},  {false, 0, 3, true},  {false, 1, 3, false},
        {false, 3, 1, false}, {false, -1, 1, false}, {false, 0, 0, false},
    };
    // Each case starts from a new model of three rows, so an insertion may go to rows 0 to 3,
    // while a removal must lie wholly within rows 0 to 2.
    for (const auto& c : cases) {
        LoggerTreeModel model;
        model.insertRows(0, 3);
        const bool accepted = c.insert ? model.insertRows(c.row, c.count) : model.removeRows(c.row, c.count);
        EXPECT_EQ(accepted, c.accepted) << (c.insert ? "insert " : "remove ") << c.row << "+" << c.count;
        // A refused call must leave all three rows; an accepted one changes the count by exactly
        // c.count, so inserting two rows at 3 ends at 5.
        const int expected = !c.accepted ? 3 : (c.insert ? 3 + c.count : 3 - c.count);
        EXPECT_EQ(model.rowCount(), expected);
    }
}

TEST(LoggerTreeModel, IsAFlatTableOfTimeTypeAndMessage)
{
    LoggerTreeModel model;
    ASSERT_TRUE(model.appendRow(QStringLiteral("Warning"), QStringLiteral("text")));
    const QModelIndex message = model.index(0, 2);
    EXPECT_FALSE(model.parent(message).isValid());
    EXPECT_EQ(model.rowCount(message), 0);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 3).isValid());
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Message"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.setData(message, QStringLiteral("x"), Qt::DisplayRole));
    // Only the edit role may change a cell, and the new text then shows in the display role, which
    // data() reads by default.
    EXPECT_TRUE(model.setData(message, QStringLiteral("changed"), Qt::EditRole));
    EXPECT_EQ(message.data().toString(), QStringLiteral("changed"));
    // The flags leave out editing, so a view offers no editor although setData() accepts a new
    // text.
    EXPECT_EQ(model.flags(message), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

// A line may quote a camera's text; its tool tip shows it as written and loads nothing.
TEST(LoggerTreeModel, AMessagesToolTipShowsItAsWritten)
{
    const QString text = QStringLiteral("<img src=\"/nonexistent/journal.png\"> from the camera\nsecond line");
    LoggerTreeModel model;
    ASSERT_TRUE(model.appendRow(QStringLiteral("Info"), text));
    const testsupport::ShownText shown = testsupport::shownText(model.index(0, 2).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(shown.text.toStdString(), text.toStdString());
    EXPECT_EQ(shown.images, 0);
}

TEST(LoggerTreeModel, KeepsTheNewestRowsUpToItsMaximum)
{
    LoggerTreeModel model;
    model.setMaximumRows(3);
    // The steps run on one model and build on each other. With a limit of 3, the second step holds
    // four rows and drops "a"; the third holds eight and drops five, two of them from its own
    // batch, which makes 6 in total.
    const struct {
        QStringList batch;
        QStringList held;
        qint64 dropped;
    } steps[] = {
        {{"a", "b"}, {"a", "b"}, 0},
        {{"c", "d"}, {"b", "c", "d"}, 1},
        {{"e", "f", "g", "h", "i"}, {"g", "h", "i"}, 6},
    };
    for (const auto& step : steps) {
        QVector<LogRow> rows;
        for (const QString& message : step.batch) {
            rows.append(LogRow{LoggerTreeModel::currentTime(), QStringLiteral("Info"), message});
        }
        ASSERT_TRUE(model.appendRows(rows));
        QStringList held;
        for (int row = 0; row < model.rowCount(); ++row) {
            held.append(model.index(row, 2).data().toString());
        }
        EXPECT_EQ(held, step.held);
        EXPECT_EQ(model.droppedRows(), step.dropped);
    }
    model.removeRows(0, model.rowCount());
    EXPECT_EQ(model.droppedRows(), 0) << "an emptied log misses nothing";
}

}  // namespace
