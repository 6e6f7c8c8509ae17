// The camera's source pixel format.
#pragma once

#include <QGroupBox>

namespace liblumeyard {
class CameraInterface;
}

class Ui_PixelFormatGroupBox;

class PixelFormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit PixelFormatGroupBox(QWidget* parent = nullptr);
    ~PixelFormatGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    // setCamera connects this slot by its textual signature, so name and empty parameter list must
    // match that text.
    void onCameraChanged();

private:
    Ui_PixelFormatGroupBox* ui_;
    // Borrowed, not deleted here; null until setCamera is called.
    liblumeyard::CameraInterface* camera_ = nullptr;
};
