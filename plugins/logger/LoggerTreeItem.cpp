#include "LoggerTreeItem.h"

// The parent item owns its children through its list, not as their QObject parent: the
// toolkit finds a child among its siblings by a linear search, which made appending to and
// clearing a long log quadratic.
LoggerTreeItem::LoggerTreeItem(LoggerTreeItem* parentItem) : parentItem_(parentItem) {}

LoggerTreeItem::~LoggerTreeItem()
{
    qDeleteAll(children_);
}

LoggerTreeItem* LoggerTreeItem::child(int row) const
{
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

int LoggerTreeItem::row() const
{
    return parentItem_ ? parentItem_->children_.indexOf(const_cast<LoggerTreeItem*>(this)) : 0;
}

void LoggerTreeItem::insertChild(int row, LoggerTreeItem* item)
{
    item->parentItem_ = this;
    children_.insert(row, item);
}

bool LoggerTreeItem::removeChildren(int row, int count)
{
    if (row < 0 || count < 0 || children_.size() < row + count) {
        return false;
    }
    const auto first = children_.begin() + row;
    qDeleteAll(first, first + count);
    children_.erase(first, first + count);
    return true;
}
