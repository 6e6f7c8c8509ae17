// Decides which property rows the dock shows: by visibility level and by the search pattern,
// keeping the path to every match.
#pragma once

#include <QSortFilterProxyModel>

class SearchFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit SearchFilterProxyModel(QObject* parent = nullptr);

    void setVisibilityLevel(int level);
    int visibilityLevel() const { return level_; }
    void setShowInvisibleNodes(bool show);
    bool showInvisibleNodes() const { return showInvisible_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool isRowShown(int row, const QModelIndex& parent) const;
    bool rowMatches(int row, const QModelIndex& parent, int role) const;
    bool ownRowMatches(int row, const QModelIndex& parent) const;
    bool descendantMatches(int row, const QModelIndex& parent) const;

    int level_ = 0;
    bool showInvisible_ = false;
};
