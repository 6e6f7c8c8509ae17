// The camera proxy tells its listeners through cameraChanged that another camera stands
// behind it. The signal is not part of the camera interface, so it is found by name: any
// camera that offers it (the proxy, or a stand-in) can drive the use cases.
#pragma once

class QObject;

namespace liblumeyard {

class CameraInterface;

// Connects the camera's cameraChanged signal, whatever its arguments, to the receiver's
// argument-less slot (a normalized signature such as "onCameraChanged()"). Returns false
// when the camera has no such signal.
bool connectCameraChanged(CameraInterface* camera, QObject* receiver, const char* slot);

}  // namespace liblumeyard
