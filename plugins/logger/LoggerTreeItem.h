// One row of the log, or the root that holds the rows; an item owns its children.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class LoggerTreeItem : public QObject {
    Q_OBJECT
public:
    explicit LoggerTreeItem(LoggerTreeItem* parentItem = nullptr);
    ~LoggerTreeItem() override;

    LoggerTreeItem* parentItem() const { return parentItem_; }
    LoggerTreeItem* child(int row) const;
    int childCount() const { return children_.size(); }
    int row() const;
    // Takes ownership of item.
    void insertChild(int row, LoggerTreeItem* item);
    bool removeChildren(int row, int count);

    const QString& time() const { return time_; }
    const QString& type() const { return type_; }
    const QString& message() const { return message_; }
    void setTime(const QString& time) { time_ = time; }
    void setType(const QString& type) { type_ = type; }
    void setMessage(const QString& message) { message_ = message; }

private:
    LoggerTreeItem* parentItem_;
    QString time_;
    QString type_;
    QString message_;
    QList<LoggerTreeItem*> children_;
};
