/*
 * Hands the camera on to the exposure and gain boxes of its form, which do their own binding, and
 * renews the form's texts when the language changes.
 */
#include "BrightnessWidget.h"

#include <QEvent>

#include "ui_BrightnessWidget.h"

BrightnessWidget::BrightnessWidget(QWidget* parent) : QWidget(parent), ui_(new Ui_BrightnessWidget)
{
    ui_->setupUi(this);
}

BrightnessWidget::~BrightnessWidget()
{
    delete ui_;
}

void BrightnessWidget::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->groupBoxExposureAuto->setCamera(camera);
    ui_->groupBoxGainAuto->setCamera(camera);
}

void BrightnessWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
