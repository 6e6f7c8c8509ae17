// Whether the camera is acquiring, as its transport layer locks its parameters.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"

namespace liblumeyard {

class FeatureUseCase;

class AcquisitionStateUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    AcquisitionStateUseCase(CameraInterface* camera, QObject* parent);

    bool isAcquisitionRunning() const;

private:
    FeatureUseCase* feature_;
};

}  // namespace liblumeyard
