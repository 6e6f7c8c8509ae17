/*
 * Keeps a borrowed model pointer, which must be valid whenever clear() runs.
 */
#pragma once

#include <QObject>

class QAbstractItemModel;

class ClearLogUseCase : public QObject {
    Q_OBJECT
public:
    ClearLogUseCase(QAbstractItemModel* model, QObject* parent);

    void clear();

private:
    QAbstractItemModel* model_;
};
