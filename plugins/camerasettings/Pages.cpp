#include "Pages.h"

#include <QEvent>

#include "ui_SpeedBrightnessPage.h"
#include "ui_SizePage.h"
#include "ui_TriggerPage.h"

SpeedBrightnessPage::SpeedBrightnessPage(QWidget* parent) : Page(parent), ui_(new Ui_SpeedBrightnessPage)
{
    ui_->setupUi(this);
}

SpeedBrightnessPage::~SpeedBrightnessPage()
{
    delete ui_;
}

void SpeedBrightnessPage::setCamera(liblumeyard::CameraInterface*) {}

void SpeedBrightnessPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

SizePage::SizePage(QWidget* parent) : Page(parent), ui_(new Ui_SizePage)
{
    ui_->setupUi(this);
}

SizePage::~SizePage()
{
    delete ui_;
}

void SizePage::setCamera(liblumeyard::CameraInterface*) {}

void SizePage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

TriggerPage::TriggerPage(QWidget* parent) : Page(parent), ui_(new Ui_TriggerPage)
{
    ui_->setupUi(this);
}

TriggerPage::~TriggerPage()
{
    delete ui_;
}

void TriggerPage::setCamera(liblumeyard::CameraInterface*) {}

void TriggerPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
