/*
 * Couples a combo box of frame rates with the acquisition controller of the current camera. On a
 * camera change the controller's rate is shown in the box; when the user picks an item, its number
 * goes back to the controller. The item text is the only carrier of the rate, so both directions
 * rely on the " fps" suffix.
 */
#include "DisplayFramerateGroupBox.h"

#include <QEvent>
#include <QSignalBlocker>

#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraChangedSignal.h"
#include "liblumeyard/CameraInterface.h"
#include "ui_DisplayFramerateGroupBox.h"

namespace {
const QString kFps = QStringLiteral(" fps");
}

DisplayFramerateGroupBox::DisplayFramerateGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayFramerateGroupBox)
{
    ui_->setupUi(this);
}

DisplayFramerateGroupBox::~DisplayFramerateGroupBox()
{
    delete ui_;
}

void DisplayFramerateGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    liblumeyard::connectCameraChanged(camera, this, "onCameraChanged()");
}

// For "30 fps" the suffix starts at 2 and the result is 30; a text without the suffix, or with no
// whole number before it, gives 0.
int DisplayFramerateGroupBox::rateOf(const QString& text)
{
    const int end = text.indexOf(kFps);
    return end < 0 ? 0 : text.left(end).toInt(nullptr, 10);
}

void DisplayFramerateGroupBox::onCameraChanged()
{
    const bool enabled = camera_ != nullptr && !camera_->key().isEmpty();
    ui_->comboBoxDisplayFramerate->setEnabled(enabled);
    const liblumeyard::AcquisitionController* controller = enabled ? camera_->acquisitionController() : nullptr;
    if (controller == nullptr) {
        return;
    }
    // Showing the controller's rate must not run the slot below and set it again.
    const QSignalBlocker blocker(ui_->comboBoxDisplayFramerate);
    ui_->comboBoxDisplayFramerate->setCurrentText(QString::number(controller->displayFrameRate()) + kFps);
}

// Connected through its name by setupUi, so renaming the slot or the combo box breaks the link.
void DisplayFramerateGroupBox::on_comboBoxDisplayFramerate_currentTextChanged(const QString& text)
{
    // A translated item that lost its number must not reach the display timer.
    const int rate = rateOf(text);
    liblumeyard::AcquisitionController* controller = camera_ != nullptr ? camera_->acquisitionController() : nullptr;
    if (rate > 0 && controller != nullptr) {
        controller->setDisplayFrameRate(rate);
    }
}

void DisplayFramerateGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
