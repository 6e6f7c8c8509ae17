// "Gain" of one colour channel through its gain selector: notifications are relayed only
// while the selector stands on this channel's entry, and every write applies it first.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/RangeFeatureUseCaseInterface.h"
#include "liblumeyard/StringFeatureUseCaseInterface.h"

namespace liblumeyard {

class GainSelectorUseCase;
class RangeFeatureUseCase;
class StringFeatureUseCase;

class GainFeatureUseCase : public FeatureChangedUseCase,
                           public RangeFeatureUseCaseInterface,
                           public StringFeatureUseCaseInterface {
    Q_OBJECT
public:
    GainFeatureUseCase(CameraInterface* camera, GainSelectorUseCase* selector, QObject* parent);

    QVariant minimum() const override;
    QVariant maximum() const override;
    QVariant increment() const override;
    QVariant value() const override;
    bool setValue(const QVariant& value) override;
    QString text(int role) const override;

    bool isAvailable() const;

private:
    bool isSelected();

    GainSelectorUseCase* selector_;
    RangeFeatureUseCase* range_;
    StringFeatureUseCase* string_;
    bool applied_ = false;
};

}  // namespace liblumeyard
