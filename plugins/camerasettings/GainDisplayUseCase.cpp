/*
 * Decides which of three widget groups are visible from the access status of one feature under
 * three selector values. update reads the selector block from the camera, asks isAccessible for
 * each value and shows or hides the groups. It runs once at construction, then after every camera
 * switch and every change announced for the feature. Without a camera or a usable block, only the
 * third group remains.
 */
#include "GainDisplayUseCase.h"

#include <QWidget>

#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/CameraProxy.h"

namespace {

void setVisible(const QList<QWidget*>& widgets, bool visible)
{
    for (QWidget* widget : widgets) {
        widget->setVisible(visible);
    }
}

// The highest access status that still counts as not accessible.
constexpr int notAvailable = 1;

}  // namespace

GainDisplayUseCase::GainDisplayUseCase(liblumeyard::CameraInterface* camera, const QString& feature,
                                       const QString& selectorName, const QString& valueA, const QString& valueB,
                                       const QString& valueC, const QList<QWidget*>& widgetsA,
                                       const QList<QWidget*>& widgetsB, const QList<QWidget*>& widgetsC,
                                       QObject* parent)
    : UseCaseController(parent),
      feature_(feature),
      widgetsA_(widgetsA),
      widgetsB_(widgetsB),
      widgetsC_(widgetsC),
      camera_(camera),
      selectorName_(selectorName),
      valueA_(valueA),
      valueB_(valueB),
      valueC_(valueC)
{
    // Evaluated before the signals are connected, so the rows are right from the start. The camera
    // is dereferenced here and must not be null.
    update();
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
        connect(proxy, &liblumeyard::CameraProxy::cameraChanged, this, &GainDisplayUseCase::onCameraChanged);
    }
    connect(camera_, &liblumeyard::CameraInterface::dataChanged, this, &GainDisplayUseCase::onDataChanged);
}

bool GainDisplayUseCase::isAccessible(const liblumeyard::SelectorBlock& block, const QString& selectorValue,
                                      const QString& feature)
{
    // The block is nested: selector value first, then feature name, then the record. constFind
    // looks up without inserting, so a missing entry at either level simply means not accessible.
    const auto entry = block.constFind(selectorValue);
    if (entry == block.constEnd()) {
        return false;
    }
    const auto record = entry->constFind(feature);
    if (record == entry->constEnd()) {
        return false;
    }
    bool ok = false;
    const int access = record->accessStatus.toInt(&ok);
    // A status of 1 gives false and 2 gives true; a status that does not convert to a number gives
    // false as well.
    return ok && access > notAvailable;
}

void GainDisplayUseCase::onCameraChanged(liblumeyard::CameraInterface*)
{
    update();
}

void GainDisplayUseCase::onDataChanged(const QString& name, const QVector<int>&)
{
    // The roles are ignored: whatever changed about the feature, the rows are evaluated again.
    if (name == feature_) {
        update();
    }
}

void GainDisplayUseCase::update()
{
    // An empty key means that no camera is selected.
    if (camera_->key().isEmpty()) {
        showOnlyFallback();
        return;
    }
    const QVariant data = camera_->data(selectorName_, liblumeyard::toInt(liblumeyard::FeatureRole::SelectorBlockRole));
    if (!data.isValid() || !data.canConvert<liblumeyard::SelectorBlock>()) {
        showOnlyFallback();
        return;
    }
    const liblumeyard::SelectorBlock block = data.value<liblumeyard::SelectorBlock>();
    const bool a = isAccessible(block, valueA_, feature_);
    const bool b = isAccessible(block, valueB_, feature_);
    const bool c = isAccessible(block, valueC_, feature_);
    setVisible(widgetsA_, a);
    setVisible(widgetsB_, b);
    // With only A accessible, C is hidden; with none of the three accessible, C is shown all the
    // same, so at least one group is always visible.
    setVisible(widgetsC_, c || (!a && !b));
}

void GainDisplayUseCase::showOnlyFallback()
{
    setVisible(widgetsA_, false);
    setVisible(widgetsB_, false);
    setVisible(widgetsC_, true);
}
