/*
 * Shows and edits how displayed images are mirrored and turned, with the settings held by the
 * selected camera's acquisition controller. setCamera stores the camera and connects
 * onCameraChanged, which enables the controls, fetches the controller and loads its state into
 * them. Edits run the other way, through the on_ slots into controller_, and are dropped while
 * that pointer is null.
 */
#include "DisplayTransformationsGroupBox.h"

#include <QEvent>

#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraChangedSignal.h"
#include "liblumeyard/CameraInterface.h"
#include "ui_DisplayTransformationsGroupBox.h"

namespace {
// Rotation item i stands for i quarter turns counter-clockwise.
constexpr int kDegreesPerItem = 90;
}  // namespace

DisplayTransformationsGroupBox::DisplayTransformationsGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayTransformationsGroupBox)
{
    ui_->setupUi(this);
}

DisplayTransformationsGroupBox::~DisplayTransformationsGroupBox()
{
    delete ui_;
}

void DisplayTransformationsGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    // The slot is passed as text, so the compiler does not notice when onCameraChanged is renamed
    // or gets parameters.
    liblumeyard::connectCameraChanged(camera, this, "onCameraChanged()");
}

void DisplayTransformationsGroupBox::onCameraChanged()
{
    // Cleared ahead of the early returns, so that without a camera or controller the edit slots
    // have nothing left to write to.
    controller_ = nullptr;
    const bool enabled = camera_ != nullptr && !camera_->key().isEmpty();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->checkBoxOutputMirrorLeftRight, ui_->checkBoxOutputMirrorUpDown, ui_->comboBoxOutputRotate}) {
        widget->setEnabled(enabled);
    }
    if (!enabled) {
        return;
    }
    controller_ = camera_->acquisitionController();
    if (controller_ == nullptr) {
        return;
    }
    // controller_ is already set, so a control that changes here also fires its slot, which writes
    // the value just read back to the same controller.
    ui_->checkBoxOutputMirrorLeftRight->setChecked(controller_->isMirrorLeftRight());
    ui_->checkBoxOutputMirrorUpDown->setChecked(controller_->isMirrorUpDown());
    // An angle of 270 selects item 3, and the slot below turns item 3 back into 270.
    ui_->comboBoxOutputRotate->setCurrentIndex(controller_->rotationAngle() / kDegreesPerItem);
}

void DisplayTransformationsGroupBox::on_checkBoxOutputMirrorLeftRight_stateChanged(int state)
{
    if (controller_ != nullptr) {
        // Only the fully checked state switches mirroring on; a partially checked box would count
        // as off.
        controller_->setMirrorLeftRight(state == Qt::Checked);
    }
}

void DisplayTransformationsGroupBox::on_checkBoxOutputMirrorUpDown_stateChanged(int state)
{
    if (controller_ != nullptr) {
        controller_->setMirrorUpDown(state == Qt::Checked);
    }
}

void DisplayTransformationsGroupBox::on_comboBoxOutputRotate_currentIndexChanged(int index)
{
    // A combo without a current item reports -1, which is no angle.
    if (controller_ != nullptr && index >= 0) {
        controller_->setRotationAngle(index * kDegreesPerItem);
    }
}

void DisplayTransformationsGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
