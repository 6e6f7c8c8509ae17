/*
 * Ties an integer spin box to a camera feature in both directions. Announced values run through
 * onDataChanged() into cached limits, step and value and on into the box. Typed text is kept
 * aside, judged against the limits when the edit ends, and then written to the use case; steps are
 * written at once. One flag marks changes that come from the cache, another an edit in progress.
 */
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
    // textEdited reports user input but not setText(), so a null typed_ means that nothing was
    // typed since the last step or finished edit.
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
    // The step replaces the typed text; left in place, that text would be judged at the end of the
    // edit and override the stepped value.
    typed_ = QString();
    QSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(value());
    }
}

typednumber::Judged<qint64> NodeSpinBox::judged(const QString& text) const
{
    // The increment is passed as 1, so a number off the grid is not refused here;
    // onEditingFinished() rounds it with snapped().
    return typednumber::judgeInteger(text, locale(), affixes(), {minimum(), maximum(), 1});
}

QValidator::State NodeSpinBox::validate(QString& input, int&) const
{
    return typednumber::stateOf(judged(input));
}

int NodeSpinBox::valueFromText(const QString& text) const
{
    // Within the box's int limits once taken.
    return static_cast<int>(judged(text).value.value_or(value()));
}

// A text that is no number stays as typed, so that the end of the edit can refuse it.
void NodeSpinBox::fixup(QString&) const {}

typednumber::Affixes NodeSpinBox::affixes() const
{
    return {prefix(), suffix(), isGroupSeparatorShown()};
}

// Rounds to the minimum plus a multiple of step, a tie going down. With minimum 0, maximum 11 and
// step 4, 6 leaves remainder 2 and becomes 4, 7 becomes 8, and 11 would become 12 and falls back
// to 8.
int NodeSpinBox::snapped(int v, int minimum, int maximum, int step)
{
    if (step <= 0 || v < minimum || v > maximum) {
        return v;
    }
    const qint64 remainder = (qint64(v) - minimum) % step;
    qint64 result = remainder > step / 2 ? qint64(v) + step - remainder : qint64(v) - remainder;
    // Past a maximum that is off the grid, the nearest valid value lies below.
    if (result > maximum) {
        result -= step;
    }
    return static_cast<int>(result);
}

template <class Source>
void NodeSpinBox::bind(RangeFeatureUseCaseInterface* useCase, Source* source, CheckAccessModeUseCase* access)
{
    releaseBinding(this, source_, access_);
    useCase_ = useCase;
    access_ = access;
    source_ = source;
    connect(source, &FeatureChangedUseCase::dataChanged, this, &NodeSpinBox::onDataChanged);
    // A repeated bind() must not connect the box to its own slots twice, or each signal would run
    // them twice.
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
    // Return and a later loss of focus both emit editingFinished. Clearing typed_ here lets the
    // second one find a null text, so a refusal is not repeated.
    const QString typed = std::exchange(typed_, QString());
    const typednumber::Judged<qint64> verdict =
        typed.isNull() ? typednumber::Judged<qint64>{value(), QString()} : judged(typed);
    if (!verdict.value) {
        typednumber::showRefusalText(this, verdict.refusal);
    } else {
        // The camera takes the minimum plus a multiple of the increment.
        const int v = snapped(static_cast<int>(*verdict.value), minimum(), maximum(), singleStep_);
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
    // Without the flag, onValueChanged() would take the restored value for the user's while the
    // box has focus and mark a new edit.
    applying_ = true;
    restoreRemembered(*this, minimum_, maximum_, singleStep_, value_, [this](int shown) { return shown != value_; });
    applying_ = false;
}

}  // namespace liblumeyard
