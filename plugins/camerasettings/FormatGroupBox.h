// Binning and decimation, each horizontal and vertical with value and mode, and the mirror switches.
#pragma once

#include <QGroupBox>

class Ui_FormatGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class FormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit FormatGroupBox(QWidget* parent = nullptr);
    ~FormatGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_FormatGroupBox* ui_;
};
