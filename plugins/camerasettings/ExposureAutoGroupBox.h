// Exposure time and its automatic mode, on the camera or on the host.
#pragma once

#include <QGroupBox>

class Ui_ExposureAutoGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class ExposureAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit ExposureAutoGroupBox(QWidget* parent = nullptr);
    ~ExposureAutoGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_ExposureAutoGroupBox* ui_;
};
