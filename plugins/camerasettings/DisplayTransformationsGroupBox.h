// Mirroring and rotation of the selected camera's displayed images.
#pragma once

#include <QGroupBox>
#include <QPointer>

#include "liblumeyard/AcquisitionController.h"

namespace liblumeyard {
class CameraInterface;
}

class Ui_DisplayTransformationsGroupBox;

class DisplayTransformationsGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayTransformationsGroupBox(QWidget* parent = nullptr);
    ~DisplayTransformationsGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged();
    // No connect call names this slot or the two after it: setupUi joins them to their widgets by
    // name, so renaming a widget in the form means renaming its slot too.
    void on_checkBoxOutputMirrorLeftRight_stateChanged(int state);
    void on_checkBoxOutputMirrorUpDown_stateChanged(int state);
    void on_comboBoxOutputRotate_currentIndexChanged(int index);

private:
    Ui_DisplayTransformationsGroupBox* ui_;
    // Not owned, as the destructor deletes only the form. It stays null until setCamera, and
    // onCameraChanged checks it before use.
    liblumeyard::CameraInterface* camera_ = nullptr;
    // A removed camera takes its controller along.
    QPointer<liblumeyard::AcquisitionController> controller_;
};
