// The camera's colour: white balance and colour gains, black level and source pixel
// format.
#pragma once

#include "Page.h"

class Ui_ColorPage;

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
