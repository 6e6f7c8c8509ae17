// A spin box bound to a numeric feature: it shows the camera's range and value, never
// overwrites what the user is typing, and writes the user's value through its use case.
#pragma once

#include <QDoubleSpinBox>
#include <QVector>

#include "liblumeyard/TypedNumber.h"

namespace liblumeyard {

class CheckAccessModeUseCase;
class GainFeatureUseCase;
class LogarithmicFeatureUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;
class SelectorFeatureUseCase;

class NodeDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit NodeDoubleSpinBox(QWidget* parent = nullptr);

    void setUseCase(RangeFeatureUseCase* useCase);
    void setUseCase(LogarithmicFeatureUseCase* useCase);
    void setUseCase(SelectorFeatureUseCase* useCase);
    void setUseCase(GainFeatureUseCase* useCase);

    void stepBy(int steps) override;

    // Any text is held while typed; the end of the edit refuses, with its reason, a text that is
    // no number in the box's locale or lies outside the box's range.
    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);
    void onEditingFinished();
    void onValueChanged(double value);

private:
    template <class Source, class Signal>
    void bind(RangeFeatureUseCaseInterface* useCase, Source* source, Signal signal, CheckAccessModeUseCase* access);
    void restoreFromCache();
    typednumber::Affixes affixes() const;
    bool differsFromCachedValue(double value) const;

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    // The text as the user last typed it in this edit; null when they only stepped.
    QString typed_;
    QObject* source_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
    bool editing_ = false;
    bool applying_ = false;
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    double singleStep_ = 0;
};

}  // namespace liblumeyard
