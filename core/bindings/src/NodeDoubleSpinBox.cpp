#include "liblumeyard/NodeDoubleSpinBox.h"

#include "NodeBinding.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard {

NodeDoubleSpinBox::NodeDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void NodeDoubleSpinBox::setUseCase(RangeFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeDoubleSpinBox::setUseCase(LogarithmicFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeDoubleSpinBox::setUseCase(SelectorFeatureUseCase* useCase)
{
    bind(useCase, useCase, &SelectorFeatureUseCase::dataChanged, accessRuleFor(this, useCase));
}

void NodeDoubleSpinBox::setUseCase(GainFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged,
         accessRuleFor(this, useCase, [useCase] { return useCase->isAvailable(); }));
}

void NodeDoubleSpinBox::stepBy(int steps)
{
    QDoubleSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(value());
    }
}

template <class Source, class Signal>
void NodeDoubleSpinBox::bind(RangeFeatureUseCaseInterface* useCase, Source* source, Signal signal,
                             CheckAccessModeUseCase* access)
{
    releaseBinding(this, source_, access_);
    useCase_ = useCase;
    access_ = access;
    source_ = source;
    connect(source, signal, this, &NodeDoubleSpinBox::onDataChanged);
    connect(this, &QDoubleSpinBox::editingFinished, this, &NodeDoubleSpinBox::onEditingFinished, Qt::UniqueConnection);
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &NodeDoubleSpinBox::onValueChanged,
            Qt::UniqueConnection);
}

void NodeDoubleSpinBox::onDataChanged(const QString&, const QVector<int>& roles)
{
    const double increment = useCase_->increment().toDouble();
    const double minimum = useCase_->minimum().toDouble();
    const double maximum = useCase_->maximum().toDouble();
    const double value = useCase_->value().toDouble();
    // Values set here are the camera's, not the user's: they must not start an edit.
    applying_ = true;
    if (roles.contains(toInt(FeatureRole::MinimumRole))) {
        minimum_ = minimum;
        if (!editing_) {
            setMinimum(minimum);
        }
    }
    if (roles.contains(toInt(FeatureRole::MaximumRole))) {
        maximum_ = maximum;
        if (!editing_) {
            setMaximum(maximum);
        }
    }
    if (roles.contains(toInt(FeatureRole::IncrementRole))) {
        singleStep_ = increment;
        if (!editing_) {
            setSingleStep(increment);
        }
    }
    // The value last, within the limits it belongs to.
    if (roles.contains(toInt(FeatureRole::ValueRole))) {
        value_ = value;
        if (!editing_) {
            setValue(value);
        }
    }
    applying_ = false;
}

void NodeDoubleSpinBox::onEditingFinished()
{
    const double v = value();
    if (useCase_ != nullptr && differsFromCachedValue(v)) {
        useCase_->setValue(v);
    }
    restoreFromCache();
    editing_ = false;
}

void NodeDoubleSpinBox::onValueChanged(double)
{
    if (hasFocus() && !applying_) {
        editing_ = true;
    }
}

void NodeDoubleSpinBox::restoreFromCache()
{
    applying_ = true;
    if (minimum() != minimum_) {
        setMinimum(minimum_);
    }
    if (maximum() != maximum_) {
        setMaximum(maximum_);
    }
    if (singleStep() != singleStep_) {
        setSingleStep(singleStep_);
    }
    if (differsFromCachedValue(value())) {
        setValue(value_);
    }
    applying_ = false;
}

// The box rounds what it shows to its decimals; the camera's value counts as unchanged when
// it shows the same.
bool NodeDoubleSpinBox::differsFromCachedValue(double value) const
{
    return value != QString::number(value_, 'f', decimals()).toDouble();
}

}  // namespace liblumeyard
