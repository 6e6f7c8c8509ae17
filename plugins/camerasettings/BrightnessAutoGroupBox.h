// Parameters of the automatic brightness control: target, percentile, tolerance and damping.
#pragma once

#include <QGroupBox>

class Ui_BrightnessAutoGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class BrightnessAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit BrightnessAutoGroupBox(QWidget* parent = nullptr);
    ~BrightnessAutoGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_BrightnessAutoGroupBox* ui_;
};
