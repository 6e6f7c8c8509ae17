// An export of the log to a file, written a bounded part per event-loop pass.
//
// Formatting and writing a long log at once froze the window for most of a second. The job
// writes the rows the log held when the export began: it copies them a part at a time, and
// any about to be removed just before they go.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QVector>
#include <memory>

#include "LogExport.h"
#include "crumbix/SafeFile.h"
#include "LoggerTreeModel.h"

class LogExportJob : public QObject {
    Q_OBJECT
public:
    LogExportJob(QString path, logexport::Format format, const LoggerTreeModel& log, QObject* parent = nullptr);

    // Opens the file and writes the first part; the rest follows a part per pass. Empty when
    // the file is open, else why it could not be opened (and finished is not emitted).
    QString start();
    // Writes what is left at once.
    void finishNow();
    bool isRunning() const { return file_ != nullptr; }
    // Why writing failed; empty while running and after success.
    QString error() const { return error_; }

    static constexpr int kChunkRows = 4096;
    static constexpr int kChunkMs = 15;

signals:
    // Once the last part is written or writing failed; empty on success.
    void finished(const QString& error);

private:
    void copyUpTo(int end);
    void detach();
    void onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    // False once nothing is left to write.
    bool writePart(bool bounded);
    QString writeError() const;
    void finish(const QString& error);

    QString path_;
    logexport::Format format_;
    QPointer<const LoggerTreeModel> log_;
    // The log's rows before copied_ are copied, those from total_ on came after the start.
    int copied_ = 0;
    int total_ = 0;
    // Copied and not yet written from next_ on.
    QVector<LogRow> rows_;
    int next_ = 0;
    // Put in place only once all of it is written, so a failed export keeps an earlier file.
    std::unique_ptr<crumbix::SafeFile> file_;
    QTextStream stream_;
    QTimer partTimer_;
    QString error_;
};
