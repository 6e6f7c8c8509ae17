/*
 * Edits a numeric camera feature and keeps camera updates apart from the user's typing. bind()
 * joins four kinds of use case through their common range interface. Camera changes go into the
 * cached limits, step and value at once, but into the box only while no edit is on. When an edit
 * ends, an accepted new value is written and the box is then put back to the cache, so it shows
 * what the camera last reported.
 */
#include "liblumeyard/NodeDoubleSpinBox.h"

#include <QLineEdit>
#include <utility>

#include "NodeBinding.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard {

NodeDoubleSpinBox::NodeDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    // With tracking on, valueChanged comes during typing, which is how onValueChanged() learns
    // that an edit has begun.
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // textEdited comes only from the user's editing, not from texts set by the program.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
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

// The access rule gets a further condition: the camera's selector must offer at least one gain
// type for the channel.
void NodeDoubleSpinBox::setUseCase(GainFeatureUseCase* useCase)
{
    bind(useCase, useCase, &FeatureChangedUseCase::dataChanged,
         accessRuleFor(this, useCase, [useCase] { return useCase->isAvailable(); }));
}

void NodeDoubleSpinBox::stepBy(int steps)
{
    // A step replaces what was typed, so the end of the edit must judge the box's value and not
    // the old text.
    typed_ = QString();
    QDoubleSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(value());
    }
}

QValidator::State NodeDoubleSpinBox::validate(QString& input, int&) const
{
    // Validation, conversion and the end of the edit use the same judgement with the same limits,
    // so they agree on a text.
    return typednumber::stateOf(typednumber::judgeFloat(input, locale(), affixes(), minimum(), maximum()));
}

double NodeDoubleSpinBox::valueFromText(const QString& text) const
{
    // A text without an accepted value leaves the box at its present value.
    return typednumber::judgeFloat(text, locale(), affixes(), minimum(), maximum()).value.value_or(value());
}

// A text that is no number stays as typed, so that the end of the edit can refuse it.
void NodeDoubleSpinBox::fixup(QString&) const {}

typednumber::Affixes NodeDoubleSpinBox::affixes() const
{
    return {prefix(), suffix(), isGroupSeparatorShown()};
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
    // A rebinding would otherwise add these connections again, since releaseBinding() cuts only
    // those that come from the source.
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
    followRole(roles, FeatureRole::MinimumRole, editing_, minimum_, minimum, [this](double v) { setMinimum(v); });
    followRole(roles, FeatureRole::MaximumRole, editing_, maximum_, maximum, [this](double v) { setMaximum(v); });
    followRole(roles, FeatureRole::IncrementRole, editing_, singleStep_, increment,
               [this](double v) { setSingleStep(v); });
    // The value last, within the limits it belongs to.
    followRole(roles, FeatureRole::ValueRole, editing_, value_, value, [this](double v) { setValue(v); });
    applying_ = false;
}

void NodeDoubleSpinBox::onEditingFinished()
{
    // Taken and cleared in one step, so a later end of an edit does not judge the same text again.
    // Null means that nothing was typed since the last edit or step.
    const QString typed = std::exchange(typed_, QString());
    const typednumber::Judged<double> verdict =
        typed.isNull() ? typednumber::Judged<double>{value(), QString()}
                       : typednumber::judgeFloat(typed, locale(), affixes(), minimum(), maximum());
    // A refused text is not written and its reason is shown. A value that looks the same as the
    // cached one is not written either, so passing through the box sends nothing.
    if (!verdict.value) {
        typednumber::showRefusalText(this, verdict.refusal);
    } else if (useCase_ != nullptr && differsFromCachedValue(value())) {
        useCase_->setValue(value());
    }
    // editing_ is cleared only after this: a camera change that arrives during the write goes to
    // the cache, and this call then shows it.
    restoreFromCache();
    editing_ = false;
}

void NodeDoubleSpinBox::onValueChanged(double)
{
    // A change without focus, or one made while camera values are applied, is not the user's edit.
    if (hasFocus() && !applying_) {
        editing_ = true;
    }
}

void NodeDoubleSpinBox::restoreFromCache()
{
    applying_ = true;
    restoreRemembered(*this, minimum_, maximum_, singleStep_, value_,
                      [this](double shown) { return differsFromCachedValue(shown); });
    applying_ = false;
}

// The box rounds what it shows to its decimals; the camera's value counts as unchanged when
// it shows the same.
bool NodeDoubleSpinBox::differsFromCachedValue(double value) const
{
    // With two decimals a camera value of 1.2345 is compared as 1.23, so a box showing 1.23 counts
    // as unchanged.
    return value != QString::number(value_, 'f', decimals()).toDouble();
}

}  // namespace liblumeyard
