// The transport layers, interfaces and devices of the module snapshot as a three-level tree.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class ModuleTreeItem;

class ModuleTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ModuleTreeModel(QObject* parent = nullptr);
    ~ModuleTreeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only ModuleTreeRole::AccessStatusRole, with one access-status entry as a QJsonObject.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Brings the tree in line with a full snapshot's "modules" object: vanished rows go, new
    // ones are appended under their parent, and rows that stay keep their place.
    void updateFromJson(const QJsonObject& modules);
    QModelIndex indexOfKey(const QString& key) const;

private:
    ModuleTreeItem* itemOf(const QModelIndex& index) const;
    ModuleTreeItem* findItem(const QString& key) const;
    QModelIndex indexOfItem(ModuleTreeItem* item) const;
    QVariant decoration(const ModuleTreeItem& item) const;
    void removeVanishedItems(const QJsonObject& modules);
    void removeVanishedChildren(ModuleTreeItem* parent, const QSet<QString>& keys);
    void forget(ModuleTreeItem* item);
    QList<ModuleTreeItem*> insertOrUpdateItems(const QJsonArray& entries, const QList<ModuleTreeItem*>& parents);
    ModuleTreeItem* insertItem(const QString& key, const QJsonObject& entry, ModuleTreeItem* parent);

    ModuleTreeItem* root_;
    // Every item under the root by key: an update looks each entry up once.
    QHash<QString, ModuleTreeItem*> items_;
    QIcon interfaceIcon_;
    QIcon deviceIcon_;
    QIcon busyIcon_;
    QIcon openIcon_;
    QIcon invalidIpIcon_;
    QIcon disconnectedIcon_;
    QIcon reconnectedIcon_;
};
