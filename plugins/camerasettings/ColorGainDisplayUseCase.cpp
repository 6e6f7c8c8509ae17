/*
 * Switches the visibility of three groups of widgets so that only the group for the usable gain is
 * shown. The choice is made once in the constructor and again on a camera change or when the gain
 * feature reports new data. chooseRow reads the selector's block, a table from selector entry to
 * feature to record, and showRow applies the result. Nothing is cached, so each pass reflects the
 * camera's current data.
 */
#include "ColorGainDisplayUseCase.h"

#include <QWidget>

#include "liblumeyard/CameraChangedSignal.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

using liblumeyard::FeatureRole;
using liblumeyard::SelectorBlock;

namespace {
// Write-only, read-only and read-write; not-implemented (0) and not-available (1) are not.
constexpr int kLowestAccessible = 2;
}  // namespace

ColorGainDisplayUseCase::ColorGainDisplayUseCase(liblumeyard::CameraInterface* camera, const QString& feature,
                                                 const QString& selectorName, const QString& analogValue,
                                                 const QString& digitalValue, const QString& plainValue,
                                                 const QList<QWidget*>& analogWidgets,
                                                 const QList<QWidget*>& digitalWidgets,
                                                 const QList<QWidget*>& plainWidgets, QObject* parent)
    : liblumeyard::UseCaseController(parent),
      feature_(feature),
      analogWidgets_(analogWidgets),
      digitalWidgets_(digitalWidgets),
      plainWidgets_(plainWidgets),
      camera_(camera),
      selectorName_(selectorName),
      analogValue_(analogValue),
      digitalValue_(digitalValue),
      plainValue_(plainValue)
{
    // Settles the rows at once, without waiting for a first signal.
    showRow(chooseRow());
    liblumeyard::connectCameraChanged(camera, this, "onCameraChanged()");
    connect(camera, &liblumeyard::CameraInterface::dataChanged, this, &ColorGainDisplayUseCase::onDataChanged);
}

void ColorGainDisplayUseCase::onCameraChanged()
{
    showRow(chooseRow());
}

// The selector's own announcements come with every step of an automatic function; the rows
// change only with the gain feature, which the selector's block describes.
void ColorGainDisplayUseCase::onDataChanged(const QString& name, const QVector<int>&)
{
    if (name == feature_) {
        showRow(chooseRow());
    }
}

// The plain row is the fallback for no camera, an empty key, no selector block, or neither entry
// being accessible. With status 1 for the analog entry and 3 for the digital one, the analog test
// fails (1 < 2) and Digital is chosen.
ColorGainDisplayUseCase::Row ColorGainDisplayUseCase::chooseRow() const
{
    if (camera_ == nullptr || camera_->key().isEmpty()) {
        return Row::Plain;
    }
    const QVariant block = camera_->data(selectorName_, liblumeyard::toInt(FeatureRole::SelectorBlockRole));
    if (!block.canConvert<SelectorBlock>()) {
        return Row::Plain;
    }
    const SelectorBlock table = block.value<SelectorBlock>();
    if (isAccessible(table, analogValue_)) {
        return Row::Analog;
    }
    return isAccessible(table, digitalValue_) ? Row::Digital : Row::Plain;
}

bool ColorGainDisplayUseCase::isAccessible(const SelectorBlock& table, const QString& selectorValue) const
{
    // Either lookup may miss: the selector may lack this entry, or the entry may not cover the
    // feature. Both count as not accessible.
    const auto entry = table.constFind(selectorValue);
    if (entry == table.constEnd()) {
        return false;
    }
    const auto record = entry->constFind(feature_);
    if (record == entry->constEnd()) {
        return false;
    }
    // A status that is absent or not a number leaves ok false and is refused.
    bool ok = false;
    const int access = record->accessStatus.toInt(&ok);
    return ok && access >= kLowestAccessible;
}

void ColorGainDisplayUseCase::showRow(Row row)
{
    // Hide before showing, so that two rows never stand side by side.
    const std::pair<Row, const QList<QWidget*>*> rows[] = {
        {Row::Analog, &analogWidgets_}, {Row::Digital, &digitalWidgets_}, {Row::Plain, &plainWidgets_}};
    for (const auto& [kind, widgets] : rows) {
        if (kind != row) {
            for (QWidget* widget : *widgets) {
                widget->setVisible(false);
            }
        }
    }
    // Runs after all hiding is done, so a widget listed in both the chosen group and another one
    // ends up visible.
    for (const auto& [kind, widgets] : rows) {
        if (kind == row) {
            for (QWidget* widget : *widgets) {
                widget->setVisible(true);
            }
        }
    }
}
