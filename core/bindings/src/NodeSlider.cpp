/*
 * Maps a numeric feature onto whole slider units and writes the user's moves back to the camera.
 * scale_ is the number of slider units per feature unit, taken as 1 over the increment, so that
 * one unit is one increment. Camera changes update the cached limits, step and value; while the
 * handle is held they wait there, and its release puts them into the slider. Dragging, clicking,
 * arrow keys and the wheel all lead to onSliderMoved(), which snaps, clamps and writes.
 */
#include "liblumeyard/NodeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "FeatureValues.h"
#include "NodeBinding.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard {

namespace {

// Products of a feature number and the scale that miss a whole number by rounding error only
// (0.29 * 100 is 28.999999999999996) count as that whole number.
double nearInteger(double value)
{
    const double whole = std::round(value);
    // The tolerance grows with values above 1, as the rounding error of a double does.
    return std::abs(value - whole) <= 1e-9 * std::max(1.0, std::abs(value)) ? whole : value;
}

// Slider units are whole numbers; positions of the feature's range beyond the int range are
// cut off there.
int truncatedToInt(double value)
{
    // Truncation goes toward zero: 29.7 becomes 29 and -29.7 becomes -29.
    return clampedToInt(std::trunc(nearInteger(value)));
}

}  // namespace

NodeSlider::NodeSlider(QWidget* parent) : QSlider(parent)
{
    // sliderMoved is sent only while the handle is held, and camera values are placed only while
    // it is not, so showing them starts no write.
    connect(this, &QSlider::sliderMoved, this, &NodeSlider::onSliderMoved);
    connect(this, &QSlider::sliderReleased, this, &NodeSlider::onSliderReleased);
}

void NodeSlider::setUseCase(RangeFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeSlider::setUseCase(LogarithmicFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeSlider::setUseCase(SelectorFeatureUseCase* useCase)
{
    bind(useCase, useCase, &SelectorFeatureUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeSlider::setUseCase(GainFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged,
         accessRuleFor(this, useCase, [useCase] { return useCase->isAvailable(); }));
}

template <class Source, class Signal>
void NodeSlider::bind(RangeFeatureUseCaseInterface* useCase, Source* source, Signal signal,
                      CheckAccessModeUseCase* access)
{
    releaseBinding(this, source_, access_);
    useCase_ = useCase;
    access_ = access;
    source_ = source;
    connect(source, signal, this, &NodeSlider::onDataChanged);
}

void NodeSlider::onDataChanged(const QString&, const QVector<int>& roles)
{
    const double increment = useCase_->increment().toDouble();
    const double minimum = useCase_->minimum().toDouble();
    const double maximum = useCase_->maximum().toDouble();
    const double value = useCase_->value().toDouble();
    const bool down = isSliderDown();
    if (roles.contains(toInt(FeatureRole::MinimumRole))) {
        // Rounded down here and up for the maximum, so that the slider covers the whole range: at
        // a scale of 10 the limits 0.25 and 9.95 become 2 and 100.
        minimum_ = clampedToInt(std::floor(nearInteger(minimum * scale_)));
        if (!down) {
            setMinimum(minimum_);
        }
    }
    if (roles.contains(toInt(FeatureRole::MaximumRole))) {
        maximum_ = clampedToInt(std::ceil(nearInteger(maximum * scale_)));
        if (!down) {
            setMaximum(maximum_);
        }
    }
    if (roles.contains(toInt(FeatureRole::IncrementRole))) {
        // A new increment changes the scale, so limits, step and value are all converted again,
        // whichever roles were reported. This stands before the value below, which needs the new
        // scale.
        applyIncrement(increment, minimum, maximum, value);
    }
    if (roles.contains(toInt(FeatureRole::ValueRole))) {
        value_ = clampedToRange(truncatedToInt(value * scale_));
        if (!down) {
            setValue(value_);
        }
    }
}

// An increment of 0.05 gives a scale of 20: the range 0 to 1 becomes 0 to 20 with a single step of
// 1, and the value 0.5 stands at 10.
void NodeSlider::applyIncrement(double increment, double minimum, double maximum, double value)
{
    // A zero or negative increment has no scale; the slider keeps the one it has.
    const double scale = 1.0 / increment;
    if (std::isfinite(scale) && scale > 0) {
        scale_ = scale;
    }
    minimum_ = clampedToInt(std::floor(nearInteger(scale_ * minimum)));
    maximum_ = clampedToInt(std::ceil(nearInteger(scale_ * maximum)));
    // The product is 1 when the scale was just taken from this increment. A step of 0 turns off
    // snapping in onSliderMoved().
    singleStep_ = increment > 0 ? truncatedToInt(scale_ * increment) : 0;
    // The new scale changes the limits too: the value is placed within those.
    value_ = qBound(minimum_, truncatedToInt(value * scale_), std::max(minimum_, maximum_));
    if (!isSliderDown()) {
        // The limits go in before the value, because the slider clamps a value to the limits it
        // has at that moment.
        setMinimum(minimum_);
        setMaximum(maximum_);
        setSingleStep(singleStep_);
        setValue(value_);
    }
}

int NodeSlider::clampedToRange(qint64 position) const
{
    // The 64-bit parameter lets callers pass a position beyond the int range and have it cut off
    // here.
    return static_cast<int>(qBound<qint64>(QSlider::minimum(), position, QSlider::maximum()));
}

void NodeSlider::onSliderMoved(int position)
{
    // Snapping a held handle moves it, which reports a move of its own; that one was written here.
    if (moving_) {
        return;
    }
    moving_ = true;
    // Snapping upward near the end of the int range can pass it, so the position stays in 64 bits
    // until it is clamped.
    qint64 v = position;
    if (singleStep_ != 0) {
        // With a single step of 5, position 12 snaps to 10 and position 13 to 15.
        v = static_cast<qint64>(std::round(static_cast<double>(position) / singleStep_)) * singleStep_;
    }
    setValue(clampedToRange(v));
    if (useCase_ != nullptr) {
        // The position is read back from the slider, so the snapped and clamped one is written.
        // Dividing undoes the scale: position 10 at a scale of 20 writes 0.5.
        useCase_->setValue(static_cast<double>(QSlider::value()) / scale_);
    }
    moving_ = false;
}

void NodeSlider::onSliderReleased()
{
    // Camera changes that came while the handle was held are shown now. The handle goes to the
    // value the camera last reported, even if it was dropped elsewhere.
    restoreFromCache();
}

void NodeSlider::restoreFromCache()
{
    // The limits come first here too, so that the cached value is not clamped to outdated ones.
    if (QSlider::minimum() != minimum_) {
        setMinimum(minimum_);
    }
    if (QSlider::maximum() != maximum_) {
        setMaximum(maximum_);
    }
    if (QSlider::singleStep() != singleStep_) {
        setSingleStep(singleStep_);
    }
    if (QSlider::value() != value_) {
        setValue(value_);
    }
}

void NodeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class is called last, so isSliderDown() still tells the end of a drag from a click
    // beside the handle. The drag is left to sliderReleased; the click moves the slider to the
    // clicked point.
    if (event->button() == Qt::LeftButton && !isSliderDown()) {
        const bool horizontal = orientation() == Qt::Horizontal;
        const double length = horizontal ? width() : height();
        if (length > 0) {
            const double along = (horizontal ? event->pos().x() : event->pos().y()) / length;
            // Taken as a double, since the distance between two int limits can exceed an int.
            const double span = static_cast<double>(QSlider::maximum()) - QSlider::minimum();
            // On a horizontal slider 200 pixels wide with a range of 0 to 100, a click at pixel 50
            // gives position 25.
            const qint64 v = std::llround(QSlider::minimum() + along * span);
            if (v != QSlider::value()) {
                onSliderMoved(clampedToRange(v));
            }
        }
    }
    QSlider::mouseReleaseEvent(event);
}

void NodeSlider::keyReleaseEvent(QKeyEvent* event)
{
    const bool horizontal = orientation() == Qt::Horizontal;
    // Only the arrow keys along the slider's orientation call step(); the other pair just goes to
    // the base class.
    const int up = horizontal ? Qt::Key_Right : Qt::Key_Up;
    const int down = horizontal ? Qt::Key_Left : Qt::Key_Down;
    if (event->key() == up) {
        step(1);
    } else if (event->key() == down) {
        step(-1);
    }
    QSlider::keyReleaseEvent(event);
}

void NodeSlider::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        // Only the direction counts: an event asks for one step, however far the wheel turned.
        step(delta > 0 ? 1 : -1);
    }
    QSlider::wheelEvent(event);
}

void NodeSlider::step(int direction)
{
    // Added in 64 bits, since the value plus a step can pass the int range. At an end of the range
    // the clamp holds the position, and onSliderMoved() writes it again.
    onSliderMoved(clampedToRange(qint64(QSlider::value()) + qint64(direction) * QSlider::singleStep()));
}

}  // namespace liblumeyard
