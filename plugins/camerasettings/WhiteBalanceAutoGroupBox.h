// The camera's white balance: its automatic mode, on the camera or on the host, the host's
// damping and the red, green and blue gains.
#pragma once

#include <QGroupBox>

namespace liblumeyard {
class CameraInterface;
}

class Ui_WhiteBalanceAutoGroupBox;

class WhiteBalanceAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit WhiteBalanceAutoGroupBox(QWidget* parent = nullptr);
    ~WhiteBalanceAutoGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    void bindHostControls(liblumeyard::CameraInterface* camera);
    void bindGainRows(liblumeyard::CameraInterface* camera);

    Ui_WhiteBalanceAutoGroupBox* ui_;
};
