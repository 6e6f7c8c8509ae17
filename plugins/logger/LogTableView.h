// The log's table view.
#pragma once

#include <QTableView>

class LogTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    // Measures the rows on screen only. The toolkit's table measures every row when its scroll
    // position lies past the rows it now holds, as after a filter shortened a log scrolled to
    // its end, and when it is hidden: seconds on a long log.
    int sizeHintForColumn(int column) const override;
};
