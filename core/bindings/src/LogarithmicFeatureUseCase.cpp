/*
 * Maps a feature's range onto positions that are evenly spaced by logarithm, with steps_ as the
 * highest one. The camera's limits are read again for each conversion, so a changed range needs no
 * extra call.
 */
#include "liblumeyard/LogarithmicFeatureUseCase.h"

#include <algorithm>
#include <cmath>

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

LogarithmicFeatureUseCase::LogarithmicFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always), feature_(new FeatureUseCase(camera, name, this))
{
}

void LogarithmicFeatureUseCase::setSteps(int steps)
{
    steps_ = steps;
}

QVariant LogarithmicFeatureUseCase::minimum() const
{
    return minimumPosition_;
}

QVariant LogarithmicFeatureUseCase::maximum() const
{
    return steps_;
}

QVariant LogarithmicFeatureUseCase::increment() const
{
    return 1;
}

QVariant LogarithmicFeatureUseCase::value() const
{
    const Scale s = scale();
    const double value = feature_->data(toInt(FeatureRole::ValueRole)).toDouble();
    // Values at or below zero, and ranges that do not reach above the base, have no
    // logarithmic position; they stand at the ends of the scale instead of at infinity.
    if (!(s.factor > 0) || !(value > 0)) {
        return static_cast<double>(minimumPosition_);
    }
    const double position = std::log10(value / s.base) / s.factor;
    if (!std::isfinite(position)) {
        return static_cast<double>(minimumPosition_);
    }
    return std::clamp(position, static_cast<double>(minimumPosition_), static_cast<double>(steps_));
}

bool LogarithmicFeatureUseCase::setValue(const QVariant& position)
{
    const Scale s = scale();
    const int p = position.toInt();
    // The ends write the camera's own limits, free of rounding. With a minimum of 0 the scale
    // starts at 1, so only the lowest position reaches 0.
    if (p <= minimumPosition_) {
        return feature_->setData(s.minimum);
    }
    if (p >= steps_ || !(s.factor > 0)) {
        return feature_->setData(s.maximum);
    }
    return feature_->setData(s.base * std::pow(10.0, position.toDouble() * s.factor));
}

LogarithmicFeatureUseCase::Scale LogarithmicFeatureUseCase::scale() const
{
    Scale s{};
    s.minimum = feature_->data(toInt(FeatureRole::MinimumRole)).toDouble();
    s.maximum = feature_->data(toInt(FeatureRole::MaximumRole)).toDouble();
    // A base of at least 1 keeps the division and the logarithm defined when the minimum is zero
    // or negative.
    s.base = std::max(1.0, s.minimum);
    // For a range of 10 to 1000 and 100 steps the factor is 0.02: the value 100 stands at position
    // 50, and position 50 writes 100.
    s.factor = steps_ > 0 ? std::log10(s.maximum / s.base) / steps_ : 0.0;
    // A maximum of zero or below has no finite logarithm; the factor 0 tells value() and
    // setValue() that the scale cannot be used.
    if (!std::isfinite(s.factor)) {
        s.factor = 0.0;
    }
    return s;
}

}  // namespace liblumeyard
