/*
 * Keeps an ascending list of the log rows that match the applied wildcard and serves it to views
 * as a flat table. A new wildcard goes from setFilterWildcard through the settle timer to
 * startPass; continuePass then gathers matches in next_ until finishPass swaps them into shown_
 * inside a model reset. Meanwhile the log's signals keep shown_, next_, scan_ and offset_ in step
 * with its rows. While the applied wildcard is empty, shown_ stays empty and proxy rows equal
 * source rows.
 */
#include "LogFilterModel.h"

#include <QElapsedTimer>
#include <algorithm>

#include "LoggerTreeModel.h"

LogFilterModel::LogFilterModel(QObject* parent) : QAbstractProxyModel(parent)
{
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, &LogFilterModel::startPass);
    // Zero interval: one chunk per event-loop pass, after the events waiting in it.
    chunkTimer_.setInterval(0);
    connect(&chunkTimer_, &QTimer::timeout, this, &LogFilterModel::continuePass);
}

void LogFilterModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    beginResetModel();
    if (log_) {
        disconnect(log_, nullptr, this, nullptr);
    }
    QAbstractProxyModel::setSourceModel(sourceModel);
    log_ = qobject_cast<LoggerTreeModel*>(sourceModel);
    shown_.clear();
    next_.clear();
    offset_ = 0;
    applied_ = QRegExp();
    typed_ = QRegExp();
    settleTimer_.stop();
    chunkTimer_.stop();
    if (log_) {
        connect(log_, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    // When all rows show, the range is known before the log changes, so the insert
                    // is announced here and ended in onRowsInserted. Under a wildcard the new rows
                    // can be matched only once they exist, so onRowsInserted does both steps.
                    if (!parent.isValid() && showsAll()) {
                        beginInsertRows(QModelIndex(), first, last);
                    }
                });
        connect(log_, &QAbstractItemModel::rowsInserted, this, &LogFilterModel::onRowsInserted);
        connect(log_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &LogFilterModel::onRowsAboutToBeRemoved);
        connect(log_, &QAbstractItemModel::rowsRemoved, this, &LogFilterModel::onRowsRemoved);
        connect(log_, &QAbstractItemModel::dataChanged, this, &LogFilterModel::onDataChanged);
        connect(log_, &QAbstractItemModel::modelAboutToBeReset, this, &LogFilterModel::beginResetModel);
        connect(log_, &QAbstractItemModel::modelReset, this, &LogFilterModel::onModelReset);
    }
    endResetModel();
}

void LogFilterModel::setFilterWildcard(const QString& pattern)
{
    typed_ = QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard);
    // Matches gathered for the previous wildcard no longer count. Typing back to the applied one
    // needs no pass, since shown_ has been kept up to date; otherwise each call restarts the
    // settle time.
    chunkTimer_.stop();
    next_.clear();
    if (pattern == applied_.pattern()) {
        settleTimer_.stop();
        return;
    }
    settleTimer_.start();
}

bool LogFilterModel::accepts(const QRegExp& wildcard, int sourceRow) const
{
    const LoggerTreeItem* item = log_ ? log_->itemAt(sourceRow) : nullptr;
    if (item == nullptr) {
        return false;
    }
    return wildcard.indexIn(item->time()) != -1 || wildcard.indexIn(item->type()) != -1 ||
           wildcard.indexIn(item->message()) != -1;
}

int LogFilterModel::sourceRowAt(int row) const
{
    return showsAll() ? row : static_cast<int>(shown_[static_cast<size_t>(row)] - offset_);
}

int LogFilterModel::firstAtOrAfter(const Rows& rows, int sourceRow) const
{
    // Binary search, which relies on the ascending order of the entries. With offset_ 100, source
    // row 5 is sought as 105; when every entry lies before it the result is rows.size(), so check
    // it before reading an entry.
    return static_cast<int>(std::lower_bound(rows.begin(), rows.end(), sourceRow + offset_) - rows.begin());
}

void LogFilterModel::startPass()
{
    next_.clear();
    scan_ = 0;
    // An empty wildcard needs no row tested: finishPass switches straight to showing all.
    if (typed_.isEmpty()) {
        finishPass();
        return;
    }
    chunkTimer_.start();
}

void LogFilterModel::continuePass()
{
    // Read anew for each chunk, because rows may have come or gone since the last one.
    const int rows = log_ ? log_->rowCount() : 0;
    const int end = std::min(rows, scan_ + kChunkRows);
    QElapsedTimer elapsed;
    elapsed.start();
    while (scan_ < end) {
        if (accepts(typed_, scan_)) {
            next_.push_back(scan_ + offset_);
        }
        ++scan_;
        // The clock is read only once per 256 rows. Returning leaves chunkTimer_ running, so the
        // next pass of the event loop resumes at scan_.
        if (scan_ % 256 == 0 && elapsed.elapsed() >= kChunkMs) {
            return;
        }
    }
    if (scan_ >= rows) {
        finishPass();
    }
}

void LogFilterModel::finishPass()
{
    chunkTimer_.stop();
    // applied_ and shown_ must change together inside the reset: rowCount() and the mappings
    // choose their branch by applied_, so one without the other would give views the wrong rows.
    beginResetModel();
    applied_ = typed_;
    shown_.swap(next_);
    next_.clear();
    if (showsAll()) {
        shown_.clear();
    }
    endResetModel();
    emit filterApplied(applied_.pattern());
}

void LogFilterModel::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    if (showsAll()) {
        endInsertRows();
    } else {
        const int count = last - first + 1;
        // Entries at or after the insertion move down before the new matches go in at the same
        // place. With shown_ 2, 5, 9, offset_ 0 and rows 5 to 6 inserted, at is 1 and the list
        // becomes 2, 7, 11, then 2, 5, 6, 7, 11 if both match.
        const int at = firstAtOrAfter(shown_, first);
        for (auto it = shown_.begin() + at; it != shown_.end(); ++it) {
            *it += count;
        }
        Rows matching;
        for (int row = first; row <= last; ++row) {
            if (accepts(applied_, row)) {
                matching.push_back(row + offset_);
            }
        }
        if (!matching.empty()) {
            beginInsertRows(QModelIndex(), at, at + static_cast<int>(matching.size()) - 1);
            shown_.insert(shown_.begin() + at, matching.begin(), matching.end());
            endInsertRows();
        }
    }
    // An append is reached by the pass in progress; rows put in front of its position are not.
    if (chunkTimer_.isActive() && first < scan_) {
        startPass();
    }
}

void LogFilterModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    if (showsAll()) {
        beginRemoveRows(QModelIndex(), first, last);
        return;
    }
    // The removed rows hold the proxy positions from up to, but not including, to. If none of them
    // is shown, views are told nothing.
    const int from = firstAtOrAfter(shown_, first);
    const int to = firstAtOrAfter(shown_, last + 1);
    if (from < to) {
        beginRemoveRows(QModelIndex(), from, to - 1);
    }
}

void LogFilterModel::forget(Rows& rows, int first, int last)
{
    // With entries 3, 8, 12 and offset_ 0, removing rows 8 to 9 drops 8 and turns 12 into 10.
    // Removing rows 0 to 1 leaves the entries as stored; once offset_ is 2, 12 stands for row 10.
    const auto from = rows.begin() + firstAtOrAfter(rows, first);
    const auto to = rows.begin() + firstAtOrAfter(rows, last + 1);
    const auto after = rows.erase(from, to);
    // Rows after a removal further down move up; after the oldest rows went, offset_ does that.
    if (first > 0) {
        const int count = last - first + 1;
        for (auto it = after; it != rows.end(); ++it) {
            *it -= count;
        }
    }
}

void LogFilterModel::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    const int count = last - first + 1;
    // Worked out before forget() erases the entries, with the same test as onRowsAboutToBeRemoved,
    // so that endRemoveRows() is called exactly when beginRemoveRows() was.
    const bool bracketed = showsAll() || firstAtOrAfter(shown_, first) < firstAtOrAfter(shown_, last + 1);
    forget(shown_, first, last);
    forget(next_, first, last);
    // Raised only after both lists are trimmed, as the searches in forget() need the old value.
    if (first == 0) {
        offset_ += count;
    }
    // scan_ stays at the first row not yet tested: from 100, removing rows 10 to 19 gives 90, and
    // removing rows 95 to 104 gives 95.
    if (scan_ > last) {
        scan_ -= count;
    } else if (scan_ > first) {
        scan_ = first;
    }
    if (bracketed) {
        endRemoveRows();
    }
}

void LogFilterModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (topLeft.parent().isValid()) {
        return;
    }
    if (showsAll()) {
        emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()));
    } else {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            // Searched anew for each row, as the row before may have joined or left shown_. For a
            // hidden row the search lands on the next shown one, hence the comparison that
            // follows.
            const int at = firstAtOrAfter(shown_, row);
            const bool shown = at < static_cast<int>(shown_.size()) && shown_[static_cast<size_t>(at)] == row + offset_;
            const bool matches = accepts(applied_, row);
            if (shown && matches) {
                emit dataChanged(index(at, 0), index(at, columnCount() - 1));
            } else if (shown) {
                beginRemoveRows(QModelIndex(), at, at);
                shown_.erase(shown_.begin() + at);
                endRemoveRows();
            } else if (matches) {
                beginInsertRows(QModelIndex(), at, at);
                shown_.insert(shown_.begin() + at, row + offset_);
                endInsertRows();
            }
        }
    }
    // Rows before scan_ were tested with their old text, so the pass starts over; later ones are
    // still to be read.
    if (chunkTimer_.isActive() && topLeft.row() < scan_) {
        startPass();
    }
}

// Ends the reset begun on modelAboutToBeReset. The applied wildcard is matched against the whole
// log in one go, so shown_ is complete when views read it again; a pass in progress carries on
// from row 0.
void LogFilterModel::onModelReset()
{
    shown_.clear();
    next_.clear();
    offset_ = 0;
    scan_ = 0;
    const int rows = log_ ? log_->rowCount() : 0;
    for (int row = 0; !showsAll() && row < rows; ++row) {
        if (accepts(applied_, row)) {
            shown_.push_back(row);
        }
    }
    endResetModel();
}

QModelIndex LogFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex LogFilterModel::parent(const QModelIndex&) const
{
    return {};
}

int LogFilterModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !log_) {
        return 0;
    }
    return showsAll() ? log_->rowCount() : static_cast<int>(shown_.size());
}

int LogFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !log_ ? 0 : log_->columnCount();
}

bool LogFilterModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QVariant LogFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        return log_ ? log_->headerData(section, orientation, role) : QVariant();
    }
    // Vertical headers number the rows by their place in the view, not by their row in the log.
    return QAbstractItemModel::headerData(section, orientation, role);
}

QModelIndex LogFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !log_) {
        return {};
    }
    return log_->index(sourceRowAt(proxyIndex.row()), proxyIndex.column());
}

QModelIndex LogFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != log_) {
        return {};
    }
    if (showsAll()) {
        return index(sourceIndex.row(), sourceIndex.column());
    }
    const int at = firstAtOrAfter(shown_, sourceIndex.row());
    if (at >= static_cast<int>(shown_.size()) || shown_[static_cast<size_t>(at)] != sourceIndex.row() + offset_) {
        return {};
    }
    return index(at, sourceIndex.column());
}
