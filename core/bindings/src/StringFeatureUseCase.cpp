/*
 * Returns the requested role of one feature as text, read afresh at each call through a
 * FeatureUseCase created as its child.
 */
#include "liblumeyard/StringFeatureUseCase.h"

#include "FeatureValues.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

StringFeatureUseCase::StringFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always), feature_(new FeatureUseCase(camera, name, this))
{
}

QString StringFeatureUseCase::text(int role) const
{
    return feature_->data(role).toString();
}

}  // namespace liblumeyard
