// The region of interest: width, height and the two offsets, each with its limits.
#pragma once

#include <QGroupBox>

class Ui_SizeGroupBox;

namespace liblumeyard {
class CameraInterface;
}

class SizeGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit SizeGroupBox(QWidget* parent = nullptr);
    ~SizeGroupBox() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SizeGroupBox* ui_;
};
