// How the program presents the selected camera's images: display format, rate,
// transformations and gamma.
#pragma once

#include "Page.h"

class Ui_DisplayPage;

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
