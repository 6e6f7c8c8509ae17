/*
 * Builds two of the dialog's pages, color and display, from their forms. Each page owns its form
 * object, deletes it in the destructor and sets the texts again when the language changes.
 */
#include "Pages.h"

#include <QEvent>

#include "ui_ColorPage.h"
#include "ui_DisplayPage.h"

ColorPage::ColorPage(QWidget* parent) : Page(parent), ui_(new Ui_ColorPage)
{
    ui_->setupUi(this);
}

ColorPage::~ColorPage()
{
    delete ui_;
}

// Page declares setCamera as pure virtual, so the class needs this override to be instantiable.
void ColorPage::setCamera(liblumeyard::CameraInterface*) {}

void ColorPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

DisplayPage::DisplayPage(QWidget* parent) : Page(parent), ui_(new Ui_DisplayPage)
{
    ui_->setupUi(this);
}

DisplayPage::~DisplayPage()
{
    delete ui_;
}

void DisplayPage::setCamera(liblumeyard::CameraInterface*) {}

void DisplayPage::changeEvent(QEvent* event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
