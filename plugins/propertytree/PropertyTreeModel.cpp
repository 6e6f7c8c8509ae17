/*
 * Turns the feature trees of several modules into rows that Qt views can show and edit.
 * setNodeMaps() builds one row per module and mirrors the features below it; every index then
 * carries a pointer to its PropertyTreeItem, from which data(), flags() and setData() work. Edits
 * go straight to the item, or for asynchronous rows are handed over first and carried out by a
 * later submit(). Changes come back through the item's signal and leave as dataChanged for both
 * columns. Rebuilding or clearing happens inside a model reset, because it invalidates the item
 * pointers held in indexes.
 */
#include "PropertyTreeModel.h"

#include "FeatureText.h"
#include "PropertyItemRole.h"
#include "framework/PlainText.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/Features.h"

PropertyTreeModel::PropertyTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(new PropertyTreeItem(QStringLiteral("rootItem"), nullptr))
{
}

PropertyTreeModel::~PropertyTreeModel()
{
    delete root_;
}

void PropertyTreeModel::setNodeMaps(const std::vector<liblumeyard::Features*>& features)
{
    beginResetModel();
    // The pending row is about to be removed, so it is forgotten first; otherwise a later submit()
    // would use a dangling pointer.
    pending_ = nullptr;
    root_->clearChildren();
    // The entries must not be null. A module without a root feature still gets its row, with
    // nothing below it.
    for (liblumeyard::Features* module : features) {
        auto* row = new PropertyTreeItem(module->name(), root_);
        root_->appendChild(row);
        if (liblumeyard::Feature* top = module->root()) {
            for (int i = 0; i < top->childCount(); ++i) {
                // The module's root feature gets no row of its own: its children hang directly
                // under the module row.
                mirror(top->child(i), row);
            }
        }
    }
    endResetModel();
}

void PropertyTreeModel::mirror(liblumeyard::Feature* feature, PropertyTreeItem* parent)
{
    // A null feature leaves out this row and its whole subtree.
    if (feature == nullptr) {
        return;
    }
    const QString name = feature->data(static_cast<int>(liblumeyard::FeatureRole::DisplayNameRole)).toString();
    auto* row = new PropertyTreeItem(name, parent, feature);
    parent->appendChild(row);
    // Only feature rows are connected; module rows are created in setNodeMaps() without a
    // connection.
    connect(row, &PropertyTreeItem::dataChanged, this, &PropertyTreeModel::onDataChanged);
    for (int i = 0; i < feature->childCount(); ++i) {
        mirror(feature->child(i), row);
    }
}

void PropertyTreeModel::clear()
{
    beginResetModel();
    pending_ = nullptr;
    root_->clearChildren();
    endResetModel();
}

void PropertyTreeModel::refresh(PropertyTreeItem* item)
{
    // Children are updated before their parent, down to the leaves.
    for (int i = 0; i < item->childCount(); ++i) {
        refresh(item->child(i));
    }
    item->update();
}

void PropertyTreeModel::refreshAll()
{
    for (int i = 0; i < root_->childCount(); ++i) {
        refresh(root_->child(i));
    }
    // No row moves here, so existing indexes stay valid; the pair of signals makes attached views
    // lay out and read the tree again.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

PropertyTreeItem* PropertyTreeModel::itemOf(const QModelIndex& index)
{
    // The cast relies on createIndex() having stored an item. An index of a proxy model must be
    // mapped to this model before it comes here.
    return index.isValid() ? static_cast<PropertyTreeItem*>(index.internalPointer()) : nullptr;
}

PropertyTreeItem* PropertyTreeModel::itemOrRoot(const QModelIndex& index) const
{
    PropertyTreeItem* item = itemOf(index);
    // An invalid index stands for the invisible root, as Qt's model convention has it.
    return item != nullptr ? item : root_;
}

QModelIndex PropertyTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent)) {
        return {};
    }
    PropertyTreeItem* child = itemOrRoot(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PropertyTreeModel::parent(const QModelIndex& index) const
{
    PropertyTreeItem* item = itemOf(index);
    // The root has no index, so rows directly below it report an invalid parent. This must agree
    // with itemOrRoot(), which maps an invalid index back to the root.
    if (item == nullptr || item->parentItem() == root_ || item->parentItem() == nullptr) {
        return {};
    }
    PropertyTreeItem* parentItem = item->parentItem();
    // A parent is always given in column 0, the one column that rowCount() lets have children.
    return createIndex(parentItem->row(), 0, parentItem);
}

int PropertyTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0) {
        return 0;
    }
    return itemOrRoot(parent)->childCount();
}

int PropertyTreeModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant PropertyTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return {};
    }
    if (section == 0) {
        return QStringLiteral("Property");
    }
    return section == 1 ? QVariant(QStringLiteral("Value")) : QVariant();
}

QVariant PropertyTreeModel::valueColumnText(const PropertyTreeItem* item) const
{
    // Access status 1 is answered before the value is asked for, so such a row shows NA whatever
    // its value.
    if (item->data(PropertyItemRole::AccessStatusRole).toInt() == 1) {
        return QStringLiteral("NA");
    }
    const QVariant value = item->displayValue();
    switch (item->nodeType()) {
        case 0:
        case 3: {
            const QString unit = item->data(PropertyItemRole::UnitRole).toString();
            // A value of 25 with unit "ms" becomes the text "25 ms"; without a unit the value
            // keeps its own type instead of becoming a string.
            return unit.isEmpty() ? value : QVariant(value.toString() + QLatin1Char(' ') + unit);
        }
        case 5:
            return featuretext::registerText(value.toByteArray());
        default:
            return value;
    }
}

QVariant PropertyTreeModel::data(const QModelIndex& index, int role) const
{
    PropertyTreeItem* item = itemOf(index);
    if (item == nullptr) {
        return {};
    }
    // Module rows have just a name in the first column; every other role and column gives an empty
    // value.
    if (item->feature() == nullptr) {
        return role == Qt::DisplayRole && index.column() == 0 ? QVariant(item->name()) : QVariant();
    }
    QVariant result;
    if (role == Qt::DisplayRole && index.column() == 0) {
        return item->name();
    }
    if (role == Qt::DisplayRole && index.column() == 1) {
        result = valueColumnText(item);
    } else if (role == Qt::EditRole && index.column() == 1) {
        result = item->editValue();
    } else if (role == Qt::ToolTipRole) {
        result = plaintext::toolTip(item->toolTip());
    }
    // Roles above Qt::UserRole, which is 256, go to the item whatever the column. The search
    // filter reads its node type, visibility and name roles this way.
    if (result.isNull() && role > 256) {
        return item->data(role);
    }
    return result;
}

Qt::ItemFlags PropertyTreeModel::flags(const QModelIndex& index) const
{
    PropertyTreeItem* item = itemOf(index);
    if (item == nullptr) {
        return Qt::NoItemFlags;
    }
    if (index.column() == 0) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    if (item->feature() == nullptr || !item->data(PropertyItemRole::WritableRole).toBool()) {
        return Qt::ItemIsSelectable;
    }
    const int type = item->nodeType();
    // These types stay enabled but are not editable in place, so a view opens no editor of its own
    // for them.
    if (type == 1 || type == 2 || type == 5) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

bool PropertyTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    PropertyTreeItem* item = itemOf(index);
    if (item == nullptr || item->feature() == nullptr) {
        return false;
    }
    if (role == Qt::EditRole) {
        if (item->data(PropertyItemRole::AsynchronousRole).toBool()) {
            // True here means that the item has taken the value, not that it was carried out; that
            // waits for submit(), which finds the row through pending_.
            item->submitValue(value);
            pending_ = item;
            return true;
        }
        return item->setValue(value);
    }
    if (role == PropertyItemRole::AsynchronousRole) {
        item->setAsynchronous(value.toBool());
        return true;
    }
    return false;
}

bool PropertyTreeModel::submit()
{
    if (pending_ == nullptr) {
        return false;
    }
    PropertyTreeItem* item = pending_;
    // Cleared before the call, so that a nested submit() finds nothing to do and a failed one is
    // not repeated by the next call.
    pending_ = nullptr;
    return item->submit();
}

void PropertyTreeModel::onDataChanged(PropertyTreeItem* item, QVector<int> roles)
{
    // The range covers columns 0 and 1 of the row, so name and value are both refreshed.
    const QModelIndex left = createIndex(item->row(), 0, item);
    emit dataChanged(left, createIndex(item->row(), 1, item), roles);
}
