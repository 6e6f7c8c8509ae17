#include "windows/ImageView.h"

#include "windows/AnnotationOverlay.h"
#include "windows/ImageScene.h"
#include "windows/ImageZoom.h"
#include "windows/LineItems.h"

ImageView::ImageView(QWidget* parent)
    : QGraphicsView(parent),
      zoom_(new ImageZoom(this, this)),
      imageItem_(new ImageItem),
      horizontalCursor_(new LineItem(true, imageItem_)),
      verticalCursor_(new LineItem(false, imageItem_)),
      lineViewItems_(new LineViewItems(horizontalCursor_, verticalCursor_, this)),
      scene_(new ImageScene(0, 0, 400, 400, imageItem_, this)),
      eventFilter_(new ImageSceneEventFilter(scene_, this))
{
    QPalette palette(QColor(220, 220, 220, 255));
    setPalette(palette);
    setBackgroundRole(QPalette::Window);
    setScene(scene_);
    setMouseTracking(true);
    scene_->installEventFilter(eventFilter_);
    connect(eventFilter_, &ImageSceneEventFilter::mouseMoved, lineViewItems_, &LineViewItems::onMousePosChanged);
    connect(eventFilter_, &ImageSceneEventFilter::mousePressed, lineViewItems_, &LineViewItems::onMouseButtonPressed);
    AnnotationOverlay* overlay = scene_->annotationOverlay();
    connect(eventFilter_, &ImageSceneEventFilter::mousePressed, overlay, &AnnotationOverlay::onMousePressed);
    connect(eventFilter_, &ImageSceneEventFilter::mouseMoved, overlay, &AnnotationOverlay::onMouseMoved);
    connect(eventFilter_, &ImageSceneEventFilter::mouseReleased, overlay, &AnnotationOverlay::onMouseReleased);
}

AnnotationOverlay* ImageView::annotationOverlay() const
{
    return scene_->annotationOverlay();
}

QImage ImageView::imageWithAnnotations() const
{
    return scene_->imageWithAnnotations();
}

void ImageView::setImage(const QImage& image)
{
    if (image.isNull() != imageEmpty_) {
        emit imageEmptyChanged(image.isNull());
    }
    imageEmpty_ = image.isNull();
    imageItem_->setImage(image);
    scene_->updateTimestamp();
    // A null image keeps the zoom, so the next image of the old size needs no refit either.
    if (!image.isNull() && zoom_->isZoomToFit() && image.size() != lastImageSize_) {
        zoom_->zoomToFit();
    }
    if (!image.isNull()) {
        lastImageSize_ = image.size();
    }
}
