// Frame rate, exposure, gains and the host's brightness control.
#pragma once

#include "Page.h"

class Ui_SpeedBrightnessPage;

class SpeedBrightnessPage : public Page {
    Q_OBJECT
public:
    explicit SpeedBrightnessPage(QWidget* parent = nullptr);
    ~SpeedBrightnessPage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SpeedBrightnessPage* ui_;
};
