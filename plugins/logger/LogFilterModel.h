// The rows of the log that match the filter wildcard, in the log's order.
//
// A long log takes seconds to match, so a changed wildcard waits until typing pauses and is then
// worked out a bounded chunk of rows per event-loop pass. Until the last chunk is done the view
// keeps the rows of the wildcard before, and rows appended meanwhile join them as they match it;
// the new result replaces the shown one in one step. Appending and dropping the oldest rows cost
// the rows they touch, not the rows held.
#pragma once

#include <QAbstractProxyModel>
#include <QPointer>
#include <QRegExp>
#include <QTimer>
#include <deque>

class LoggerTreeModel;

class LogFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit LogFilterModel(QObject* parent = nullptr);

    // Takes a LoggerTreeModel; any other model shows no rows.
    void setSourceModel(QAbstractItemModel* sourceModel) override;

    // Matched as a substring of any column, case-sensitive; empty shows every row.
    void setFilterWildcard(const QString& pattern);
    // The wildcard the shown rows match.
    QString appliedWildcard() const { return applied_.pattern(); }
    // A wildcard is waiting for typing to pause or being worked out.
    bool isFiltering() const { return settleTimer_.isActive() || isWorkingOut(); }
    // Typing has paused and the rows are being matched, a chunk per event-loop pass.
    bool isWorkingOut() const { return chunkTimer_.isActive(); }

    static constexpr int kSettleMs = 250;
    static constexpr int kChunkRows = 4096;
    static constexpr int kChunkMs = 15;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

signals:
    void filterApplied(const QString& pattern);

private:
    // Source rows are kept as row + offset_, so dropping the oldest rows shifts no entry.
    using Rows = std::deque<qint64>;

    bool showsAll() const { return applied_.isEmpty(); }
    bool accepts(const QRegExp& wildcard, int sourceRow) const;
    int sourceRowAt(int row) const;
    int firstAtOrAfter(const Rows& rows, int sourceRow) const;

    void startPass();
    void continuePass();
    void finishPass();

    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onModelReset();
    void forget(Rows& rows, int first, int last);

    QPointer<LoggerTreeModel> log_;
    QRegExp applied_;
    QRegExp typed_;
    Rows shown_;
    // The pass in progress: the rows matching typed_ before scan_.
    Rows next_;
    int scan_ = 0;
    qint64 offset_ = 0;
    QTimer settleTimer_;
    QTimer chunkTimer_;
};
