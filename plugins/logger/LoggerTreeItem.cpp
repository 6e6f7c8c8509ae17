#include "LoggerTreeItem.h"

LoggerTreeItem::LoggerTreeItem(LoggerTreeItem* parentItem) : QObject(parentItem), parentItem_(parentItem) {}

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
    item->setParent(this);
    children_.insert(row, item);
}

bool LoggerTreeItem::removeChildren(int row, int count)
{
    if (row < 0 || count < 0 || children_.size() < row + count) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        delete children_.takeAt(row);
    }
    return true;
}
