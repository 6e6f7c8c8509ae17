// The log as a flat table of time, type and message.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

#include "LoggerTreeItem.h"

struct LogRow {
    QString time;
    QString type;
    QString message;
};

class LoggerTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { TimeColumn = 0, TypeColumn = 1, MessageColumn = 2 };

    explicit LoggerTreeModel(QObject* parent = nullptr);
    ~LoggerTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Appends one row stamped with the current local time; false when it cannot be inserted.
    bool appendRow(const QString& type, const QString& message);
    // Appends the rows with their texts in one insertion, so views and proxies see each row
    // complete and once. Beyond the maximum the oldest rows go first, in one removal that
    // makes room for a few more appends.
    bool appendRows(const QVector<LogRow>& rows);

    // Null outside the table.
    const LoggerTreeItem* itemAt(int row) const;

    static constexpr int kDefaultMaximumRows = 100000;
    int maximumRows() const { return maximumRows_; }
    // Applies to the next append; at least one row.
    void setMaximumRows(int rows);
    // Rows the maximum pushed out since the log was last empty.
    qint64 droppedRows() const { return droppedRows_; }

    static QString currentTime();

signals:
    void droppedRowsChanged(qint64 droppedRows);

private:
    LoggerTreeItem* itemOf(const QModelIndex& index) const;
    QIcon iconOf(const QString& type) const;
    bool refuses(int row, int count) const;
    void dropOldest(int count);

    QPointer<LoggerTreeItem> root_;
    QIcon debugIcon_;
    QIcon infoIcon_;
    QIcon warningIcon_;
    QIcon errorIcon_;
    QIcon remoteDeviceEventIcon_;
    int maximumRows_ = kDefaultMaximumRows;
    qint64 droppedRows_ = 0;
};
