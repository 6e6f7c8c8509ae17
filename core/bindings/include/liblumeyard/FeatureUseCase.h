// Reads and writes one named feature of a camera; writes always go to the value role.
#pragma once

#include <QString>
#include <QVariant>

#include "liblumeyard/UseCaseController.h"

namespace liblumeyard {

class CameraInterface;

class FeatureUseCase : public UseCaseController {
    Q_OBJECT
public:
    FeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    QVariant data(int role) const;
    bool setData(const QVariant& value);
    QString name() const;

private:
    CameraInterface* camera_;
    QString name_;
};

}  // namespace liblumeyard
