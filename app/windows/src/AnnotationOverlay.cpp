/*
 * Lays annotations, crosshair and timestamp over the image of one scene and turns mouse events
 * into shapes. A press creates a shape from the tool, colour and width the shared controller holds
 * at that moment, moves stretch the last child of the group, and the release ends the drag. The
 * annotations sit in one group, apart from the crosshair and timestamp, so that they can be
 * deleted or rendered without them. Changes made in the controller arrive through its signals.
 */
#include "windows/AnnotationOverlay.h"

#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "windows/AnnotationItems.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/CrosshairTimestamp.h"
#include "windows/ImageScene.h"
#include "windows/WindowDialogs.h"

AnnotationOverlay::AnnotationOverlay(ImageScene* scene, QWidget* view)
    : QObject(scene),
      view_(view),
      scene_(scene),
      timestamp_(new Timestamp),
      crosshair_(new Crosshair),
      group_(new AnnotationItemGroup),
      controller_(&AnnotationOverlayController::instance())
{
    // addItem() makes the scene the owner of the group, and of the crosshair and timestamp below;
    // this class keeps plain pointers and deletes none of the three.
    scene_->addItem(group_);
    group_->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    scene_->addItem(crosshair_);
    scene_->addItem(timestamp_);
    // The stacking is fixed by value: moving the group out for rendering and back must not
    // put it above the crosshair and the timestamp.
    crosshair_->setZValue(1);
    timestamp_->setZValue(2);
    // The signals connected below report later changes only, so the state the controller already
    // has is copied here.
    crosshair_->setActive(controller_->isCrosshairActive());
    timestamp_->setActive(controller_->isTimestampActive());
    timestamp_->setPosition(controller_->timestampPosition());
    connect(controller_, &AnnotationOverlayController::crosshairToggled, this,
            &AnnotationOverlay::onCrosshairActiveChanged);
    connect(controller_, &AnnotationOverlayController::timestampToggled, this,
            &AnnotationOverlay::onTimestampActiveChanged);
    connect(controller_, &AnnotationOverlayController::timestampPositionChanged, this,
            &AnnotationOverlay::onTimestampPositionChanged);
    connect(controller_, &AnnotationOverlayController::deleteAnnotationsTriggered, this,
            &AnnotationOverlay::deleteAnnotations);
    connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this, &AnnotationOverlay::onUpdateCursor);
}

AnnotationOverlay::~AnnotationOverlay()
{
    // Holds back what this overlay might emit during its teardown; the connections from the
    // controller end with the QObject destructor.
    blockSignals(true);
}

void AnnotationOverlay::onImageEmptyChanged(bool empty)
{
    // Set first, because onUpdateCursor() reads it at the end.
    annotationsEnabled_ = !empty;
    // There is one controller for the process, so this replaces what another overlay has reported.
    controller_->setCurrentCameraAnnotationsEnabled(annotationsEnabled_);
    setItemsVisible(annotationsEnabled_);
    onUpdateCursor(controller_->annotationType());
}

void AnnotationOverlay::onCrosshairActiveChanged(bool active)
{
    crosshair_->setActive(active);
}

void AnnotationOverlay::onTimestampActiveChanged(bool active)
{
    timestamp_->setActive(active);
}

void AnnotationOverlay::onTimestampPositionChanged(TimestampPosition position)
{
    timestamp_->setPosition(position);
}

// Changes visibility alone; annotationsEnabled_, which decides on drawing and the cursor, keeps
// its value.
void AnnotationOverlay::onAnnotationsEnabledChanged(bool enabled)
{
    setItemsVisible(enabled);
}

void AnnotationOverlay::setItemsVisible(bool visible)
{
    // Each present child is switched, not the group, so an item added later has to be given its
    // visibility itself, as addOverlayPixmap() does.
    for (QGraphicsItem* item : group_->childItems()) {
        item->setVisible(visible);
    }
    crosshair_->setVisible(visible);
    timestamp_->setVisible(visible);
}

void AnnotationOverlay::onUpdateCursor(AnnotationType type)
{
    // The view may be null; then there is no cursor to set.
    if (view_ == nullptr) {
        return;
    }
    // Without an image nothing can be drawn, so the arrow is shown whatever the tool.
    if (!annotationsEnabled_) {
        view_->setCursor(Qt::ArrowCursor);
        return;
    }
    switch (type) {
        case AnnotationType::Line:
        case AnnotationType::Rectangle:
        case AnnotationType::Circle:
        case AnnotationType::Measurement:
            view_->setCursor(Qt::CrossCursor);
            break;
        case AnnotationType::FreeHandLine: {
            const QPixmap pencil(":/img/pencilCursor.png");
            view_->setCursor(QCursor(pencil, pencil.width() / 2, pencil.height() / 2));
            break;
        }
        case AnnotationType::Text:
            view_->setCursor(Qt::IBeamCursor);
            break;
        default:
            view_->setCursor(Qt::ArrowCursor);
    }
}

void AnnotationOverlay::onMousePressed(QPointF pos, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || !controller_->isDrawingEnabled() || !annotationsEnabled_) {
        return;
    }
    // Set before createAnnotation(), which clears it again for a text, as a text is not dragged.
    drawingInProgress_ = true;
    createAnnotation(pos.x(), pos.y());
}

void AnnotationOverlay::onMouseMoved(QPointF pos)
{
    // The controller is asked again, so switching drawing off during a drag stops the shape from
    // following the mouse.
    if (controller_->isDrawingEnabled() && drawingInProgress_) {
        updateAnnotation(pos.x(), pos.y());
    }
}

// The position is ignored: the shape ends where the last move left it.
void AnnotationOverlay::onMouseReleased(QPointF, Qt::MouseButton button)
{
    if (button == Qt::LeftButton) {
        drawingInProgress_ = false;
    }
}

// Keeps a point within the image, whose coordinates count from 0: on 640 by 480, (700, -5) becomes
// (640, 0). An empty rectangle gives (0, 0).
QPointF AnnotationOverlay::clamped(double x, double y) const
{
    const QRectF rect = scene_->imageRect();
    return {x < 0 ? 0 : qMin(x, rect.width()), y < 0 ? 0 : qMin(y, rect.height())};
}

// Returns null when drawing is off, for a tool without a shape, and for a text, which is added
// later by placeText().
QGraphicsItem* AnnotationOverlay::createAnnotation(double x, double y)
{
    const QPointF p = clamped(x, y);
    const AnnotationType type = controller_->annotationType();
    const double width = static_cast<double>(controller_->lineWidth());
    const QColor color = controller_->color();
    if (!controller_->isDrawingEnabled()) {
        return nullptr;
    }
    QGraphicsItem* item = nullptr;
    switch (type) {
        case AnnotationType::FreeHandLine:
            item = new AnnotationFreeHandLine(p.x(), p.y(), width, color);
            break;
        case AnnotationType::Line:
            item = new AnnotationLine(p.x(), p.y(), width, color);
            break;
        case AnnotationType::Rectangle:
            item = new AnnotationRectangle(p.x(), p.y(), width, color);
            break;
        case AnnotationType::Circle:
            item = new AnnotationCircle(p.x(), p.y(), width, color);
            break;
        case AnnotationType::Measurement:
            // The factor is fixed at creation; changing it in the controller later leaves this
            // label as it is.
            item = new AnnotationMeasurement(p.x(), p.y(), color, controller_->conversionFactor());
            break;
        case AnnotationType::Text:
            // The text dialog runs its own event loop, in which the window may close; it opens
            // after the mouse event has been handled, never inside it.
            drawingInProgress_ = false;
            // With this overlay as context, the call is dropped if the overlay is destroyed first.
            QTimer::singleShot(0, this, [this, p] { placeText(p); });
            return nullptr;
        default:
            return nullptr;
    }
    // The item becomes the group's last child, where updateAnnotation() looks for it, and the
    // group its owner.
    group_->addToGroup(item);
    return item;
}

void AnnotationOverlay::placeText(QPointF at)
{
    // Font and colour are read before the dialog opens, so a change made meanwhile does not reach
    // this text.
    const QFont font = controller_->font();
    const QColor color = controller_->color();
    // Turns null if the overlay is destroyed while the dialog is open; no member may be touched
    // then.
    QPointer<AnnotationOverlay> self(this);
    const QString text = WindowDialogs::instance().getText(view_, QStringLiteral("Enter text"));
    if (self.isNull()) {
        return;
    }
    group_->addToGroup(new AnnotationText(at.x(), at.y(), font, color, text));
}

namespace {

// The cast fails when the last child does not fit the tool, for instance after the tool was
// changed during a drag; the item then stays unchanged.
template <typename Item>
bool dragLast(QGraphicsItem* last, qreal x, qreal y)
{
    auto* item = dynamic_cast<Item*>(last);
    if (item != nullptr) {
        item->dragTo(x, y);
    }
    return item != nullptr;
}

}  // namespace

void AnnotationOverlay::updateAnnotation(double x, double y)
{
    const QPointF p = clamped(x, y);
    const QList<QGraphicsItem*> items = group_->childItems();
    // The group can be emptied while the button is still down.
    if (items.isEmpty()) {
        return;
    }
    QGraphicsItem* last = items.last();
    switch (controller_->annotationType()) {
        case AnnotationType::FreeHandLine:
            dragLast<AnnotationFreeHandLine>(last, p.x(), p.y());
            break;
        case AnnotationType::Line:
            dragLast<AnnotationLine>(last, p.x(), p.y());
            break;
        case AnnotationType::Rectangle:
            dragLast<AnnotationRectangle>(last, p.x(), p.y());
            break;
        case AnnotationType::Circle:
            dragLast<AnnotationCircle>(last, p.x(), p.y());
            break;
        case AnnotationType::Measurement:
            dragLast<AnnotationMeasurement>(last, p.x(), p.y());
            break;
        default:
            break;
    }
}

void AnnotationOverlay::deleteAnnotations()
{
    // childItems() returns a list of its own, so removing items does not disturb the loop.
    for (QGraphicsItem* item : group_->childItems()) {
        group_->removeFromGroup(item);
        // Leaving the scene hands the item to the caller, who may then delete it.
        scene_->removeItem(item);
        delete item;
    }
    scene_->update();
}

// Gives the annotations on a transparent ground, without image, crosshair or timestamp.
QImage AnnotationOverlay::annotationsImage()
{
    const QRectF rect = scene_->imageRect();
    QImage image(static_cast<int>(rect.width()), static_cast<int>(rect.height()), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // An empty image rectangle makes a null QImage, which no painter can draw on; fill() ignores
    // it.
    if (image.isNull()) {
        return image;
    }
    // The group is painted alone in a scene of its own, then put back.
    {
        QGraphicsScene alone(rect);
        // Adding the group here takes it out of scene_.
        alone.addItem(group_);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        alone.render(&painter, QRectF(image.rect()), rect, Qt::KeepAspectRatio);
        painter.end();
        // A scene deletes the items it still holds when it is destroyed, so the group must leave
        // before the block ends.
        alone.removeItem(group_);
    }
    scene_->addItem(group_);
    return image;
}

// Renders all the scene shows within the image area, crosshair and timestamp included.
QImage AnnotationOverlay::imageWithAnnotations() const
{
    const QRectF rect = scene_->imageRect();
    QImage image(static_cast<int>(rect.width()), static_cast<int>(rect.height()), QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene_->render(&painter, QRectF(image.rect()), rect, Qt::KeepAspectRatio);
    return image;
}

void AnnotationOverlay::addOverlayPixmap(const QPixmap& pixmap)
{
    auto* item = new QGraphicsPixmapItem(pixmap);
    item->setPos(0, 0);
    // As a child of the group the pixmap counts as an annotation: deleteAnnotations() removes it
    // and annotationsImage() contains it.
    group_->addToGroup(item);
    // A pixmap added while there is no image stays hidden until onImageEmptyChanged(false) shows
    // the children.
    item->setVisible(annotationsEnabled_);
}

void AnnotationOverlay::updateTimestamp()
{
    timestamp_->updateText();
}

QSize AnnotationOverlay::imageSize() const
{
    return scene_->imageRect().size().toSize();
}

bool AnnotationOverlay::isImageEmpty() const
{
    return scene_->isImageEmpty();
}
