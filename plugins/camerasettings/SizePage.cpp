/*
 * Holds the size and format group boxes of the generated form, gives both the same camera, and
 * renews the form's texts when the language changes.
 */
#include "SizePage.h"

#include <QEvent>

#include "ui_SizePage.h"

SizePage::SizePage(QWidget* parent) : Page(parent), ui_(new Ui_SizePage)
{
    ui_->setupUi(this);
}

SizePage::~SizePage()
{
    delete ui_;
}

void SizePage::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->groupBoxSize->setCamera(camera);
    ui_->groupBoxFormat->setCamera(camera);
}

void SizePage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
