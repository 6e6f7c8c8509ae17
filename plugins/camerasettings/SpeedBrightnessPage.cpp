/*
 * Forwards one camera to the three child widgets of the generated form, so the page itself binds
 * no feature, and renews the form's texts on a language change. The form object has no QObject
 * parent, hence the explicit delete.
 */
#include "SpeedBrightnessPage.h"

#include <QEvent>

#include "ui_SpeedBrightnessPage.h"

SpeedBrightnessPage::SpeedBrightnessPage(QWidget* parent) : Page(parent), ui_(new Ui_SpeedBrightnessPage)
{
    ui_->setupUi(this);
}

SpeedBrightnessPage::~SpeedBrightnessPage()
{
    delete ui_;
}

void SpeedBrightnessPage::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->groupBoxSpeed->setCamera(camera);
    ui_->widgetBrightness->setCamera(camera);
    ui_->groupBoxBrightnessAuto->setCamera(camera);
}

void SpeedBrightnessPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
