// The host's automatic exposure and gain work on Bayer and Mono images only: their "Host"
// switches follow the camera's pixel format.
#pragma once

class QCheckBox;

namespace liblumeyard {
class CameraInterface;
}

// Lives as long as the check box. A format the host cannot drive unchecks the box (which hands
// the automatic function back to the camera) and disables it.
void installHostPixelFormatRule(QCheckBox* checkBox, liblumeyard::CameraInterface* camera);
