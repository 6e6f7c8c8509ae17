/*
 * A horizontal and a vertical line that follow the mouse over the image and report the point they
 * mark. LineViewItems shows them by two flags received as JSON, though not before an acquisition
 * has started once. A left press freezes the visible lines, and hiding and showing a line frees it
 * again. LineItem ignores mouse presses, so its movable flag serves only as the mark of a free
 * line.
 */
#include "windows/LineItems.h"

#include <QGraphicsSceneMouseEvent>
#include <QPen>

LineItem::LineItem(bool horizontal, QGraphicsItem* parent) : QGraphicsLineItem(parent), isHorizontal_(horizontal)
{
    setPen(QPen(QBrush(Qt::gray), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    setFlag(QGraphicsItem::ItemIsMovable, true);
    hide();
}

void LineItem::setMovable(bool movable)
{
    setFlag(QGraphicsItem::ItemIsMovable, movable);
}

bool LineItem::isMovable() const
{
    return (flags() & QGraphicsItem::ItemIsMovable) != 0;
}

void LineItem::fitToParent()
{
    const QRectF image = parentItem() != nullptr ? parentItem()->boundingRect() : QRectF();
    const qreal p = pen().widthF();
    // With a pen of width 1, a 400 x 300 image gets a horizontal line from (0, 1) to (399, 1) and
    // a vertical one from (1, 0) to (1, 299).
    const QLineF line = isHorizontal_ ? QLineF(0, p, image.width() - p, p) : QLineF(p, 0, p, image.height() - p);
    if (line != this->line()) {
        setLine(line);
    }
}

// The view paints only the items whose bounding rectangle meets what it shows, so the line
// has to span the image before it is first painted, not in paint() itself.
QVariant LineItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A change of the image's size does not come through here; whoever sets the image calls
    // fitToParent then.
    if (change == ItemVisibleHasChanged || change == ItemParentHasChanged) {
        fitToParent();
    }
    return QGraphicsLineItem::itemChange(change, value);
}

void LineItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The cursor is never dragged: the press goes on to what lies beneath.
    event->ignore();
}

LineViewItems::LineViewItems(LineItem* horizontalCursor, LineItem* verticalCursor, QObject* parent)
    : JsonInterface(parent), horizontal_(horizontalCursor), vertical_(verticalCursor)
{
}

void LineViewItems::onDataChanged(QJsonObject json)
{
    // One flag per message: with both keys present only the horizontal one is read.
    if (json.contains("collectHorizontalLineData")) {
        collectHorizontalLineData_ = json.value("collectHorizontalLineData").toBool();
    } else if (json.contains("collectVerticalLineData")) {
        collectVerticalLineData_ = json.value("collectVerticalLineData").toBool();
    } else {
        return;
    }
    // Until the first acquisition the flags are merely kept; acquisitionStarted then applies them.
    if (acquisitionSeen_) {
        updateVisibility();
    }
}

void LineViewItems::acquisitionStarted(bool started)
{
    // A stop leaves the lines as they are.
    if (started) {
        acquisitionSeen_ = true;
        updateVisibility();
    }
}

void LineViewItems::updateVisibility()
{
    for (auto [cursor, flag] :
         {std::pair{horizontal_, collectHorizontalLineData_}, std::pair{vertical_, collectVerticalLineData_}}) {
        if (cursor->isVisible() && !flag) {
            cursor->hide();
        } else if (!cursor->isVisible() && flag) {
            // Only a line that was hidden is freed. One already visible keeps its frozen state
            // when the other line's flag changes.
            cursor->setMovable(true);
            cursor->show();
        }
    }
}

void LineViewItems::onMouseButtonPressed(QPointF, Qt::MouseButton button)
{
    if (button != Qt::LeftButton) {
        return;
    }
    if (vertical_->isVisible()) {
        vertical_->setMovable(false);
    }
    if (horizontal_->isVisible()) {
        horizontal_->setMovable(false);
    }
}

void LineViewItems::onMousePosChanged(QPointF pos)
{
    qreal x = pos.x();
    qreal y = pos.y();
    const bool verticalFree = vertical_->isVisible() && vertical_->isMovable();
    const bool horizontalFree = horizontal_->isVisible() && horizontal_->isMovable();
    // A free line follows the mouse, while a frozen one puts its own position in place of the
    // mouse's. With the vertical line frozen at x = 120 and the mouse at (300, 80), the horizontal
    // line moves to 80 and the point sent is (120, 80).
    if (verticalFree) {
        vertical_->setPos(x, 0);
    } else if (!vertical_->isMovable()) {
        x = vertical_->pos().x();
    }
    if (horizontalFree) {
        horizontal_->setPos(0, y);
    } else if (!horizontal_->isMovable()) {
        y = horizontal_->pos().y();
    }
    // Nothing is sent once no visible line is free.
    if (verticalFree || horizontalFree) {
        const QPoint point = QPointF(x, y).toPoint();
        emit dataChanged(QJsonObject{{"mousePos", QJsonObject{{"x", point.x()}, {"y", point.y()}}}});
    }
}
