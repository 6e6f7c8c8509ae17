#include "windows/ImageView.h"

#include <QPainter>
#include <cmath>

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
    // Filling the whole viewport before the frame covers it costs one more write of every
    // pixel per paint, which at 100 % doubles the memory traffic of a paint: drawBackground
    // fills only what the frame leaves uncovered.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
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
    const QSize oldSize = imageItem_->image().size();
    imageItem_->setImage(image);
    if (image.size() != oldSize) {
        horizontalCursor_->fitToParent();
        verticalCursor_->fitToParent();
    }
    scene_->updateTimestamp();
    // A null image keeps the zoom, so the next image of the old size needs no refit either.
    if (!image.isNull() && zoom_->isZoomToFit() && image.size() != lastImageSize_) {
        zoom_->zoomToFit();
    }
    if (!image.isNull()) {
        lastImageSize_ = image.size();
    }
}

void ImageView::drawBackground(QPainter* painter, const QRectF& rect)
{
    const QRegion uncovered = uncoveredByImage();
    if (!uncovered.isEmpty() && viewport()->autoFillBackground()) {
        painter->save();
        painter->resetTransform();
        const QBrush brush = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& part : uncovered) {
            painter->fillRect(part, brush);
        }
        painter->restore();
    }
    QGraphicsView::drawBackground(painter, rect);
}

// The viewport minus the whole pixels that the opaque frame paints over entirely; a pixel
// the frame's edge only crosses keeps the background under the frame.
QRegion ImageView::uncoveredByImage() const
{
    const QRegion all(viewport()->rect());
    const QImage& image = imageItem_->image();
    const QTransform transform = viewportTransform();
    if (image.isNull() || image.hasAlphaChannel() || transform.type() > QTransform::TxScale) {
        return all;
    }
    const QRectF frame = transform.mapRect(imageItem_->sceneBoundingRect());
    const QPoint topLeft(static_cast<int>(std::ceil(frame.left())), static_cast<int>(std::ceil(frame.top())));
    const QPoint end(static_cast<int>(std::floor(frame.right())), static_cast<int>(std::floor(frame.bottom())));
    if (end.x() <= topLeft.x() || end.y() <= topLeft.y()) {
        return all;
    }
    return all.subtracted(QRect(topLeft, end - QPoint(1, 1)));
}
