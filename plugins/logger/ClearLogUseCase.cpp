/*
 * Empties the log by removing every top-level row of its model.
 */
#include "ClearLogUseCase.h"

#include <QAbstractItemModel>

ClearLogUseCase::ClearLogUseCase(QAbstractItemModel* model, QObject* parent) : QObject(parent), model_(model) {}

void ClearLogUseCase::clear()
{
    model_->removeRows(0, model_->rowCount());
}
