/*
 * Reads and switches the display flag of a camera's acquisition controller, which is fetched anew
 * on each call and not kept here.
 */
#include "shell/NoDisplayUseCase.h"

#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/CameraInterface.h>

NoDisplayUseCase::NoDisplayUseCase(liblumeyard::CameraInterface* camera, QObject* parent)
    : liblumeyard::UseCaseController(parent), camera_(camera)
{
}

bool NoDisplayUseCase::isDisplayEnabled() const
{
    liblumeyard::AcquisitionController* controller = camera_->acquisitionController();
    return controller != nullptr && controller->isDisplayEnabled();
}

// Inverted: true switches the display off. Without a controller the request is dropped, not
// remembered.
void NoDisplayUseCase::setNoDisplay(bool on)
{
    if (liblumeyard::AcquisitionController* controller = camera_->acquisitionController()) {
        controller->setDisplayEnabled(!on);
    }
}
