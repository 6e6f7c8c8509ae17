/*
 * Tells whether acquisition is running by reading one integer feature, and relays that feature's
 * change notifications so that a listener knows when to ask again.
 */
#include "liblumeyard/AcquisitionStateUseCase.h"

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

namespace {
const QString locked = QStringLiteral("TLParamsLocked");
}

AcquisitionStateUseCase::AcquisitionStateUseCase(CameraInterface* camera, QObject* parent)
    : FeatureChangedUseCase(camera, locked, parent, always), feature_(new FeatureUseCase(camera, locked, this))
{
}

bool AcquisitionStateUseCase::isAcquisitionRunning() const
{
    // Exactly 1 counts as running; any other number reads as stopped.
    return intOf(feature_->data(toInt(FeatureRole::ValueRole))) == 1;
}

}  // namespace liblumeyard
