// A command feature.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"

namespace liblumeyard {

class FeatureUseCase;

class CommandFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    CommandFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    // An empty value written to a command executes it.
    void execute();

private:
    FeatureUseCase* feature_;
};

}  // namespace liblumeyard
