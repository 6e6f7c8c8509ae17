/*
 * Stores the log as items under a hidden root and presents them to views as a flat table of three
 * columns. New entries come through appendRows, which first makes room by dropping the oldest
 * rows, then inserts the batch complete with its texts. insertRows and setData offer the generic
 * way, where rows start blank and are filled cell by cell. Changes to the rows are enclosed in the
 * begin and end calls of QAbstractItemModel, on which views and proxies rely. droppedRows_ grows
 * with each row lost to the limit and returns to zero when removeRows empties the log.
 */
#include "LoggerTreeModel.h"

#include "LocalClock.h"
#include "LogLevels.h"
#include "framework/PlainText.h"

LoggerTreeModel::LoggerTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(new LoggerTreeItem),
      debugIcon_(QStringLiteral(":img/debug.png")),
      infoIcon_(QStringLiteral(":img/info.png")),
      warningIcon_(QStringLiteral(":img/warning.png")),
      errorIcon_(QStringLiteral(":img/error.png")),
      remoteDeviceEventIcon_(QStringLiteral(":img/subwindowCamera.png"))
{
}

LoggerTreeModel::~LoggerTreeModel()
{
    // The root has no QObject parent, so it must be deleted here; its destructor deletes the rows.
    delete root_;
}

// An invalid index stands for the root, as is usual in Qt models. A valid one carries the item
// pointer that index put there, so it must belong to this model and its row must still exist.
LoggerTreeItem* LoggerTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<LoggerTreeItem*>(index.internalPointer()) : root_.data();
}

QModelIndex LoggerTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount() || !root_) {
        return {};
    }
    // The row needs no check of its own: child returns null outside the list, which becomes an
    // invalid index.
    LoggerTreeItem* child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex LoggerTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return {};
    }
    LoggerTreeItem* parentItem = itemOf(index)->parentItem();
    // Log rows sit directly under the root and end here, which makes the table flat for views. It
    // also spares them the linear search in row, which the last line needs for deeper items.
    if (parentItem == nullptr || parentItem == root_) {
        return {};
    }
    return createIndex(parentItem->row(), 0, parentItem);
}

int LoggerTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children. The invalid index of the top level has column
    // -1 and passes.
    if (parent.column() > 0 || !root_) {
        return 0;
    }
    return itemOf(parent)->childCount();
}

int LoggerTreeModel::columnCount(const QModelIndex&) const
{
    return 3;
}

QIcon LoggerTreeModel::iconOf(const QString& type) const
{
    if (type == logtypes::kDebug) {
        return debugIcon_;
    }
    if (type == logtypes::kInfo) {
        return infoIcon_;
    }
    if (type == logtypes::kWarning) {
        return warningIcon_;
    }
    if (type == logtypes::kError) {
        return errorIcon_;
    }
    if (type == logtypes::kRemoteDeviceEvent) {
        return remoteDeviceEventIcon_;
    }
    return {};
}

QVariant LoggerTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const LoggerTreeItem* item = itemOf(index);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case TimeColumn:
                    return item->time();
                case TypeColumn:
                    return item->type();
                case MessageColumn:
                    return item->message();
                default:
                    return {};
            }
        case Qt::DecorationRole:
            if (index.column() == TypeColumn) {
                const QIcon icon = iconOf(item->type());
                return icon.isNull() ? QVariant() : QVariant(icon);
            }
            return {};
        // The same in each column: the whole message, which may be wider than the view.
        case Qt::ToolTipRole:
            return plaintext::toolTip(item->message());
        default:
            return {};
    }
}

QVariant LoggerTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case TimeColumn:
            return tr("Time");
        case TypeColumn:
            return tr("Type");
        case MessageColumn:
            return tr("Message");
        default:
            return {};
    }
}

bool LoggerTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid()) {
        return false;
    }
    LoggerTreeItem* item = itemOf(index);
    switch (index.column()) {
        case TimeColumn:
            item->setTime(value.toString());
            break;
        case TypeColumn:
            item->setType(value.toString());
            break;
        case MessageColumn:
            item->setMessage(value.toString());
            break;
        default:
            break;
    }
    // Sent without a list of roles, meaning that any may have changed: a new type alters text and
    // icon, a new message alters text and tool tip.
    emit dataChanged(index, index);
    return true;
}

// The check shared by insertRows and removeRows. A row equal to the count passes, as it means
// inserting at the end; removeRows rejects it by its own test. With 10 rows, removing 1 at row 10
// fails because 10 < 11.
bool LoggerTreeModel::refuses(int row, int count) const
{
    return !root_ || count <= 0 || row < 0 || row > root_->childCount();
}

bool LoggerTreeModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (refuses(row, count)) {
        return false;
    }
    LoggerTreeItem* parentItem = itemOf(parent);
    if (row > parentItem->childCount()) {
        return false;
    }
    // The last row is inclusive: 2 rows at row 3 are announced as 3 to 4.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        parentItem->insertChild(row + i, new LoggerTreeItem(parentItem));
    }
    endInsertRows();
    return true;
}

bool LoggerTreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (refuses(row, count)) {
        return false;
    }
    LoggerTreeItem* parentItem = itemOf(parent);
    if (parentItem->childCount() < row + count) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    parentItem->removeChildren(row, count);
    endRemoveRows();
    // An emptied log starts counting anew. dropOldest removes its rows without passing through
    // here, so the limit can push out every row and the count still stands.
    if (root_->childCount() == 0 && droppedRows_ != 0) {
        droppedRows_ = 0;
        emit droppedRowsChanged(droppedRows_);
    }
    return true;
}

QString LoggerTreeModel::currentTime()
{
    // One clock per thread, kept between calls, so threads share no clock state and a long batch
    // does not build a clock for each row.
    thread_local LocalClock clock;
    return clock.now();
}

bool LoggerTreeModel::appendRow(const QString& type, const QString& message)
{
    return appendRows({LogRow{currentTime(), type, message}});
}

const LoggerTreeItem* LoggerTreeModel::itemAt(int row) const
{
    return root_ ? root_->child(row) : nullptr;
}

void LoggerTreeModel::setMaximumRows(int rows)
{
    // A limit of 0 would leave appendRows nothing to insert, and it would announce a range whose
    // end lies before its start.
    maximumRows_ = qMax(1, rows);
}

// The caller must not ask for more rows than are held: removeChildren would refuse after the
// removal had been announced. The count is signalled after endRemoveRows, when listeners can read
// the model again.
void LoggerTreeModel::dropOldest(int count)
{
    if (count <= 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), 0, count - 1);
    root_->removeChildren(0, count);
    endRemoveRows();
    droppedRows_ += count;
    emit droppedRowsChanged(droppedRows_);
}

bool LoggerTreeModel::appendRows(const QVector<LogRow>& rows)
{
    if (!root_ || rows.isEmpty()) {
        return false;
    }
    // Rows that would be pushed out by their own batch are never inserted.
    const int skipped = qMax(0, rows.size() - maximumRows_);
    // With a limit of 100, 40 rows held and a batch of 130, skipped is 30 and added is 100. All 40
    // held rows then go as well, and the dropped count rises by 70.
    const int added = rows.size() - skipped;
    // A view pays for the rows it holds on every removal, so the oldest go a slice at a time
    // rather than one batch's worth each time.
    const int excess = root_->childCount() + added - maximumRows_;
    // At a full limit of 100000, a batch of 250 gives an excess of 250 and drops 250 + 1562 = 1812
    // rows. After the insertion 98438 are held, so the next six such batches need no removal. The
    // minimum matters for big batches: with a limit of 100, 100 held and 100 added, the sum is 101
    // but only 100 rows exist.
    if (excess > 0) {
        dropOldest(qMin(root_->childCount(), excess + maximumRows_ / 64));
    }
    if (skipped > 0) {
        droppedRows_ += skipped;
        emit droppedRowsChanged(droppedRows_);
    }
    // Read after the removal, which has moved the end of the list. The limit is at least 1 and the
    // batch is not empty, so at least one row is added and the announced range is valid.
    const int first = root_->childCount();
    beginInsertRows(QModelIndex(), first, first + added - 1);
    // Starting at skipped keeps the newest rows of the batch.
    for (int i = skipped; i < rows.size(); ++i) {
        const LogRow& row = rows.at(i);
        auto* item = new LoggerTreeItem(root_);
        item->setTime(row.time);
        item->setType(row.type);
        item->setMessage(row.message);
        root_->insertChild(root_->childCount(), item);
    }
    endInsertRows();
    return true;
}
