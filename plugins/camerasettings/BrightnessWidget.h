// Exposure and gain, one box above the other.
#pragma once

#include <QWidget>

class Ui_BrightnessWidget;

namespace liblumeyard {
class CameraInterface;
}

class BrightnessWidget : public QWidget {
    Q_OBJECT
public:
    explicit BrightnessWidget(QWidget* parent = nullptr);
    ~BrightnessWidget() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_BrightnessWidget* ui_;
};
