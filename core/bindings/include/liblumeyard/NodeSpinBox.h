// An integer spin box bound to a numeric feature; typed values snap to the feature's
// minimum plus a multiple of its increment. The camera's 64-bit numbers are clamped to the int
// range of the spin box.
#pragma once

#include <QSpinBox>
#include <QVector>

#include "liblumeyard/TypedNumber.h"

namespace liblumeyard {

class CheckAccessModeUseCase;
class LogarithmicFeatureUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;

class NodeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit NodeSpinBox(QWidget* parent = nullptr);

    void setUseCase(RangeFeatureUseCase* useCase);
    void setUseCase(LogarithmicFeatureUseCase* useCase);

    void stepBy(int steps) override;

    // Any text is held while typed; the end of the edit refuses, with its reason, a text that is
    // no integer in the box's locale or lies outside the box's range.
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

    // v within minimum..maximum snapped to minimum + k * step: a remainder above half a step
    // rounds up, any other is taken away, and a result past the maximum steps back; unchanged
    // when step is not positive or v lies outside.
    static int snapped(int v, int minimum, int maximum, int step);

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);
    void onEditingFinished();
    void onValueChanged(int value);

private:
    template <class Source>
    void bind(RangeFeatureUseCaseInterface* useCase, Source* source, CheckAccessModeUseCase* access);
    void restoreFromCache();
    typednumber::Affixes affixes() const;
    typednumber::Judged<qint64> judged(const QString& text) const;

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    // The text as the user last typed it in this edit; null when they only stepped.
    QString typed_;
    QObject* source_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
    bool editing_ = false;
    bool applying_ = false;
    int value_ = 0;
    int minimum_ = 0;
    int maximum_ = 0;
    int singleStep_ = 0;
};

}  // namespace liblumeyard
