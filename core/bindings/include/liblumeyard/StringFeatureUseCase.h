// Any role of a feature as text.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/StringFeatureUseCaseInterface.h"

namespace liblumeyard {

class FeatureUseCase;

// The notification relay must stay the first base, because moc expects the QObject side first; the
// second base only adds text(), so one object serves both.
class StringFeatureUseCase : public FeatureChangedUseCase, public StringFeatureUseCaseInterface {
    Q_OBJECT
public:
    StringFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    QString text(int role) const override;

private:
    FeatureUseCase* feature_;
};

}  // namespace liblumeyard
