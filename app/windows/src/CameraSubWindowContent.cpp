/*
 * Holds the image view and status bar of a camera window and passes calls from the window on to
 * them. Images come in through setImage, and the view's change between empty and filled goes out
 * again as this class's own signal.
 */
#include "windows/CameraSubWindowContent.h"

#include <QEvent>

#include "ui_CameraSubWindowContent.h"
#include "windows/ImageView.h"

CameraSubWindowContent::CameraSubWindowContent(liblumeyard::CameraInterface* camera, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::CameraSubWindowContent>())
{
    // Creates the child widgets, so it has to come before any use of ui_'s members.
    ui_->setupUi(this);
    ui_->statusbar->setCamera(camera);
    connect(ui_->imageView, &ImageView::imageEmptyChanged, this, &CameraSubWindowContent::imageEmptyChanged);
}

// Defaulted here because unique_ptr needs the complete Ui class to delete it.
CameraSubWindowContent::~CameraSubWindowContent() = default;

void CameraSubWindowContent::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
    // The base class gets every event, including a language change already handled here.
    QMainWindow::changeEvent(event);
}

void CameraSubWindowContent::setImage(QImage image)
{
    ui_->imageView->setImage(image);
}

AnnotationOverlay* CameraSubWindowContent::annotationOverlay() const
{
    return ui_->imageView->annotationOverlay();
}

QImage CameraSubWindowContent::imageWithAnnotations() const
{
    return ui_->imageView->imageWithAnnotations();
}

ImageZoom* CameraSubWindowContent::imageZoom() const
{
    return ui_->imageView->imageZoom();
}

LineViewItems* CameraSubWindowContent::lineViewItems() const
{
    return ui_->imageView->lineViewItems();
}

bool CameraSubWindowContent::isImageEmpty() const
{
    return ui_->imageView->isImageEmpty();
}

ImageView* CameraSubWindowContent::imageView() const
{
    return ui_->imageView;
}

CameraSubWindowStatusBar* CameraSubWindowContent::statusBar() const
{
    return ui_->statusbar;
}
