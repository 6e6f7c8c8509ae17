// The tree's editor of float features. Any text is held while it is typed; when the edit ends
// a number within the feature's limits is taken as typed, and anything else is refused at the
// box with its reason and writes nothing.
#pragma once

#include <QDoubleSpinBox>
#include <optional>

#include "liblumeyard/TypedNumber.h"

class TypedNumberSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TypedNumberSpinBox(QWidget* parent = nullptr);

    // The value to write: the typed number as typed, the stepped value, or nothing for a text
    // the box refused.
    std::optional<double> typedValue() const;

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

private:
    liblumeyard::typednumber::Judged<double> judged(const QString& text) const;
    void onEditingFinished();

    QString typed_;
    double beforeEdit_ = 0.0;
};
