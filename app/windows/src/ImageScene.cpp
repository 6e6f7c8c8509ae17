/*
 * Shows an image on a graphics scene beneath its annotation overlay and turns the scene's mouse
 * events into signals. A new image enters through ImageItem, which passes its rectangle to the
 * ImageScene it lies on; the scene hands questions about annotations to the overlay and about
 * emptiness to the view. The event filter only listens, so the scene still handles each event
 * itself.
 */
#include "windows/ImageScene.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include "windows/AnnotationOverlay.h"
#include "windows/ImageView.h"

ImageItem::ImageItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}

void ImageItem::setImage(const QImage& image)
{
    // The scene has to hear of a new bounding rectangle before it changes, so this precedes the
    // assignment. An image of the same size needs only the repaint below.
    if (image.size() != image_.size()) {
        prepareGeometryChange();
    }
    image_ = image;
    // On a plain QGraphicsScene only the scene rectangle can follow the image.
    if (auto* imageScene = qobject_cast<ImageScene*>(scene())) {
        imageScene->setImageRect(boundingRect());
    } else if (scene() != nullptr) {
        scene()->setSceneRect(boundingRect());
    }
    update();
}

QRectF ImageItem::boundingRect() const
{
    return QRectF(0, 0, image_.width(), image_.height());
}

void ImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!image_.isNull()) {
        painter->drawImage(QPointF(0, 0), image_);
    }
}

ImageScene::ImageScene(qreal x, qreal y, qreal width, qreal height, ImageItem* item, ImageView* view)
    : QGraphicsScene(x, y, width, height, view), view_(view), imageRect_(x, y, width, height)
{
    // The scene owns the item from here on.
    addItem(item);
    overlay_ = new AnnotationOverlay(this, view);
    connect(view, &ImageView::imageEmptyChanged, overlay_, &AnnotationOverlay::onImageEmptyChanged);
    // Without an index the scene goes through its items one by one, and has no tree to keep up to
    // date when one moves.
    setItemIndexMethod(QGraphicsScene::NoIndex);
}

void ImageScene::setImageRect(const QRectF& rect)
{
    imageRect_ = rect;
    setSceneRect(rect);
}

// Takes a scene of either kind: an ImageScene gives its image's rectangle, another its scene
// rectangle, and null an empty one.
QRectF ImageScene::imageRectOf(const QGraphicsScene* scene)
{
    if (scene == nullptr) {
        return {};
    }
    if (const auto* image = qobject_cast<const ImageScene*>(scene)) {
        return image->imageRect();
    }
    return scene->sceneRect();
}

QImage ImageScene::imageWithAnnotations() const
{
    return overlay_->imageWithAnnotations();
}

bool ImageScene::isImageEmpty() const
{
    return view_->isImageEmpty();
}

void ImageScene::updateTimestamp()
{
    overlay_->updateTimestamp();
}

ImageSceneEventFilter::ImageSceneEventFilter(QObject* scene, QObject* parent) : QObject(parent), scene_(scene) {}

bool ImageSceneEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != scene_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::GraphicsSceneMouseMove:
            emit mouseMoved(static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos());
            break;
        case QEvent::GraphicsSceneMousePress: {
            auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
            emit mousePressed(mouse->scenePos(), mouse->button());
            break;
        }
        case QEvent::GraphicsSceneMouseRelease: {
            auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
            emit mouseReleased(mouse->scenePos(), mouse->button());
            break;
        }
        // The second press of a double click arrives as an event type of its own and emits no
        // mousePressed.
        default:
            break;
    }
    return false;
}
