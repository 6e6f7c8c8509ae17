#include "TypedNumberSpinBox.h"

#include <QLineEdit>
#include <cmath>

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

bool TypedNumberSpinBox::holdsNumber() const
{
    return typed_.isNull() || typednumber::read(typed_, locale(), affixes()).has_value();
}

QValidator::State TypedNumberSpinBox::validate(QString& input, int&) const
{
    return typednumber::state(input, locale(), affixes());
}

double TypedNumberSpinBox::valueFromText(const QString& text) const
{
    const auto number = typednumber::read(text, locale(), affixes());
    return number ? onGrid(qBound(minimum(), *number, maximum())) : value();
}

// A text that is no number stays as typed, so that the end of the edit can refuse it.
void TypedNumberSpinBox::fixup(QString&) const {}

void TypedNumberSpinBox::stepBy(int steps)
{
    typed_ = QString();
    QDoubleSpinBox::stepBy(steps);
}

typednumber::Affixes TypedNumberSpinBox::affixes() const
{
    return {prefix(), suffix(), isGroupSeparatorShown()};
}

double TypedNumberSpinBox::onGrid(double value) const
{
    const double step = singleStep();
    if (!onGrid_ || !(step > 0.0)) {
        return value;
    }
    double snapped = minimum() + std::round((value - minimum()) / step) * step;
    if (snapped > maximum()) {
        snapped -= step;
    }
    return qBound(minimum(), snapped, maximum());
}

void TypedNumberSpinBox::onEditingFinished()
{
    if (!holdsNumber()) {
        typednumber::showRefusal(this, typed_);
        setValue(beforeEdit_);
    }
}
