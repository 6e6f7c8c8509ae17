// A numeric feature as doubles; writes are clamped to the camera's own limits.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/RangeFeatureUseCaseInterface.h"

namespace liblumeyard {

class FeatureUseCase;

class RangeFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    RangeFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    QVariant minimum() const override;
    QVariant maximum() const override;
    QVariant increment() const override;
    QVariant value() const override;
    // Below the minimum or above the maximum, the limit is written exactly as the camera
    // reported it, so an integer feature receives an integer.
    bool setValue(const QVariant& value) override;

private:
    FeatureUseCase* feature_;
};

}  // namespace liblumeyard
