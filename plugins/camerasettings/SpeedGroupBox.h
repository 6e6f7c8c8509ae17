// The camera's frame rate.
#pragma once

#include <QGroupBox>

class Ui_SpeedGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class SpeedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit SpeedGroupBox(QWidget* parent = nullptr);
    ~SpeedGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SpeedGroupBox* ui_;
};
