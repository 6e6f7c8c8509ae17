/*
 * Refreshes the shown features by reaching through the search proxy to the tree's model; update()
 * does nothing when the source is another model or none.
 */
#include "UpdatePropertyTreeUseCase.h"

#include <QSortFilterProxyModel>

#include "PropertyTreeModel.h"

UpdatePropertyTreeUseCase::UpdatePropertyTreeUseCase(QSortFilterProxyModel* searchProxy, QObject* parent)
    : liblumeyard::UseCaseController(parent), searchProxy_(searchProxy)
{
}

void UpdatePropertyTreeUseCase::update()
{
    if (auto* model = qobject_cast<PropertyTreeModel*>(searchProxy_->sourceModel())) {
        model->refreshAll();
    }
}
