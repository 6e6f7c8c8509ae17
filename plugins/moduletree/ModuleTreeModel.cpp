/*
 * Presents the module snapshot as a tree of transport layers, interfaces and devices in four
 * columns. A snapshot enters through updateFromJson, which first drops rows whose keys are gone
 * and then updates or adds the rest level by level; smaller status refreshes enter through
 * setData. Indexes carry a pointer to their ModuleTreeItem, and the invisible root stands for the
 * invalid index. The map from key to item must change together with the tree, since it decides
 * whether an entry updates a row or inserts one.
 */
#include "ModuleTreeModel.h"

#include <QFont>
#include <algorithm>
#include <QGuiApplication>
#include <QSet>

#include "ModuleTreeItem.h"
#include "ModuleTreeRole.h"

namespace {

constexpr int kColumns = 4;

QString keyOf(const QJsonValue& entry)
{
    return entry.toObject().value(QLatin1String("key")).toString();
}

void collectKeys(const QJsonArray& entries, QSet<QString>& keys)
{
    for (const QJsonValue& entry : entries)
        keys.insert(keyOf(entry));
}

}  // namespace

// The root has no QObject parent, so the destructor must delete it. It isn't entered in the key
// map either, so looking up a key can't return it.
ModuleTreeModel::ModuleTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(new ModuleTreeItem(QStringLiteral("rootItem"), nullptr)),
      interfaceIcon_(QStringLiteral(":img/interface.png")),
      deviceIcon_(QStringLiteral(":img/device.png")),
      busyIcon_(QStringLiteral(":img/hourglass.png")),
      openIcon_(QStringLiteral(":img/lumeyard.png")),
      invalidIpIcon_(QStringLiteral(":img/invalidIpAddress.png")),
      disconnectedIcon_(QStringLiteral(":img/networkConnectionLost.png")),
      reconnectedIcon_(QStringLiteral(":img/networkConnectionRecovered.png"))
{
}

ModuleTreeModel::~ModuleTreeModel()
{
    root_->removeChildren(0, root_->childCount());
    delete root_;
}

int ModuleTreeModel::columnCount(const QModelIndex&) const
{
    return kColumns;
}

int ModuleTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. An invalid index has column -1, so it passes this test and leads
    // to the root.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

QModelIndex ModuleTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= kColumns || parent.column() > 0)
        return {};
    // child() returns null for a row out of range, which becomes an invalid index. The cells of a
    // row share one item pointer and differ only in their column.
    ModuleTreeItem* child = itemOf(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ModuleTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    ModuleTreeItem* parentItem = itemOf(index)->parentItem();
    // Top-level rows report no parent, because the root itself is never given an index.
    if (parentItem == nullptr || parentItem == root_)
        return {};
    // Parents are reported in column 0, the column that rowCount and index accept as having
    // children.
    return createIndex(parentItem->row(), 0, parentItem);
}

QVariant ModuleTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case 0:
            return tr("Camera");
        case 1:
            return tr("Vendor");
        case 2:
            return tr("Serialnumber");
        case 3:
            return tr("User defined name");
        default:
            return {};
    }
}

QVariant ModuleTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const ModuleTreeItem& item = *itemOf(index);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case 0:
                    return item.displayName();
                case 1:
                    return item.vendor();
                case 2:
                    return item.serialNumber();
                case 3:
                    return item.userDefinedName();
                default:
                    return {};
            }
        case Qt::DecorationRole:
            return index.column() == 0 ? decoration(item) : QVariant();
        case Qt::ToolTipRole:
            return item.toolTip();
        case Qt::FontRole: {
            // Transport layers and devices have a bold first column; interfaces keep the view's
            // own font.
            if (index.column() != 0 || item.type() == QLatin1String("interface"))
                return {};
            QFont font = QGuiApplication::font();
            font.setWeight(QFont::Bold);
            return font;
        }
        case ModuleTreeRole::KeyRole:
            return item.key();
        case ModuleTreeRole::TypeRole:
            return item.type();
        case ModuleTreeRole::AccessStatusRole:
            return item.accessStatus();
        case ModuleTreeRole::GevIpInvalidRole:
            return item.isGevDevice() && item.isGevIpInvalid();
        case ModuleTreeRole::IsOpenRole:
            return item.isOpen();
        case ModuleTreeRole::RestrictedAccessRole:
            return item.isBusy();
        case ModuleTreeRole::TlTypeRole:
            return item.tlType();
        default:
            return {};
    }
}

// The order of the tests is the priority when several states hold: a disconnected device with an
// invalid IP shows the IP icon. Busy and open exclude each other, so their order doesn't matter.
// Devices in no special state get the plain icon, transport layers none.
QVariant ModuleTreeModel::decoration(const ModuleTreeItem& item) const
{
    if (item.type() == QLatin1String("interface"))
        return interfaceIcon_;
    if (!item.isDevice())
        return {};
    if (item.isGevIpInvalid())
        return invalidIpIcon_;
    if (item.isDisconnected())
        return disconnectedIcon_;
    if (item.isReconnected())
        return reconnectedIcon_;
    if (item.isBusy())
        return busyIcon_;
    if (item.isOpen())
        return openIcon_;
    return deviceIcon_;
}

Qt::ItemFlags ModuleTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const ModuleTreeItem& item = *itemOf(index);
    if (!item.isDevice())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A device that is none of these, such as one with status 2 that is not opened, can be neither
    // selected nor enabled. A GEV device with an invalid IP stays selectable whatever its status.
    const bool usable = item.isOpenable() || item.isOpen() || (item.isGevDevice() && item.isGevIpInvalid());
    return usable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::ItemNeverHasChildren;
}

// Writing AccessStatusRole takes a whole JSON refresh entry, although reading the same role gives
// a number. Other roles are refused.
bool ModuleTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != ModuleTreeRole::AccessStatusRole)
        return false;
    ModuleTreeItem* item = itemOf(index);
    item->updateAccessStatus(value.toJsonObject());
    // Only for GEV does updateAccessStatus touch the IP keys, so only then is the IP role reported
    // as changed.
    const QVector<int> roles = item->tlType() == QLatin1String("GEV")
                                   ? QVector<int>{ModuleTreeRole::AccessStatusRole, ModuleTreeRole::GevIpInvalidRole}
                                   : QVector<int>{ModuleTreeRole::AccessStatusRole};
    emit dataChanged(index, index.sibling(index.row(), kColumns - 1), roles);
    return true;
}

// The order matters: each pass returns the items it met, and these are the possible parents for
// the next level. Vanished rows go first, so that the passes neither update them nor hang new rows
// below them.
void ModuleTreeModel::updateFromJson(const QJsonObject& modules)
{
    removeVanishedItems(modules);
    const QList<ModuleTreeItem*> tls = insertOrUpdateItems(modules.value(QLatin1String("tls")).toArray(), {root_});
    const QList<ModuleTreeItem*> ifcs = insertOrUpdateItems(modules.value(QLatin1String("ifcs")).toArray(), tls);
    insertOrUpdateItems(modules.value(QLatin1String("devs")).toArray(), ifcs);
}

QModelIndex ModuleTreeModel::indexOfKey(const QString& key) const
{
    // match needs a valid starting index, which an empty tree can't give.
    const QModelIndex start = index(0, 0);
    if (!start.isValid())
        return {};
    const QModelIndexList hits =
        match(start, ModuleTreeRole::KeyRole, key, 1, Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

// An invalid index means the root here, so callers that want a real row have to check validity
// first.
ModuleTreeItem* ModuleTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ModuleTreeItem*>(index.internalPointer()) : root_;
}

ModuleTreeItem* ModuleTreeModel::findItem(const QString& key) const
{
    return items_.value(key, nullptr);
}

// The counterpart of itemOf, giving the row's first column. The root maps to the invalid index, as
// the begin and end calls for top-level rows require.
QModelIndex ModuleTreeModel::indexOfItem(ModuleTreeItem* item) const
{
    return item == root_ ? QModelIndex() : createIndex(item->row(), 0, item);
}

void ModuleTreeModel::removeVanishedItems(const QJsonObject& modules)
{
    // Keys from the three lists go into one set, so a row survives if its key is in any of them,
    // whatever its level.
    QSet<QString> keys;
    for (const char* list : {"tls", "ifcs", "devs"})
        collectKeys(modules.value(QLatin1String(list)).toArray(), keys);
    removeVanishedChildren(root_, keys);
}

// Each run of vanished siblings goes in one removal, the last run first, so that the rows of
// the others stay as they were; the children of a row that stays are looked at after.
void ModuleTreeModel::removeVanishedChildren(ModuleTreeItem* parent, const QSet<QString>& keys)
{
    // With rows A to E where B, C and E have vanished, row 4 is removed first, then rows 1 to 2
    // together, leaving A and D.
    for (int last = parent->childCount() - 1; last >= 0;) {
        if (keys.contains(parent->child(last)->key())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !keys.contains(parent->child(first - 1)->key()))
            --first;
        beginRemoveRows(indexOfItem(parent), first, last);
        // Must come before removeChildren, which deletes the items that forget walks through.
        // Descendants go with their parent even if their own keys are still listed; once
        // forgotten, they can be inserted anew under another parent.
        for (int row = first; row <= last; ++row)
            forget(parent->child(row));
        parent->removeChildren(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
    for (int row = 0; row < parent->childCount(); ++row)
        removeVanishedChildren(parent->child(row), keys);
}

void ModuleTreeModel::forget(ModuleTreeItem* item)
{
    for (int row = 0; row < item->childCount(); ++row)
        forget(item->child(row));
    const auto known = items_.find(item->key());
    // The entry is erased only if it points to this very item, so a key that maps to a different
    // one keeps its mapping.
    if (known != items_.end() && known.value() == item)
        items_.erase(known);
}

// Entries whose key contains no listed parent's key have no place in the tree and are left out.
QList<ModuleTreeItem*> ModuleTreeModel::insertOrUpdateItems(const QJsonArray& entries,
                                                            const QList<ModuleTreeItem*>& parents)
{
    QList<ModuleTreeItem*> met;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString key = entry.value(QLatin1String("key")).toString();
        if (ModuleTreeItem* item = findItem(key)) {
            // An unchanged entry causes no signal. The comparison includes the state keys written
            // by setData, so where a refresh and the snapshot differ, the snapshot's values
            // replace them. A known item keeps its place in the tree.
            if (item->json() != entry) {
                item->setJson(entry);
                const QModelIndex row = indexOfItem(item);
                emit dataChanged(row, row.sibling(row.row(), kColumns - 1));
            }
            met.append(item);
            continue;
        }
        // The first match in list order becomes the parent: an interface with key "a/b" goes below
        // a transport layer with key "a". The root accepts every key, since top-level keys don't
        // contain its own.
        const auto parent = std::find_if(parents.begin(), parents.end(), [&](ModuleTreeItem* candidate) {
            return candidate == root_ || key.contains(candidate->key());
        });
        if (parent == parents.end())
            continue;
        met.append(insertItem(key, entry, *parent));
    }
    return met;
}

// Appends the row after its siblings, so existing rows keep their numbers. The child list and the
// key map are both filled before endInsertRows, when views may start asking for the new row.
ModuleTreeItem* ModuleTreeModel::insertItem(const QString& key, const QJsonObject& entry, ModuleTreeItem* parent)
{
    const int row = parent->childCount();
    beginInsertRows(indexOfItem(parent), row, row);
    auto* item = new ModuleTreeItem(key, entry, parent);
    parent->appendChild(item);
    items_.insert(key, item);
    endInsertRows();
    return item;
}
