// One page of the camera settings dialog: a stack of group boxes bound to the camera.
#pragma once

#include <QWidget>

namespace liblumeyard {
class CameraInterface;
}

class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setCamera(liblumeyard::CameraInterface* camera) = 0;
};
