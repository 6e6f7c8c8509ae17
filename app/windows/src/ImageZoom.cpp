/*
 * Zooms a view in per cent, either to a given value or so that the scene rectangle fits the
 * viewport. Fitting is a lasting mode: zoomToFit starts it, each resize of the viewport fits anew,
 * and setZoom ends it. The event filter on the viewport also turns Ctrl and the wheel into zoom
 * steps.
 */
#include "windows/ImageZoom.h"

#include <QGraphicsView>
#include <QWheelEvent>
#include <algorithm>

ImageZoom::ImageZoom(QGraphicsView* view, QObject* parent) : QObject(parent), view_(view)
{
    view_->viewport()->installEventFilter(this);
}

void ImageZoom::apply(int value)
{
    // scale() multiplies onto the present transform, so without the reset 150 would mean 1.5 times
    // the last zoom.
    view_->resetTransform();
    view_->scale(value / 100.0, value / 100.0);
    zoom_ = value;
}

void ImageZoom::setZoom(int value)
{
    zoomToFit_ = false;
    apply(value);
    emit zoomChanged(zoom_);
}

void ImageZoom::zoomByValue(int value)
{
    if (value >= minZoom() && value <= maxZoom()) {
        setZoom(value);
    }
}

void ImageZoom::zoomIn(int delta)
{
    const int target = std::min(zoom_ + delta, maxZoom());
    if (target > zoom_) {
        setZoom(target);
    }
}

void ImageZoom::zoomOut(int delta)
{
    // A fitted zoom may lie below the minimum; the target is then above zoom_, and the test keeps
    // zooming out from enlarging the view.
    const int target = std::max(zoom_ - delta, minZoom());
    if (target < zoom_) {
        setZoom(target);
    }
}

void ImageZoom::normalSize()
{
    setZoom(100);
}

void ImageZoom::zoomToFit()
{
    zoomToFit_ = true;
    view_->resetTransform();
    view_->fitInView(view_->sceneRect(), Qt::KeepAspectRatio);
    // The view keeps the exact scale while zoom_ drops the fraction: a scale of 0.736 is reported
    // as 73, and the next step starts from there.
    zoom_ = static_cast<int>(view_->transform().m11() * 100);
    emit zoomChanged(zoom_);
}

bool ImageZoom::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel event carries the keyboard state of its own moment.
    if (event->type() == QEvent::Wheel && static_cast<QWheelEvent*>(event)->modifiers() == Qt::ControlModifier) {
        const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
        const int delta = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x();
        if (delta > 0) {
            zoomIn(5);
        } else {
            zoomOut(5);
        }
        // Handled here, so that the view does not scroll as well.
        return true;
    }
    if (event->type() == QEvent::Resize && zoomToFit_) {
        zoomToFit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
