// Maps a feature's range onto slider positions 0 .. steps on a logarithmic scale.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/RangeFeatureUseCaseInterface.h"

namespace liblumeyard {

class FeatureUseCase;

class LogarithmicFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    LogarithmicFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    void setSteps(int steps);

    QVariant minimum() const override;
    QVariant maximum() const override;
    QVariant increment() const override;
    // The position of the current value, within 0 .. steps.
    QVariant value() const override;
    // Position 0 writes the true minimum, even below 1.
    bool setValue(const QVariant& position) override;

private:
    struct Scale {
        double minimum;
        double maximum;
        double base;
        double factor;  // per position; not positive when the range does not exceed the base
    };
    Scale scale() const;

    FeatureUseCase* feature_;
    int minimumPosition_ = 0;
    int steps_ = 1000;
};

}  // namespace liblumeyard
