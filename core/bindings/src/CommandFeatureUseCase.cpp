/*
 * Runs a camera command by writing an empty QVariant through an owned FeatureUseCase, which
 * addresses the write to the feature's value role.
 */
#include "liblumeyard/CommandFeatureUseCase.h"

#include "FeatureValues.h"
#include "liblumeyard/FeatureUseCase.h"

namespace liblumeyard {

CommandFeatureUseCase::CommandFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent)
    : FeatureChangedUseCase(camera, name, parent, always), feature_(new FeatureUseCase(camera, name, this))
{
}

void CommandFeatureUseCase::execute()
{
    feature_->setData(QVariant());
}

}  // namespace liblumeyard
