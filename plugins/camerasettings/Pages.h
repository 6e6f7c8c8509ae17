// The five pages of the camera settings dialog, each over its own form.
#pragma once

#include "Page.h"
#include "SizePage.h"
#include "SpeedBrightnessPage.h"
#include "TriggerPage.h"

class Ui_ColorPage;
class Ui_DisplayPage;

class ColorPage : public Page {
    Q_OBJECT
public:
    explicit ColorPage(QWidget* parent = nullptr);
    ~ColorPage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_ColorPage* ui_;
};

class DisplayPage : public Page {
    Q_OBJECT
public:
    explicit DisplayPage(QWidget* parent = nullptr);
    ~DisplayPage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DisplayPage* ui_;
};
