// The feature trees of one camera as a two-column tree, "Property" and "Value".
#pragma once

#include <QAbstractItemModel>
#include <vector>

#include "PropertyTreeItem.h"

namespace liblumeyard {
class Feature;
class Features;
}  // namespace liblumeyard

// The model mirrors the features when setNodeMaps() is called; features added later appear only
// after another call. Rows keep raw Feature pointers, so the features must live until clear() or
// the next setNodeMaps() has removed the rows.
class PropertyTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PropertyTreeModel(QObject* parent = nullptr);
    ~PropertyTreeModel() override;

    void setNodeMaps(const std::vector<liblumeyard::Features*>& features);
    void clear();
    void refreshAll();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;

    // Null for an invalid index. The index must belong to this model, not to a proxy on top of it.
    static PropertyTreeItem* itemOf(const QModelIndex& index);

private slots:
    void onDataChanged(PropertyTreeItem* item, QVector<int> roles);

private:
    PropertyTreeItem* itemOrRoot(const QModelIndex& index) const;
    void mirror(liblumeyard::Feature* feature, PropertyTreeItem* parent);
    QVariant valueColumnText(const PropertyTreeItem* item) const;
    static void refresh(PropertyTreeItem* item);

    // Created in the constructor, deleted in the destructor and never null between them; clearing
    // removes only its children.
    PropertyTreeItem* root_;
    // The row whose asynchronous edit waits for submit(), or null. It is not owned and must be
    // reset whenever rows are removed.
    PropertyTreeItem* pending_ = nullptr;
};
