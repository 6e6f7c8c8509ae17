// The five pages of the camera settings dialog, each over its own form.
#pragma once

#include "ColorPage.h"
#include "DisplayPage.h"
#include "Page.h"

class Ui_SpeedBrightnessPage;
class Ui_SizePage;
class Ui_TriggerPage;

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

class SizePage : public Page {
    Q_OBJECT
public:
    explicit SizePage(QWidget* parent = nullptr);
    ~SizePage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SizePage* ui_;
};

class TriggerPage : public Page {
    Q_OBJECT
public:
    explicit TriggerPage(QWidget* parent = nullptr);
    ~TriggerPage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_TriggerPage* ui_;
};
