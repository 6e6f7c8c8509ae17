/*
 * Presents a feature's values as they stand under one fixed selector value, whatever the selector
 * shows at the moment. A camera change or a new selector table fetches the whole record, while the
 * feature's own announcements count only if the selector shows the fixed value. Both paths fill
 * the cache first and then emit dataChanged, and the getters read that cache through a scale
 * factor.
 */
#include "liblumeyard/SelectorFeatureUseCase.h"

#include <algorithm>
#include <cmath>

#include "liblumeyard/CameraChangedSignal.h"
#include "FeatureValues.h"
#include "liblumeyard/CameraInterface.h"

namespace liblumeyard {

namespace {

// The access status is not among these roles, so a change of it alone does not cause a new read of
// the feature.
bool isRangeRole(int role)
{
    return role == toInt(FeatureRole::ValueRole) || role == toInt(FeatureRole::SelectorBlockRole) ||
           role == toInt(FeatureRole::MinimumRole) || role == toInt(FeatureRole::MaximumRole) ||
           role == toInt(FeatureRole::IncrementRole);
}

}  // namespace

SelectorFeatureUseCase::SelectorFeatureUseCase(CameraInterface* camera, const QString& featureName,
                                               const QString& selectorName, const QString& selectorValue,
                                               QObject* parent)
    : FeatureChangedUseCase(camera, QStringList{featureName, selectorName}, parent, always),
      featureName_(featureName),
      selectorName_(selectorName),
      selectorValue_(selectorValue),
      camera_(camera)
{
    connect(this, &FeatureChangedUseCase::dataChanged, this, &SelectorFeatureUseCase::onDataChanged);
    // The slot is given as a string, so renaming onCameraChanged() needs the same change here; the
    // compiler does not check it.
    connectCameraChanged(camera_, this, "onCameraChanged()");
}

QString SelectorFeatureUseCase::selectorName() const
{
    return selectorName_;
}

QString SelectorFeatureUseCase::selectorValue() const
{
    return selectorValue_;
}

// Sets only the flag; the factor itself is worked out at the next call of increment().
void SelectorFeatureUseCase::setNormalized()
{
    normalized_ = true;
}

QVariant SelectorFeatureUseCase::minimum() const
{
    return scaled(minimum_);
}

QVariant SelectorFeatureUseCase::maximum() const
{
    return scaled(maximum_);
}

// In normalized mode this getter also renews factor_, which the other getters and setValue() then
// use. An increment of 0.1 gives the factor 10, so the increment reads as 1 and a cached 2.5 as
// 25.
QVariant SelectorFeatureUseCase::increment() const
{
    if (normalized_) {
        // A record without values has no increment; the factor then stays as it was rather
        // than becoming infinite.
        const double factor = 1.0 / increment_.toDouble();
        if (std::isfinite(factor) && factor > 0) {
            factor_ = factor;
        }
    }
    return scaled(increment_);
}

QVariant SelectorFeatureUseCase::value() const
{
    return scaled(value_);
}

bool SelectorFeatureUseCase::setValue(const QVariant& value)
{
    // Back to camera units before clamping, as the cached limits are unscaled: with factor 10 and
    // maximum 24, an input of 250 becomes 25 and is cut to 24.
    double x = value.toDouble() / factor_;
    if (x > maximum_.toDouble()) {
        x = maximum_.toDouble();
    }
    if (x < minimum_.toDouble()) {
        x = minimum_.toDouble();
    }
    return camera_->setSelectorData(selectorName_, QVariant(selectorValue_), featureName_, QVariant(x),
                                    toInt(FeatureRole::ValueRole));
}

void SelectorFeatureUseCase::onCameraChanged()
{
    if (camera_->key().isEmpty()) {
        return;
    }
    const QVariantList entries = camera_->data(selectorName_, toInt(FeatureRole::EntrySymbolicsRole)).toList();
    // A camera whose selector lacks this value has no record to ask for, so the cache stays as it
    // is and nothing is announced.
    if (!entries.contains(QVariant(selectorValue_))) {
        return;
    }
    const SelectorValues record = camera_->selectorData(selectorName_, QVariant(selectorValue_), featureName_);
    emit dataChanged(featureName_, updateCache(record));
}

void SelectorFeatureUseCase::onDataChanged(const QString& name, const QVector<int>& roles)
{
    // The selector's table holds the feature's values under every selector value, also those
    // changed while the selector showed another one (a loaded settings file, the host's
    // white balance).
    if (name == selectorName_ && roles.contains(toInt(FeatureRole::SelectorBlockRole))) {
        onCameraChanged();
        return;
    }
    // none_of is also true for an empty list, so this object's own announcement without changed
    // roles ends here instead of being answered again.
    if (name != featureName_ || std::none_of(roles.begin(), roles.end(), isRangeRole)) {
        return;
    }
    // The feature's own roles belong to this use case only while the selector shows its value.
    if (withoutBlanks(camera_->data(selectorName_, toInt(FeatureRole::ValueRole)).toString()) != selectorValue_) {
        return;
    }
    const auto role = [this](FeatureRole r) { return camera_->data(featureName_, toInt(r)); };
    // Filled by position: minimum, maximum, increment, value, access status. A swapped pair would
    // still compile.
    const SelectorValues record{role(FeatureRole::MinimumRole), role(FeatureRole::MaximumRole),
                                role(FeatureRole::IncrementRole), role(FeatureRole::ValueRole),
                                role(FeatureRole::AccessStatusRole)};
    emit dataChanged(featureName_, updateCache(record));
}

QVariant SelectorFeatureUseCase::scaled(const QVariant& cached) const
{
    return cached.toDouble() * factor_;
}

QVector<int> SelectorFeatureUseCase::updateCache(const SelectorValues& record)
{
    QVector<int> changed;
    const auto take = [&changed](const QVariant& fresh, const QVariant& shown, QVariant& cached, FeatureRole role) {
        if (fresh != shown) {
            cached = fresh;
            changed.append(toInt(role));
        }
    };
    take(record.minimum, minimum(), minimum_, FeatureRole::MinimumRole);
    take(record.maximum, maximum(), maximum_, FeatureRole::MaximumRole);
    take(record.increment, increment(), increment_, FeatureRole::IncrementRole);
    take(record.value, value(), value_, FeatureRole::ValueRole);
    return changed;
}

}  // namespace liblumeyard
