// The gamma correction the program applies to displayed images.
#pragma once

#include <QGroupBox>

namespace liblumeyard {
class CameraInterface;
}

class Ui_DisplayGammaGroupBox;

class DisplayGammaGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayGammaGroupBox(QWidget* parent = nullptr);
    ~DisplayGammaGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Owned by the box, created in its constructor and deleted in its destructor; the forward
    // declaration keeps the generated form header out of this one.
    Ui_DisplayGammaGroupBox* ui_;
};
