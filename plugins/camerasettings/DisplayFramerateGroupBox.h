// How many of the selected camera's images per second the program displays.
#pragma once

#include <QGroupBox>

namespace liblumeyard {
class CameraInterface;
}

class Ui_DisplayFramerateGroupBox;

class DisplayFramerateGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayFramerateGroupBox(QWidget* parent = nullptr);
    ~DisplayFramerateGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

    // The number before " fps" in an item's text, 0 when there is none.
    static int rateOf(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged();
    void on_comboBoxDisplayFramerate_currentTextChanged(const QString& text);

private:
    Ui_DisplayFramerateGroupBox* ui_;
    liblumeyard::CameraInterface* camera_ = nullptr;
};
