// The gain spin boxes show a gain in the camera's own unit (" dB" beside a value in decibels);
// only a gain without a unit is shown as a factor ("x").
#pragma once

#include <QList>

class QDoubleSpinBox;

namespace liblumeyard {
class CameraInterface;
}

// Lives as long as the context object. Follows camera switches of the proxy and every
// announcement of the gain's unit.
void installGainUnitSuffix(const QList<QDoubleSpinBox*>& spinBoxes, liblumeyard::CameraInterface* camera,
                           QObject* context);
