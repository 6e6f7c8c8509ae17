/*
 * Passes the camera to the white balance, black level and pixel format boxes of its form, which
 * bind themselves, and renews the form's texts on a language change.
 */
#include "ColorPage.h"

#include <QEvent>

#include "ui_ColorPage.h"

ColorPage::ColorPage(QWidget* parent) : Page(parent), ui_(new Ui_ColorPage)
{
    ui_->setupUi(this);
}

ColorPage::~ColorPage()
{
    delete ui_;
}

void ColorPage::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->groupBoxWhiteBalanceAuto->setCamera(camera);
    ui_->groupBoxBlackLevel->setCamera(camera);
    ui_->groupBoxPixelFormat->setCamera(camera);
}

void ColorPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
