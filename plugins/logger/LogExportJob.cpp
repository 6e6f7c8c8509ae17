#include "LogExportJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <utility>

LogExportJob::LogExportJob(QString path, logexport::Format format, QVector<LogRow> rows, QObject* parent)
    : QObject(parent), path_(std::move(path)), format_(format), rows_(std::move(rows)), file_(path_)
{
    // Zero interval: one part per event-loop pass, after the events waiting in it.
    partTimer_.setInterval(0);
    connect(&partTimer_, &QTimer::timeout, this, [this] { writePart(true); });
}

QString LogExportJob::start()
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return QStringLiteral("Couldn't open %1 for writing: %2")
            .arg(QDir::toNativeSeparators(path_), file_.errorString());
    }
    stream_.setDevice(&file_);
    stream_.setCodec("UTF-8");
    stream_ << logexport::headerBlock();
    if (writePart(true)) {
        partTimer_.start();
    }
    return {};
}

void LogExportJob::finishNow()
{
    while (writePart(false)) {
    }
}

QString LogExportJob::writeError() const
{
    return QStringLiteral("Couldn't write %1: %2").arg(QDir::toNativeSeparators(path_), file_.errorString());
}

bool LogExportJob::writePart(bool bounded)
{
    if (!isRunning()) {
        return false;
    }
    const int end = bounded ? qMin(rows_.size(), next_ + kChunkRows) : rows_.size();
    QElapsedTimer elapsed;
    elapsed.start();
    while (next_ < end) {
        const LogRow& row = rows_.at(next_++);
        stream_ << logexport::formatRow({row.time, row.type, row.message}, format_);
        if (bounded && next_ % 256 == 0 && elapsed.elapsed() >= kChunkMs) {
            break;
        }
    }
    // The stream hands its buffer to the file, which passes it on: a failed write shows here.
    stream_.flush();
    if (stream_.status() != QTextStream::Ok || file_.error() != QFileDevice::NoError) {
        finish(writeError());
        return false;
    }
    if (next_ < rows_.size()) {
        return true;
    }
    const bool flushed = file_.flush();
    const QString error = writeError();
    file_.close();
    finish(flushed && file_.error() == QFileDevice::NoError ? QString() : error);
    return false;
}

void LogExportJob::finish(const QString& error)
{
    partTimer_.stop();
    file_.close();
    rows_.clear();
    error_ = error;
    emit finished(error);
}
