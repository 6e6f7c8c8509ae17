/*
 * Offers the camera's source pixel formats in a combo box bound to the feature through an
 * enumeration use case. setCamera makes that link and connects onCameraChanged, which empties the
 * list and has the feature announced again so that it fills from the new camera.
 */
#include "PixelFormatGroupBox.h"

#include <QEvent>

#include "liblumeyard/CameraChangedSignal.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "ui_PixelFormatGroupBox.h"

namespace {
const QString kPixelFormatFeature = QStringLiteral("PixelFormat");
}

PixelFormatGroupBox::PixelFormatGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_PixelFormatGroupBox)
{
    ui_->setupUi(this);
}

PixelFormatGroupBox::~PixelFormatGroupBox()
{
    delete ui_;
}

void PixelFormatGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    ui_->comboBoxInputPixelFormats->setUseCase(
        new liblumeyard::EnumerationFeatureUseCase(camera, kPixelFormatFeature, this));
    liblumeyard::connectCameraChanged(camera, this, "onCameraChanged()");
}

// Another camera offers other formats: its entries replace the old ones rather than
// joining them.
void PixelFormatGroupBox::onCameraChanged()
{
    // With no camera selected the key is empty, and the list is left as it is.
    if (camera_ == nullptr || camera_->key().isEmpty()) {
        return;
    }
    // Clearing has to come first; after the announcement it would wipe the new camera's entries.
    ui_->comboBoxInputPixelFormats->clear();
    camera_->notifyFeature(kPixelFormatFeature, true);
}

void PixelFormatGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
