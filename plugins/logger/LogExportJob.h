// An export of the log to a file, written a bounded part per event-loop pass.
//
// Formatting and writing a long log at once froze the window for most of a second. The job
// writes the rows as they were when the export began; the log may change meanwhile.
#pragma once

#include <QFile>
#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <QVector>

#include "LogExport.h"
#include "LoggerTreeModel.h"

class LogExportJob : public QObject {
    Q_OBJECT
public:
    LogExportJob(QString path, logexport::Format format, QVector<LogRow> rows, QObject* parent = nullptr);

    // Opens the file and writes the first part; the rest follows a part per pass. Empty when
    // the file is open, else why it could not be opened (and finished is not emitted).
    QString start();
    // Writes what is left at once.
    void finishNow();
    bool isRunning() const { return file_.isOpen(); }
    // Why writing failed; empty while running and after success.
    QString error() const { return error_; }

    static constexpr int kChunkRows = 4096;
    static constexpr int kChunkMs = 15;

signals:
    // Once the last part is written or writing failed; empty on success.
    void finished(const QString& error);

private:
    // False once nothing is left to write.
    bool writePart(bool bounded);
    QString writeError() const;
    void finish(const QString& error);

    QString path_;
    logexport::Format format_;
    QVector<LogRow> rows_;
    int next_ = 0;
    QFile file_;
    QTextStream stream_;
    QTimer partTimer_;
    QString error_;
};
