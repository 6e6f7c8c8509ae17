/*
 * Passes the camera to the boxes for display pixel format, frame rate, transformations and gamma,
 * which bind themselves, and renews the form's texts when the language changes.
 */
#include "DisplayPage.h"

#include <QEvent>

#include "ui_DisplayPage.h"

DisplayPage::DisplayPage(QWidget* parent) : Page(parent), ui_(new Ui_DisplayPage)
{
    ui_->setupUi(this);
}

DisplayPage::~DisplayPage()
{
    delete ui_;
}

void DisplayPage::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->groupBoxDisplayPixelFormat->setCamera(camera);
    ui_->groupBoxDisplayFps->setCamera(camera);
    ui_->groupBoxDisplayTransformations->setCamera(camera);
    ui_->groupBoxGammaCorrection->setCamera(camera);
}

void DisplayPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
