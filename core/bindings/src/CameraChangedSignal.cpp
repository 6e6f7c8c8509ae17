/*
 * Connects a slot to a camera's cameraChanged signal, finding both by name at run time, so a class
 * without either gives false.
 */
#include "liblumeyard/CameraChangedSignal.h"

#include <QMetaMethod>
#include <QMetaObject>

#include "liblumeyard/CameraInterface.h"

namespace liblumeyard {

namespace {

QMetaMethod cameraChangedSignal(const QMetaObject* metaObject)
{
    // methodCount() includes inherited methods, so a signal declared in a base class is found too.
    for (int i = 0; i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == "cameraChanged") {
            return method;
        }
    }
    return {};
}

}  // namespace

bool connectCameraChanged(CameraInterface* camera, QObject* receiver, const char* slot)
{
    const QMetaMethod signal = cameraChangedSignal(camera->metaObject());
    // The slot must be a normalized signature such as "onCameraChanged()", without the SLOT macro.
    const int slotIndex = receiver->metaObject()->indexOfSlot(slot);
    if (!signal.isValid() || slotIndex < 0) {
        return false;
    }
    return static_cast<bool>(QObject::connect(camera, signal, receiver, receiver->metaObject()->method(slotIndex)));
}

}  // namespace liblumeyard
