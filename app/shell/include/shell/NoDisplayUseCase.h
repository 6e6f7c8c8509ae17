// Switches the image display of the selected camera off and on.
#pragma once
#include <liblumeyard/UseCaseController.h>

namespace liblumeyard {
class CameraInterface;
}

class NoDisplayUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    NoDisplayUseCase(liblumeyard::CameraInterface* camera, QObject* parent);
    bool isDisplayEnabled() const;
    void setNoDisplay(bool on);

private:
    liblumeyard::CameraInterface* camera_;
};
