// Re-reads every feature the property tree shows.
#pragma once

#include "liblumeyard/UseCaseController.h"

class QSortFilterProxyModel;

class UpdatePropertyTreeUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    UpdatePropertyTreeUseCase(QSortFilterProxyModel* searchProxy, QObject* parent);

public slots:
    void update();

private:
    // Must be non-null and alive whenever update() runs, since each call asks it anew for its
    // source model.
    QSortFilterProxyModel* searchProxy_;
};
