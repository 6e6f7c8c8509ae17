/*
 * Passes on the camera's feature changes for a fixed list of names while a condition holds. The
 * condition is asked again for each matching change, so a gated binding can open and close without
 * reconnecting.
 */
#include "liblumeyard/FeatureChangedUseCase.h"

#include "liblumeyard/CameraInterface.h"

namespace liblumeyard {

FeatureChangedUseCase::FeatureChangedUseCase(CameraInterface* camera, const QString& name, QObject* parent,
                                             Condition condition)
    : FeatureChangedUseCase(camera, QStringList{name}, parent, std::move(condition))
{
}

FeatureChangedUseCase::FeatureChangedUseCase(CameraInterface* camera, const QStringList& names, QObject* parent,
                                             Condition condition)
    : UseCaseController(parent), camera_(camera), names_(names), condition_(std::move(condition))
{
    // The camera proxy also has a dataChanged carrying acquisition data; this is the feature one.
    connect(camera_, qOverload<const QString&, const QVector<int>&>(&CameraInterface::dataChanged), this,
            &FeatureChangedUseCase::onDataChanged);
}

CameraInterface* FeatureChangedUseCase::camera() const
{
    return camera_;
}

QString FeatureChangedUseCase::name(int index) const
{
    // An index outside the list gives an empty name.
    return names_.value(index);
}

void FeatureChangedUseCase::onDataChanged(const QString& name, const QVector<int>& roles)
{
    // The name is tested first: a condition may write to the camera, as the gain binding's does on
    // its first call, and that must not happen for unrelated features.
    if (names_.contains(name, Qt::CaseSensitive) && condition_()) {
        emit dataChanged(name, roles);
    }
}

}  // namespace liblumeyard
