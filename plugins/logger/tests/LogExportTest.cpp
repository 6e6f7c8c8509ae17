/*
 * Drives the log window's export to a file from start to finish and compares the resulting bytes
 * or the failure reported. Rows enter the dock's model, scripted dialogs supply the path and
 * filter a user would pick, and the test waits until the dock no longer reports an export running.
 * Expected content is built from the model's own cells, since the times in them come from the
 * clock. The later tests change or destroy the log while parts are still unwritten, then export to
 * paths, pipes and a device that refuse the data.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LogExport.h"
#include "LogExportJob.h"
#include "LoggerTestSupport.h"
#include "testing/PipeReaders.h"

namespace {

using crumbix::log::Level;

// Five lines, the last of them empty, begin both formats. The comparison is byte for byte, and
// ClosingTheWindowFinishesTheExport relies on the count when it looks for the first row at index
// 5.
const char* const kHeader =
    "Quovera\n"
    "QVR Lumeyard\n"
    "Version 1.4.4.10\n"
    "Copyright (c) 2024-2026 Quovera. All rights reserved.\n"
    "\n";
// The chosen filter decides the format, not the typed suffix: "report.csv" with the text filter is
// written as report.txt.
const QString kText = QStringLiteral("Text (Tab delimited) (*.txt)");
const QString kCsv = QStringLiteral("CSV (Comma delimited) (*.csv)");

// googletest builds a new fixture for each test, so rows, files and recorded warnings do not carry
// over from one to the next.
class LogExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        auto dialogs = std::make_unique<ScriptedDialogs>();
        // The dock takes ownership below, so this plain pointer is taken first and is good only
        // while the dock keeps these dialogs.
        dialogs_ = dialogs.get();
        dock_.setDialogs(std::move(dialogs));
        dock_.show();
        switchAllLevelsOn(dock_);
    }

    QString path(const QString& name) const { return folder_.filePath(name); }

    // A file that cannot be opened gives a marker instead of nothing, so that a missing file and
    // an empty one look different in a failed comparison.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The file is closed on return, so its content is on disk before an export looks at it. A
    // failed ASSERT leaves only this helper, not the calling test.
    static void write(const QString& file, const QByteArray& content)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Showing the pending entries at once puts the row into the model before returning, so a test
    // can read its cells straight away.
    void add(const QString& type, const QString& message)
    {
        emit dock_.writeEntry(type, message);
        dock_.showPendingEntries();
    }

    // Returns once the export is over, whether it succeeded, failed or was cancelled with an empty
    // path. Tests that act during an export call exportToFile themselves.
    void exportAs(const QString& typed, const QString& filter)
    {
        dialogs_->path = typed;
        dialogs_->filter = filter;
        dock_.exportToFile();
        ASSERT_TRUE(waitFor([this] { return !dock_.isExporting(); }));
    }

    // The file a one-step export of the log as it is now would write.
    QByteArray expectedText() const
    {
        // Messages are copied as they are, so this holds only for those without tabs or line
        // breaks, such as the ones from addRows. It reads the live model and must run before the
        // log is changed.
        QString text = QString::fromUtf8(kHeader);
        for (int r = 0; r < dock_.model()->rowCount(); ++r) {
            text += row(r, QStringLiteral("\t")) + cell(*dock_.model(), r, 2) + QLatin1Char('\n');
        }
        return text.toUtf8();
    }

    // Numbered messages make a lost, repeated or misplaced row visible in the comparison.
    void addRows(int count)
    {
        QVector<LogRow> rows;
        for (int i = 0; i < count; ++i) {
            rows.append(
                LogRow{LoggerTreeModel::currentTime(), QStringLiteral("Info"), QStringLiteral("entry %1").arg(i)});
        }
        dock_.model()->appendRows(rows);
    }

    // The time and type columns, each followed by the separator. The message is left to the caller
    // because its form depends on the format.
    QString row(int r, const QString& separator) const
    {
        const LoggerTreeModel& m = *dock_.model();
        return cell(m, r, 0) + separator + cell(m, r, 1) + separator;
    }

    // Declared before the dock and therefore destroyed after it: a dock closed during an export
    // still finishes the file, and needs the folder for that.
    QTemporaryDir folder_;
    LoggerDockWidget dock_;
    ScriptedDialogs* dialogs_ = nullptr;
};

// The file name the export ends up with, and how one message is written in it.
TEST_F(LogExport, NamesAndFieldsOfTheExportedFile)
{
    // Only the last suffix of the file name is replaced, so "my.log.2024.txt" becomes
    // "my.log.2024.csv", while a leading dot or one in a folder name starts no suffix. In text,
    // each tab, carriage return and line feed turns into one space, hence two between "one" and
    // "two". In CSV, a comma, quote or line break puts the field in quotes and inner quotes are
    // doubled, but a tab stays bare.
    const struct {
        const char* typed;
        bool csv;
        const char* written;
        const char* message;
        const char* field;
    } cases[] = {
        {"log.txt", true, "log.csv", "plain", "plain"},
        {"log", true, "log.csv", "a, b", "\"a, b\""},
        {"log", false, "log.txt", "a, b", "a, b"},
        {"my.log.2024.txt", true, "my.log.2024.csv", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"my.log.2024.txt", false, "my.log.2024.txt", "say \"hi\"", "say \"hi\""},
        {"report.csv", false, "report.txt", "tab\there", "tab here"},
        {"report.csv", true, "report.csv", "tab\there", "tab\there"},
        {"lines.txt", false, "lines.txt", "one\r\ntwo\nthree", "one  two three"},
        {"lines.txt", true, "lines.csv", "one\r\ntwo", "\"one\r\ntwo\""},
        {"log.TXT", false, "log.txt", "x", "x"},
        {"log.", true, "log.csv", "x", "x"},
        {".hidden", false, ".hidden.txt", "x", "x"},
        {"dotted.dir/log", true, "dotted.dir/log.csv", "x", "x"},
    };
    // The export does not create missing folders, so the "dotted.dir/log" case needs this one
    // beforehand.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("dotted.dir")));
    for (const auto& c : cases) {
        // Leaves the case's own entry as row 0, the row the expected line is built from.
        dock_.model()->removeRows(0, dock_.model()->rowCount());
        add(QStringLiteral("Info"), QString::fromUtf8(c.message));
        const QString separator = c.csv ? QStringLiteral(",") : QStringLiteral("\t");
        exportAs(path(QString::fromUtf8(c.typed)), c.csv ? kCsv : kText);

        const QString written = path(QString::fromUtf8(c.written));
        const QByteArray expected = kHeader + (row(0, separator) + QString::fromUtf8(c.field) + "\n").toUtf8();
        EXPECT_EQ(read(written), expected) << c.typed << (c.csv ? " as CSV" : " as text");
        // Several cases end in the same name, log.csv among them. A leftover would bring up the
        // overwrite question and could pass for the new export.
        QFile::remove(written);
    }
    EXPECT_TRUE(dialogs_->warnings.isEmpty()) << dialogs_->warnings.join('\n').toStdString();
}

TEST_F(LogExport, RowsHiddenByTheFilterAreExportedToo)
{
    add(QStringLiteral("Info"), QStringLiteral("shown"));
    add(QStringLiteral("Error"), QStringLiteral("hidden by the filter"));
    ASSERT_TRUE(filterBy(dock_, QStringLiteral("shown")));
    // Without this check the test would also pass if the filter had hidden nothing.
    ASSERT_EQ(dock_.proxyModel()->rowCount(), 1);

    exportAs(path(QStringLiteral("all")), kText);
    // Both rows are read from the dock's full model, where the hidden one is still row 1.
    const QByteArray expected =
        kHeader +
        (row(0, QStringLiteral("\t")) + "shown\n" + row(1, QStringLiteral("\t")) + "hidden by the filter\n").toUtf8();
    EXPECT_EQ(read(path(QStringLiteral("all.txt"))), expected);
}

TEST_F(LogExport, AnExistingFileIsReplacedOnlyAfterConfirmingItsFinalName)
{
    write(path(QStringLiteral("my.csv")), "someone else's");
    write(path(QStringLiteral("log.csv")), "earlier export");
    add(QStringLiteral("Info"), QStringLiteral("entry"));

    // Only the last suffix changes, so the file named up to the first dot stays alone.
    exportAs(path(QStringLiteral("my.log.2024.txt")), kCsv);
    EXPECT_TRUE(dialogs_->overwriteAsked.isEmpty());
    EXPECT_EQ(read(path(QStringLiteral("my.csv"))), QByteArray("someone else's"));

    dialogs_->overwrite = false;
    exportAs(path(QStringLiteral("log.txt")), kCsv);
    // The question names the file that would be replaced, log.csv, not the typed log.txt, and is
    // asked once.
    EXPECT_EQ(dialogs_->overwriteAsked, QStringList({path(QStringLiteral("log.csv"))}));
    EXPECT_EQ(read(path(QStringLiteral("log.csv"))), QByteArray("earlier export"));

    dialogs_->overwrite = true;
    exportAs(path(QStringLiteral("log.txt")), kCsv);
    EXPECT_TRUE(read(path(QStringLiteral("log.csv"))).startsWith(kHeader));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("log.txt"))));
}

// A long log is written a part per event-loop pass, as it was when the export began: rows that
// arrive or go meanwhile, wherever they are, do not change the file.
TEST_F(LogExport, ALongLogIsWrittenWholeInPartsWhileTheLogChanges)
{
    // Two full parts and one row over, so the export needs a third part and cannot be done after a
    // single pass.
    const int held = 2 * LogExportJob::kChunkRows + 1;
    const struct {
        const char* change;
        std::function<void(LoggerTreeModel&)> apply;
    } cases[] = {
        {"append", [](LoggerTreeModel& log) { log.appendRow(QStringLiteral("Error"), QStringLiteral("later")); }},
        {"drop the oldest", [](LoggerTreeModel& log) { log.removeRows(0, 10); }},
        {"remove rows not yet written", [](LoggerTreeModel& log) { log.removeRows(held - 100, 3); }},
        {"insert rows not yet written", [](LoggerTreeModel& log) { log.insertRows(held - 100, 2); }},
        {"insert rows already written", [](LoggerTreeModel& log) { log.insertRows(1, 2); }},
        {"clear", [](LoggerTreeModel& log) { log.removeRows(0, log.rowCount()); }},
    };
    QAction* exportAction = actionNamed(dock_, QStringLiteral("Export to file"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        dock_.model()->removeRows(0, dock_.model()->rowCount());
        addRows(held);
        const QByteArray expected = expectedText();
        dialogs_->path = path(QStringLiteral("long.txt"));
        // Called directly because exportAs would wait for the end, and the change has to fall
        // between the start and the last part.
        dock_.exportToFile();
        ASSERT_TRUE(dock_.isExporting()) << "the export is written in parts";
        EXPECT_FALSE(exportAction->isEnabled()) << "one export at a time";
        c.apply(*dock_.model());
        QApplication::processEvents();
        ASSERT_TRUE(dock_.isExporting()) << "one pass wrote more than a part";
        ASSERT_TRUE(waitFor([this] { return !dock_.isExporting(); }));
        EXPECT_TRUE(exportAction->isEnabled());
        EXPECT_EQ(read(path(QStringLiteral("long.txt"))), expected);
    }
    EXPECT_TRUE(dialogs_->warnings.isEmpty()) << dialogs_->warnings.join('\n').toStdString();
}

// The program may end while an export is being written: the file is still complete.
TEST_F(LogExport, ClosingTheWindowFinishesTheExport)
{
    // A dock of its own, since the test has to destroy it in the middle of an export.
    auto dock = std::make_unique<LoggerDockWidget>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs->path = path(QStringLiteral("closing.csv"));
    dialogs->filter = kCsv;
    dock->setDialogs(std::move(dialogs));
    QVector<LogRow> rows;
    // One row more than a part holds, so something is left to write when the dock goes.
    for (int i = 0; i < LogExportJob::kChunkRows + 1; ++i) {
        rows.append(LogRow{QStringLiteral("12:00:00:000"), QStringLiteral("Info"), QStringLiteral("row %1").arg(i)});
    }
    dock->model()->appendRows(rows);
    dock->exportToFile();
    ASSERT_TRUE(dock->isExporting());
    // No event loop runs between the start and this line, so the remaining row can only be written
    // during destruction.
    dock.reset();
    const QList<QByteArray> lines = read(path(QStringLiteral("closing.csv"))).split('\n');
    // Splitting yields the five header lines, one piece per row and an empty piece after the final
    // newline: 3 rows would give 9.
    ASSERT_EQ(lines.size(), 5 + rows.size() + 1);
    EXPECT_EQ(lines.at(5), QByteArray("12:00:00:000,Info,row 0"));
    EXPECT_EQ(lines.at(5 + rows.size() - 1), QStringLiteral("12:00:00:000,Info,row %1").arg(rows.size() - 1).toUtf8());
}

// Each failure is shown to the user with the file and the reason, and also goes to the journal.
TEST_F(LogExport, FilesThatCannotBeOpenedOrWrittenAreReported)
{
    JournalWatcher watcher;
    QStringList journal;
    // Being the connection's context, it has the lambda run in the test's thread, and as it is
    // destroyed before the list, no message can reach a list that is gone.
    QObject receiver;
    QObject::connect(&watcher, &JournalWatcher::logJournalMessage, &receiver,
                     [&journal](const QString&, const QString& message, Level level) {
                         if (level == Level::Error) {
                             journal.append(message);
                         }
                     });
    // Checks the latest warning, then waits for the same text in the journal, which may arrive
    // later than the dialog.
    const auto reported = [&](const QString& file, const QString& reason) {
        ASSERT_FALSE(dialogs_->warnings.isEmpty());
        const QString shown = dialogs_->warnings.last();
        EXPECT_TRUE(shown.contains(file)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(reason, Qt::CaseInsensitive)) << shown.toStdString();
        EXPECT_TRUE(waitFor([&] { return journal.contains(shown); })) << journal.join('\n').toStdString();
    };
    add(QStringLiteral("Info"), QStringLiteral("entry"));

    exportAs(QString(), kText);
    EXPECT_TRUE(dialogs_->warnings.isEmpty()) << "cancelling is no failure";

    const QString unopenable = path(QStringLiteral("no/such/folder/log.txt"));
    exportAs(unopenable, kText);
    // Warnings add up through this test, so the sizes 1, 2, 3 and 4 show that each failure is
    // reported exactly once.
    ASSERT_EQ(dialogs_->warnings.size(), 1);
    reported(unopenable, QStringLiteral("No such file or directory"));

    // A folder nobody can write into, whoever runs the test: a plain file in its place.
    write(path(QStringLiteral("plain")), "not a folder");
    const QString inFile = path(QStringLiteral("plain/log.txt"));
    exportAs(inFile, kText);
    ASSERT_EQ(dialogs_->warnings.size(), 2);
    reported(inFile, QStringLiteral("Not a directory"));

    // A pipe nobody reads fails at once with the system's reason instead of holding the window.
    // Should the export wait for a reader, one comes after a while and lets it go.
    const QString pipe = path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::atomic<bool> over{false};
    std::thread late([&] {
        // Up to 300 waits of 10 ms, about 3 s, before a reader opens the pipe, and as long again
        // before it closes. An export stuck in opening the pipe would thus take about 3 s and miss
        // the 1 s limit below, but not hang the test.
        for (int waited = 0; waited < 300 && !over; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int reader = over ? -1 : ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        for (int waited = 0; waited < 300 && !over; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reader >= 0) {
            ::close(reader);
        }
    });
    QElapsedTimer exporting;
    exporting.start();
    exportAs(pipe, kText);
    const qint64 took = exporting.elapsed();
    // Set before the join so that the thread stops within one 10 ms wait, and both come before the
    // next ASSERT: returning with the thread unjoined would end the whole process.
    over = true;
    late.join();
    EXPECT_LT(took, 1000) << "the export waited for a reader";
    ASSERT_EQ(dialogs_->warnings.size(), 3);
    reported(pipe, QStringLiteral("No such device or address"));

    // A device that takes no bytes: opening works, writing does not. Some containers have no
    // such device, and as root writing would then replace a plain file of that name.
    struct stat device {};
    // Skipping here marks the whole test as skipped, though the checks above have already run.
    if (stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode)) {
        GTEST_SKIP() << "/dev/full is not a character device here";
    }
    const QString full = path(QStringLiteral("full.txt"));
    // The link's name already ends in .txt, so the export keeps it and writes through it to the
    // device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    exportAs(full, kText);
    ASSERT_EQ(dialogs_->warnings.size(), 4);
    reported(full, QStringLiteral("No space left on device"));
}

// Far more rows than a pipe holds: the export meets the reader's end, and the window waits for
// it no longer than a write's bound.
TEST_F(LogExport, APipeWhoseReaderLeavesOrStopsReadingFailsTheExportWithItsReason)
{
    // Writing to a pipe whose reader has left raises SIGPIPE, which by default ends the process.
    // When it is ignored, the write fails with an error that the export can report.
    const testsupport::BrokenPipeIgnored asTheProgramDoes;
    addRows(2 * LogExportJob::kChunkRows + 1);
    int pipes = 0;
    for (const testsupport::PipeCase& row : testsupport::kPipeCases) {
        SCOPED_TRACE(row.what);
        const QString pipe = path(QStringLiteral("pipe%1.txt").arg(++pipes));
        const testsupport::PipeReader reader(QFile::encodeName(pipe).toStdString(), row.kind);
        ASSERT_TRUE(reader.made());
        // Lets the size of 1 below count this case's warning alone.
        dialogs_->warnings.clear();
        exportAs(pipe, kText);
        ASSERT_EQ(dialogs_->warnings.size(), 1);
        EXPECT_TRUE(dialogs_->warnings.first().contains(pipe)) << dialogs_->warnings.first().toStdString();
        EXPECT_TRUE(dialogs_->warnings.first().contains(QLatin1String(row.failure)))
            << dialogs_->warnings.first().toStdString();
        EXPECT_FALSE(reader.letGo()) << "the export waited for good";
    }
}

}  // namespace
