/*
 * Ties one feature name to a camera, so that callers can read any role of it but write only its
 * value role; the camera's answer is returned unchanged.
 */
#include "liblumeyard/FeatureUseCase.h"

#include "liblumeyard/CameraInterface.h"

namespace liblumeyard {

FeatureUseCase::FeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : UseCaseController(parent), camera_(camera), name_(name)
{
}

QVariant FeatureUseCase::data(int role) const
{
    return camera_->data(name_, role);
}

bool FeatureUseCase::setData(const QVariant& value)
{
    return camera_->setData(name_, value, toInt(FeatureRole::ValueRole));
}

QString FeatureUseCase::name() const
{
    return name_;
}

}  // namespace liblumeyard
