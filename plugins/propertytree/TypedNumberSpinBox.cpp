#include "TypedNumberSpinBox.h"

#include <QLineEdit>

namespace typednumber = liblumeyard::typednumber;

TypedNumberSpinBox::TypedNumberSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (typed_.isNull()) {
            beforeEdit_ = value();
        }
        typed_ = text;
    });
    connect(this, &QDoubleSpinBox::editingFinished, this, &TypedNumberSpinBox::onEditingFinished);
}

typednumber::Judged<double> TypedNumberSpinBox::judged(const QString& text) const
{
    return typednumber::judgeFloat(text, locale(), {prefix(), suffix(), isGroupSeparatorShown()}, minimum(), maximum());
}

std::optional<double> TypedNumberSpinBox::typedValue() const
{
    // The box rounds what it holds to its decimals; the camera gets the number as typed.
    return typed_.isNull() ? std::optional<double>(value()) : judged(typed_).value;
}

QValidator::State TypedNumberSpinBox::validate(QString& input, int&) const
{
    return typednumber::stateOf(judged(input));
}

double TypedNumberSpinBox::valueFromText(const QString& text) const
{
    return judged(text).value.value_or(value());
}

// A text the box cannot take stays as typed, so that the end of the edit can refuse it.
void TypedNumberSpinBox::fixup(QString&) const {}

void TypedNumberSpinBox::stepBy(int steps)
{
    typed_ = QString();
    QDoubleSpinBox::stepBy(steps);
}

void TypedNumberSpinBox::onEditingFinished()
{
    if (typed_.isNull()) {
        return;
    }
    const typednumber::Judged<double> verdict = judged(typed_);
    if (!verdict.value) {
        typednumber::showRefusalText(this, verdict.refusal);
        setValue(beforeEdit_);
    }
}
