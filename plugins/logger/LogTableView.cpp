#include "LogTableView.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>

int LogTableView::sizeHintForColumn(int column) const
{
    if (model() == nullptr) {
        return -1;
    }
    ensurePolished();
    const int rows = model()->rowCount(rootIndex());
    // Every row is one line high.
    const int onScreen = viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()) + 2;
    int first = rowAt(0);
    if (first < 0) {
        // Past the rows held: the scroll position will be moved back to the last screenful.
        first = qMax(0, rows - onScreen);
    }
    const int end = qMin(rows, first + onScreen);
    const QStyleOptionViewItem option = viewOptions();
    int hint = 0;
    for (int row = first; row < end; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        hint = qMax(hint, itemDelegate(index)->sizeHint(option, index).width());
    }
    return showGrid() ? hint + 1 : hint;
}
