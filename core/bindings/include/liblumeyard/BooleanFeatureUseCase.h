// A boolean feature.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"

namespace liblumeyard {

// A forward declaration is enough, because the class below holds only a pointer to it; sources
// that use it include its header.
class FeatureUseCase;

class BooleanFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    BooleanFeatureUseCase(CameraInterface* camera, const QString& name, QObject* parent);

    bool value() const;
    void setValue(bool value);

private:
    FeatureUseCase* feature_;
};

}  // namespace liblumeyard
