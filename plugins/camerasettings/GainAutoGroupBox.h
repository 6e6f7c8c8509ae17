// The gains under "All", "AnalogAll" and "DigitalAll" side by side, and the automatic gain
// mode on the camera or on the host.
#pragma once

#include <QGroupBox>

class GainDisplayUseCase;
class Ui_GainAutoGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class GainAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GainAutoGroupBox(QWidget* parent = nullptr);
    ~GainAutoGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_GainAutoGroupBox* ui_;
    GainDisplayUseCase* gainDisplay_ = nullptr;
};
