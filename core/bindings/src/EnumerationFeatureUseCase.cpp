/*
 * Mirrors the entries of one enumeration feature in a one-column item model, and reads and writes
 * the current entry as display text. Each change of the feature reads both entry lists again,
 * drops the rows whose text is gone and then fills the rows in the camera's order. A listener is
 * told only when these steps changed a row or its flags.
 */
#include "liblumeyard/EnumerationFeatureUseCase.h"

#include <QStandardItemModel>

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

namespace {

constexpr Qt::ItemFlags choosable = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// Returns whether the item's flags changed.
bool setChoosable(QStandardItem* item, bool available)
{
    // Only the selectable and enabled bits change; the item's other flags stay as they are.
    const Qt::ItemFlags flags = available ? item->flags() | choosable : item->flags() & ~choosable;
    if (flags == item->flags()) {
        return false;
    }
    item->setFlags(flags);
    return true;
}

}  // namespace

EnumerationFeatureUseCase::EnumerationFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always),
      feature_(new FeatureUseCase(camera, name, this)),
      model_(new QStandardItemModel(0, 1, this))
{
    connect(this, &FeatureChangedUseCase::dataChanged, this, &EnumerationFeatureUseCase::onDataChanged);
}

QAbstractItemModel* EnumerationFeatureUseCase::model() const
{
    return model_;
}

QString EnumerationFeatureUseCase::currentEntry() const
{
    return feature_->data(toInt(FeatureRole::ValueTextRole)).toString();
}

bool EnumerationFeatureUseCase::setCurrentEntry(const QString& text)
{
    return feature_->setData(text);
}

void EnumerationFeatureUseCase::onDataChanged(const QString& name, const QVector<int>&)
{
    if (name != feature_->name()) {
        return;
    }
    const QStringList entries = feature_->data(toInt(FeatureRole::EntryDisplayNamesRole)).toStringList();
    const QStringList unavailable = feature_->data(toInt(FeatureRole::UnavailableEntryDisplayNamesRole)).toStringList();
    // Removing first lets the remaining rows move up: when A, B, C shrinks to A, C, the item of C
    // is already in row 1 and is kept.
    bool changed = removeVanishedRows(entries);
    // Rows added here have no item yet; placeEntries() fills them and reports the change.
    model_->setRowCount(entries.size());
    // The call stands left of the || so that it runs even when a row was already removed.
    changed = placeEntries(entries, unavailable) || changed;
    if (changed) {
        emit entriesModelChanged();
    }
}

bool EnumerationFeatureUseCase::removeVanishedRows(const QStringList& entries)
{
    bool removed = false;
    // From the last row up, since a removal shifts only the rows after it, which are already
    // checked.
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        const QStandardItem* item = model_->item(row);
        if (item == nullptr || !entries.contains(item->text(), Qt::CaseSensitive)) {
            model_->removeRow(row);
            removed = true;
        }
    }
    return removed;
}

// Row by row, so that the rows follow the camera's order even when it reorders its entries.
bool EnumerationFeatureUseCase::placeEntries(const QStringList& entries, const QStringList& unavailable)
{
    bool changed = false;
    for (int row = 0; row < entries.size(); ++row) {
        const QString& entry = entries.at(row);
        const bool available = !unavailable.contains(entry, Qt::CaseSensitive);
        QStandardItem* item = model_->item(row);
        if (item != nullptr && item->text() == entry) {
            changed = setChoosable(item, available) || changed;
            continue;
        }
        auto* fresh = new QStandardItem(entry);
        setChoosable(fresh, available);
        // The model takes ownership of the new item and deletes the one it replaces.
        model_->setItem(row, 0, fresh);
        changed = true;
    }
    return changed;
}

}  // namespace liblumeyard
