// The tree's editor of decimal integer and float features. Any number is held while it is
// typed, and clamped (an integer also put on its increment's grid from the minimum) when the
// edit ends; a text that is no number is refused at the box and writes nothing.
#pragma once

#include <QDoubleSpinBox>

#include "liblumeyard/TypedNumber.h"

class TypedNumberSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TypedNumberSpinBox(QWidget* parent = nullptr);

    // Integer features take only minimum + k × increment.
    void setOnGrid(bool onGrid) { onGrid_ = onGrid; }
    // False once the edit ended on a text that is no number.
    bool holdsNumber() const;

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

private:
    liblumeyard::typednumber::Affixes affixes() const;
    double onGrid(double value) const;
    void onEditingFinished();

    QString typed_;
    double beforeEdit_ = 0.0;
    bool onGrid_ = false;
};
