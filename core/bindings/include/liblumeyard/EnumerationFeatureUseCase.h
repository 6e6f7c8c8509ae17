// An enumeration feature with a model of its entries' display names, kept in the camera's
// order; entries the camera reports unavailable are neither enabled nor selectable.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"

class QAbstractItemModel;
class QStandardItemModel;

namespace liblumeyard {

class FeatureUseCase;

class EnumerationFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    EnumerationFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    QAbstractItemModel* model() const;
    // The display name of the current entry.
    QString currentEntry() const;
    // Takes an entry's display name or symbolic name.
    bool setCurrentEntry(const QString& text);

signals:
    void entriesModelChanged();

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    bool removeVanishedRows(const QStringList& entries);
    bool placeEntries(const QStringList& entries, const QStringList& unavailable);

    FeatureUseCase* feature_;
    QStandardItemModel* model_;
};

}  // namespace liblumeyard
