/*
 * Gives a boolean feature a typed getter and setter, both going through one child FeatureUseCase.
 */
#include "liblumeyard/BooleanFeatureUseCase.h"

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

BooleanFeatureUseCase::BooleanFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always), feature_(new FeatureUseCase(camera, name, this))
{
}

bool BooleanFeatureUseCase::value() const
{
    // An invalid variant converts to false, so a missing value looks the same as one that is off.
    return feature_->data(toInt(FeatureRole::ValueRole)).toBool();
}

void BooleanFeatureUseCase::setValue(bool value)
{
    feature_->setData(value);
}

}  // namespace liblumeyard
