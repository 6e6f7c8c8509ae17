/*
 * Filters the property tree by visibility level and search text while keeping it navigable. A row
 * passes if something below it matches, or if it may be shown and either it or one of its
 * ancestors matches. isRowShown() judges visibility alone, rowMatches() the text alone, and
 * ownRowMatches() joins them; the rest walks down or up the tree with these. The setters store
 * their value before invalidating the filter, since refiltering reads it.
 */
#include "SearchFilterProxyModel.h"

#include "PropertyItemRole.h"

SearchFilterProxyModel::SearchFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void SearchFilterProxyModel::setVisibilityLevel(int level)
{
    level_ = level;
    invalidateFilter();
}

void SearchFilterProxyModel::setShowInvisibleNodes(bool show)
{
    showInvisible_ = show;
    invalidateFilter();
}

bool SearchFilterProxyModel::isRowShown(int row, const QModelIndex& parent) const
{
    const QModelIndex key = sourceModel()->index(row, filterKeyColumn() < 0 ? 0 : filterKeyColumn(), parent);
    // Rows of type 8 are never shown for their own sake, even at the top level.
    if (key.data(PropertyItemRole::NodeTypeRole).toInt() == 8) {
        return false;
    }
    // Top-level rows are the modules, which have no feature and so no visibility roles to read.
    if (!parent.isValid()) {
        return true;
    }
    if (!key.data(PropertyItemRole::ImplementedRole).toBool()) {
        return false;
    }
    bool visible = false;
    if (level_ >= 0 && level_ <= 2) {
        // The level is added to the role number, so level 2 reads VisibleBeginnerRole + 2. The
        // three visibility roles must therefore stay consecutive and in level order; a level
        // outside 0 to 2 makes nothing visible here.
        visible = key.data(PropertyItemRole::VisibleBeginnerRole + level_).toBool();
    }
    return visible || (showInvisible_ && key.data(PropertyItemRole::VisibilityRole).toInt() == 3);
}

bool SearchFilterProxyModel::rowMatches(int row, const QModelIndex& parent, int role) const
{
    const QRegExp pattern = filterRegExp();
    if (pattern.isEmpty()) {
        return true;
    }
    // Key column -1 means all columns, so the text may match the name or the shown value.
    if (filterKeyColumn() == -1) {
        for (int column = 0; column < sourceModel()->columnCount(parent); ++column) {
            const QModelIndex index = sourceModel()->index(row, column, parent);
            if (index.data(role).toString().indexOf(pattern) != -1) {
                return true;
            }
        }
        return false;
    }
    const QModelIndex key = sourceModel()->index(row, filterKeyColumn(), parent);
    if (!key.isValid()) {
        return true;
    }
    return key.data(role).toString().indexOf(pattern) != -1;
}

bool SearchFilterProxyModel::ownRowMatches(int row, const QModelIndex& parent) const
{
    return isRowShown(row, parent) &&
           (rowMatches(row, parent, Qt::DisplayRole) || rowMatches(row, parent, PropertyItemRole::NodeNameRole));
}

bool SearchFilterProxyModel::descendantMatches(int row, const QModelIndex& parent) const
{
    // Column 0 is used whatever the key column is, because only that column has children.
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    if (!index.isValid()) {
        return false;
    }
    const int children = sourceModel()->rowCount(index);
    for (int child = 0; child < children; ++child) {
        if (ownRowMatches(child, index) || descendantMatches(child, index)) {
            return true;
        }
    }
    return false;
}

bool SearchFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Asked before the row's own visibility, so a hidden parent still appears when it leads to a
    // visible match.
    if (descendantMatches(sourceRow, sourceParent)) {
        return true;
    }
    if (!isRowShown(sourceRow, sourceParent)) {
        return false;
    }
    if (ownRowMatches(sourceRow, sourceParent)) {
        return true;
    }
    // Below a matching row the other visible rows stay too: searching for a category's name shows
    // its contents, not just its heading.
    for (QModelIndex ancestor = sourceParent; ancestor.isValid(); ancestor = ancestor.parent()) {
        if (ownRowMatches(ancestor.row(), ancestor.parent())) {
            return true;
        }
    }
    return false;
}
