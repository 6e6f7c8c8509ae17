/*
 * Offers the limits, increment and value of one feature as doubles and writes new values clamped
 * to the limits. Reads and writes go through an owned FeatureUseCase, so nothing is cached here.
 */
#include "liblumeyard/RangeFeatureUseCase.h"

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

RangeFeatureUseCase::RangeFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always), feature_(new FeatureUseCase(camera, name, this))
{
}

QVariant RangeFeatureUseCase::minimum() const
{
    // An absent role converts to 0.0, so a caller cannot tell a missing limit from a limit of
    // zero; setValue() therefore asks for the raw variant.
    return feature_->data(toInt(FeatureRole::MinimumRole)).toDouble();
}

QVariant RangeFeatureUseCase::maximum() const
{
    return feature_->data(toInt(FeatureRole::MaximumRole)).toDouble();
}

QVariant RangeFeatureUseCase::increment() const
{
    return feature_->data(toInt(FeatureRole::IncrementRole)).toDouble();
}

QVariant RangeFeatureUseCase::value() const
{
    return feature_->data(toInt(FeatureRole::ValueRole)).toDouble();
}

bool RangeFeatureUseCase::setValue(const QVariant& value)
{
    const double x = value.toDouble();
    const QVariant minimum = feature_->data(toInt(FeatureRole::MinimumRole));
    const QVariant maximum = feature_->data(toInt(FeatureRole::MaximumRole));
    // An absent limit clamps nothing: an empty value written would execute a command.
    if (minimum.isValid() && x < minimum.toDouble()) {
        // The limit is written as the variant that was read, without a detour through double.
        return feature_->setData(minimum);
    }
    if (maximum.isValid() && x > maximum.toDouble()) {
        return feature_->setData(maximum);
    }
    return feature_->setData(x);
}

}  // namespace liblumeyard
