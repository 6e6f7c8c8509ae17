#include "liblumeyard/NodeSpinBox.h"

#include <QLineEdit>
#include <cmath>
#include <limits>
#include <utility>

#include "FeatureValues.h"
#include "NodeBinding.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"

namespace liblumeyard {

NodeSpinBox::NodeSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
}

void NodeSpinBox::setUseCase(RangeFeatureUseCase* useCase)
{
    bind(useCase, useCase, accessRuleFor(this, useCase));
}

void NodeSpinBox::setUseCase(LogarithmicFeatureUseCase* useCase)
{
    bind(useCase, useCase, accessRuleFor(this, useCase));
}

void NodeSpinBox::stepBy(int steps)
{
    typed_ = QString();
    QSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(value());
    }
}

QValidator::State NodeSpinBox::validate(QString& input, int&) const
{
    return typednumber::state(input, locale(), affixes());
}

int NodeSpinBox::valueFromText(const QString& text) const
{
    const auto number = typednumber::read(text, locale(), affixes());
    if (!number) {
        return value();
    }
    return static_cast<int>(std::llround(qBound<double>(minimum(), *number, maximum())));
}

// A text that is no number stays as typed, so that the end of the edit can refuse it.
void NodeSpinBox::fixup(QString&) const {}

typednumber::Affixes NodeSpinBox::affixes() const
{
    return {prefix(), suffix(), isGroupSeparatorShown()};
}

int NodeSpinBox::snapped(int v, int step)
{
    if (step <= 0) {
        return v;
    }
    const int remainder = v % step;
    if (remainder == 0) {
        return v;
    }
    const qint64 result = remainder > step / 2 ? qint64(v) + step - remainder : qint64(v) - remainder;
    return static_cast<int>(qBound<qint64>(std::numeric_limits<int>::min(), result, std::numeric_limits<int>::max()));
}

template <class Source>
void NodeSpinBox::bind(RangeFeatureUseCaseInterface* useCase, Source* source, CheckAccessModeUseCase* access)
{
    releaseBinding(this, source_, access_);
    useCase_ = useCase;
    access_ = access;
    source_ = source;
    connect(source, &FeatureChangedUseCase::dataChanged, this, &NodeSpinBox::onDataChanged);
    connect(this, &QSpinBox::editingFinished, this, &NodeSpinBox::onEditingFinished, Qt::UniqueConnection);
    connect(this, qOverload<int>(&QSpinBox::valueChanged), this, &NodeSpinBox::onValueChanged, Qt::UniqueConnection);
}

void NodeSpinBox::onDataChanged(const QString&, const QVector<int>& roles)
{
    const int increment = clampedToInt(useCase_->increment().toDouble());
    const int minimum = clampedToInt(useCase_->minimum().toDouble());
    const int maximum = clampedToInt(useCase_->maximum().toDouble());
    const int value = clampedToInt(useCase_->value().toDouble());
    // Values set here are the camera's, not the user's: they must not start an edit.
    applying_ = true;
    followRole(roles, FeatureRole::MinimumRole, editing_, minimum_, minimum, [this](int v) { setMinimum(v); });
    followRole(roles, FeatureRole::MaximumRole, editing_, maximum_, maximum, [this](int v) { setMaximum(v); });
    followRole(roles, FeatureRole::IncrementRole, editing_, singleStep_, increment,
               [this](int v) { setSingleStep(v); });
    // The value last, within the limits it belongs to.
    followRole(roles, FeatureRole::ValueRole, editing_, value_, value, [this](int v) { setValue(v); });
    applying_ = false;
}

void NodeSpinBox::onEditingFinished()
{
    const QString typed = std::exchange(typed_, QString());
    if (!typed.isNull() && !typednumber::read(typed, locale(), affixes())) {
        typednumber::showRefusal(this, typed);
    } else {
        // Snapping may step past a limit that is no multiple of the step.
        const int v = qBound(minimum(), snapped(value(), singleStep_), maximum());
        if (useCase_ != nullptr && v != value_) {
            useCase_->setValue(v);
        }
    }
    restoreFromCache();
    editing_ = false;
}

void NodeSpinBox::onValueChanged(int)
{
    if (hasFocus() && !applying_) {
        editing_ = true;
    }
}

void NodeSpinBox::restoreFromCache()
{
    applying_ = true;
    restoreRemembered(*this, minimum_, maximum_, singleStep_, value_, [this](int shown) { return shown != value_; });
    applying_ = false;
}

}  // namespace liblumeyard
