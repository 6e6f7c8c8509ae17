/*
 * Decides whether one widget is enabled and, for a few features, visible. A camera change, or a
 * notification for the feature or one it depends on, leads to update(), which reads the facts
 * afresh and stores none of them. The facts come from the feature itself or, when a selector is
 * given, from the feature's record in the selector's table. Rules for single features are tried
 * first, and the general access table decides what they leave open.
 */
#include "liblumeyard/CheckAccessModeUseCase.h"

#include <QWidget>

#include "liblumeyard/CameraChangedSignal.h"
#include "FeatureValues.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

namespace {

// Compared directly with the number the camera reports as access status, so the values must not be
// renumbered.
enum Access { NotImplemented = 0, NotAvailable = 1, WriteOnly = 2, ReadOnly = 3, ReadWrite = 4 };

const QString triggerSoftware = QStringLiteral("TriggerSoftware");
const QString triggerSource = QStringLiteral("TriggerSource");
const QString triggerMode = QStringLiteral("TriggerMode");
const QString triggerDelay = QStringLiteral("TriggerDelay");
const QString frameRate = QStringLiteral("AcquisitionFrameRate");
const QString frameCount = QStringLiteral("AcquisitionFrameCount");
const QString acquisitionMode = QStringLiteral("AcquisitionMode");

}  // namespace

const QStringList CheckAccessModeUseCase::AcquisitionLockedFeatures = {
    "AcquisitionFrameRate",
    "ExposureTime",
    "Width",
    "Height",
    "OffsetX",
    "OffsetY",
    "BinningHorizontal",
    "BinningVertical",
    "BinningHorizontalMode",
    "BinningVerticalMode",
    "DecimationHorizontal",
    "DecimationVertical",
    "DecimationHorizontalMode",
    "DecimationVerticalMode",
    "ReverseX",
    "ReverseY",
    "GainSelector",
    "Gain",
    "BlackLevelSelector",
    "BlackLevel",
    "WhiteBalanceSelector",
    "WhiteBalance",
    "PixelFormat",
    "TriggerDelay",
    "TriggerSource",
    "TriggerActivation",
    "TriggerMode",
    "AcquisitionMode",
    "AcquisitionFrameCount",
};

// The camera must not be null, since it is used right here. Both selector strings must be
// non-empty for the table to be used; otherwise the feature is read directly. Nothing is applied
// to the widget yet: its state stays as it is until the first notification or a call of update().
CheckAccessModeUseCase::CheckAccessModeUseCase(CameraInterface* camera, const QString& featureName,
                                               const QString& selectorName, const QString& selectorValue,
                                               QWidget* widget, QObject* parent, Condition condition)
    : UseCaseController(parent),
      camera_(camera),
      featureName_(featureName),
      selectorName_(selectorName),
      selectorValue_(selectorValue),
      widget_(widget),
      condition_(std::move(condition)),
      hasSelector_(!selectorName.isEmpty() && !selectorValue.isEmpty())
{
    connectCameraChanged(camera_, this, "onCameraChanged()");
    connect(camera_, qOverload<const QString&, const QVector<int>&>(&CameraInterface::dataChanged), this,
            &CheckAccessModeUseCase::onDataChanged);
}

CheckAccessModeUseCase::CheckAccessModeUseCase(CameraInterface* camera, const QString& featureName, QWidget* widget,
                                               QObject* parent, Condition condition)
    : CheckAccessModeUseCase(camera, featureName, QString(), QString(), widget, parent, std::move(condition))
{
}

void CheckAccessModeUseCase::update()
{
    // Runs before the widget check, so the condition is evaluated even after the widget is gone;
    // an empty std::function would throw here.
    const bool condition = condition_();
    // The QPointer becomes null when the widget is destroyed, which may happen before this object
    // goes.
    if (widget_ == nullptr) {
        return;
    }
    const Facts facts = hasSelector_ ? selectorFacts() : featureFacts();
    // Only the enabled state changes here; a widget hidden by an earlier update stays hidden.
    if (!condition || !facts.available || facts.access == NotAvailable || !facts.present) {
        widget_->setEnabled(false);
        return;
    }
    if (featureName_ == triggerSoftware) {
        const bool usable = textValue(triggerSource) == "Software" && textValue(triggerMode) == "On";
        widget_->setEnabled(usable);
        widget_->setVisible(usable);
        return;
    }
    // With any other trigger mode the chain ends here and the access table decides.
    if (featureName_ == frameRate) {
        if (textValue(triggerMode) == "On") {
            widget_->setEnabled(false);
            return;
        }
    } else if (featureName_ == frameCount) {
        const QString mode = textValue(acquisitionMode);
        if (mode == "SingleFrame" || mode == "Continuous") {
            widget_->setEnabled(false);
            return;
        }
    } else if (AcquisitionLockedFeatures.contains(featureName_, Qt::CaseSensitive)) {
        widget_->setEnabled(true);
        return;
    } else if (featureName_ == "SkipFrames" || featureName_ == "BalanceWhiteAutoHostSkipFrames") {
        const bool usable = facts.access == ReadWrite;
        widget_->setVisible(usable);
        widget_->setEnabled(usable);
        return;
    }
    applyAccessTable(facts.access);
}

void CheckAccessModeUseCase::onCameraChanged()
{
    update();
}

// The roles are ignored because value, presence and access can each alter the result.
void CheckAccessModeUseCase::onDataChanged(const QString& name, const QVector<int>&)
{
    if (name == featureName_ || dependsOn(name)) {
        update();
    }
}

// Each early return gives default facts, whose false flags make update() disable the widget. A
// record that is found counts as present and available, so only its access status can still tell
// against it.
CheckAccessModeUseCase::Facts CheckAccessModeUseCase::selectorFacts() const
{
    if (camera_->key().isEmpty()) {
        return {};
    }
    const QVariant table = camera_->data(selectorName_, toInt(FeatureRole::SelectorBlockRole));
    if (!table.isValid() || table.isNull() || !table.canConvert<SelectorBlock>()) {
        return {};
    }
    const SelectorBlock block = table.value<SelectorBlock>();
    const auto entry = block.constFind(selectorValue_);
    if (entry == block.constEnd()) {
        return {};
    }
    const auto record = entry->constFind(featureName_);
    if (record == entry->constEnd()) {
        return {};
    }
    return {true, true, intOf(record->accessStatus)};
}

CheckAccessModeUseCase::Facts CheckAccessModeUseCase::featureFacts() const
{
    // Filled by position in the order present, available, access; availability is taken from the
    // implemented role.
    return {camera_->hasFeature(featureName_),
            camera_->data(featureName_, toInt(FeatureRole::IsImplementedRole)).toBool(),
            intOf(camera_->data(featureName_, toInt(FeatureRole::AccessStatusRole)))};
}

QString CheckAccessModeUseCase::textValue(const QString& name) const
{
    return camera_->data(name, toInt(FeatureRole::ValueRole)).toString();
}

// A branch in update() that reads another feature's value needs its pair here, or the widget would
// keep a stale state when that other feature changes.
bool CheckAccessModeUseCase::dependsOn(const QString& name) const
{
    if (featureName_ == triggerDelay || featureName_ == frameRate) {
        return name == triggerMode;
    }
    if (featureName_ == triggerSoftware) {
        return name == triggerSource || name == triggerMode;
    }
    if (featureName_ == frameCount) {
        return name == acquisitionMode;
    }
    return false;
}

void CheckAccessModeUseCase::applyAccessTable(int access)
{
    switch (access) {
        case NotImplemented:
        case NotAvailable:
        case ReadOnly:
            widget_->setEnabled(false);
            break;
        case WriteOnly:
        case ReadWrite:
            widget_->setEnabled(true);
            break;
        // A status outside 0 to 4 leaves the widget as it was.
        default:
            break;
    }
}

}  // namespace liblumeyard
