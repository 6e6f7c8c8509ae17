/*
 * Shows the trigger widget of its generated form as one page, passes the camera straight through
 * to it and renews the texts on a language change.
 */
#include "TriggerPage.h"

#include <QEvent>

#include "ui_TriggerPage.h"

TriggerPage::TriggerPage(QWidget* parent) : Page(parent), ui_(new Ui_TriggerPage)
{
    ui_->setupUi(this);
}

TriggerPage::~TriggerPage()
{
    delete ui_;
}

void TriggerPage::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->widgetTrigger->setCamera(camera);
}

void TriggerPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
