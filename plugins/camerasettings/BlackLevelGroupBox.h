// The camera's black level under whichever entry of its selector is current.
#pragma once

#include <QGroupBox>

namespace liblumeyard {
class CameraInterface;
}

class Ui_BlackLevelGroupBox;

class BlackLevelGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit BlackLevelGroupBox(QWidget* parent = nullptr);
    ~BlackLevelGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_BlackLevelGroupBox* ui_;
};
