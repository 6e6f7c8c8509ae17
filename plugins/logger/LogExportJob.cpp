#include "LogExportJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <utility>

LogExportJob::LogExportJob(QString path, logexport::Format format, const LoggerTreeModel& log, QObject* parent)
    : QObject(parent), path_(std::move(path)), format_(format), log_(&log), total_(log.rowCount())
{
    connect(&log, &QAbstractItemModel::rowsAboutToBeInserted, this, &LogExportJob::onRowsAboutToBeInserted);
    connect(&log, &QAbstractItemModel::rowsAboutToBeRemoved, this, &LogExportJob::onRowsAboutToBeRemoved);
    connect(&log, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        copyUpTo(total_);
        detach();
    });
    // Zero interval: one part per event-loop pass, after the events waiting in it.
    partTimer_.setInterval(0);
    connect(&partTimer_, &QTimer::timeout, this, [this] { writePart(true); });
}

void LogExportJob::copyUpTo(int end)
{
    // The log's owner finishes an export before the log goes.
    if (!log_) {
        detach();
        return;
    }
    for (end = qMin(end, total_); copied_ < end; ++copied_) {
        const LoggerTreeItem* item = log_->itemAt(copied_);
        rows_.append(LogRow{item->time(), item->type(), item->message()});
    }
}

// Nothing more is copied.
void LogExportJob::detach()
{
    total_ = copied_;
    if (log_) {
        disconnect(log_, nullptr, this, nullptr);
    }
}

// New rows are not exported: the rows before them are copied first, and the rows left to copy
// move down past them.
void LogExportJob::onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || first >= total_) {
        return;
    }
    copyUpTo(first);
    const int count = last - first + 1;
    copied_ += count;
    total_ += count;
}

// Rows about to go are copied first, with those before them so that the order stays.
void LogExportJob::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || first >= total_) {
        return;
    }
    last = qMin(last, total_ - 1);
    copyUpTo(last + 1);
    const int count = last - first + 1;
    copied_ -= count;
    total_ -= count;
}

QString LogExportJob::start()
{
    auto file = std::make_unique<crumbix::SafeFile>(path_);
    if (!file->open()) {
        return QStringLiteral("Couldn't open %1 for writing: %2")
            .arg(QDir::toNativeSeparators(path_), file->errorString());
    }
    file_ = std::move(file);
    stream_.setDevice(&file_->device());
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
    return QStringLiteral("Couldn't write %1: %2").arg(QDir::toNativeSeparators(path_), file_->errorString());
}

bool LogExportJob::writePart(bool bounded)
{
    if (!isRunning()) {
        return false;
    }
    if (next_ == rows_.size()) {
        rows_.clear();
        next_ = 0;
        copyUpTo(bounded ? copied_ + kChunkRows : total_);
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
    if (stream_.status() != QTextStream::Ok || file_->failed()) {
        finish(writeError());
        return false;
    }
    if (next_ < rows_.size() || copied_ < total_) {
        return true;
    }
    stream_.setDevice(nullptr);
    finish(file_->commit() ? QString() : writeError());
    return false;
}

void LogExportJob::finish(const QString& error)
{
    partTimer_.stop();
    stream_.setDevice(nullptr);
    // Dropped before its commit, the file leaves the target as it was.
    file_.reset();
    rows_.clear();
    detach();
    error_ = error;
    emit finished(error);
}
