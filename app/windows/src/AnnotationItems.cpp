/*
 * Draws the shapes laid over a camera image and the group that holds them. A dragged shape starts
 * without extent at the point of the press, and dragTo() then replaces its geometry for each mouse
 * position. paint() reads that geometry back and uses the colour and width kept by the shape, not
 * the pen of the Qt base class. The bounding rectangles must therefore be widened here whenever
 * paint() draws further out.
 */
#include "windows/AnnotationItems.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QTextOption>
#include <QtMath>

#include "windows/ImageScene.h"

namespace {

QPen shapePen(const QColor& color, double width)
{
    return QPen(QBrush(color), width);
}

// The pen reaches half its width beyond the geometry; the scene must repaint that too.
QRectF grown(const QRectF& rect, double width)
{
    const qreal margin = width / 2 + 1;
    // Normalized first: a shape dragged up or left has a negative width or height, which the
    // margins would shrink instead of widen. A pen of 5 gives a margin of 3.5.
    return rect.normalized().adjusted(-margin, -margin, margin, margin);
}

}  // namespace

AnnotationItemGroup::AnnotationItemGroup()
{
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
}

AnnotationItemGroup::~AnnotationItemGroup() = default;

// QGraphicsItemGroup would unite its children's bounds; here the scene that holds the group at the
// moment decides, and that changes while AnnotationOverlay::annotationsImage() renders.
QRectF AnnotationItemGroup::boundingRect() const
{
    return ImageScene::imageRectOf(scene());
}

AnnotationFreeHandLine::AnnotationFreeHandLine(qreal x, qreal y, double width, const QColor& color)
    : width_(width), color_(color)
{
    QPainterPath path;
    // A lone starting point draws nothing; the first dragTo() adds the first segment.
    path.moveTo(x, y);
    setPath(path);
}

AnnotationFreeHandLine::~AnnotationFreeHandLine() = default;

void AnnotationFreeHandLine::dragTo(qreal x, qreal y)
{
    QPainterPath p = path();
    p.lineTo(x, y);
    setPath(p);
}

QRectF AnnotationFreeHandLine::boundingRect() const
{
    return grown(path().boundingRect(), width_);
}

void AnnotationFreeHandLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(shapePen(color_, width_));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path());
}

AnnotationLine::AnnotationLine(qreal x, qreal y, double width, const QColor& color)
    : QGraphicsLineItem(x, y, x, y), width_(width), color_(color)
{
}

AnnotationLine::~AnnotationLine() = default;

void AnnotationLine::dragTo(qreal x, qreal y)
{
    setLine(QLineF(line().p1(), QPointF(x, y)));
}

QRectF AnnotationLine::boundingRect() const
{
    return grown(QRectF(line().p1(), line().p2()), width_);
}

void AnnotationLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(shapePen(color_, width_));
    painter->drawLine(line());
}

AnnotationRectangle::AnnotationRectangle(qreal x, qreal y, double width, const QColor& color)
    : QGraphicsRectItem(x, y, 0, 0), width_(width), color_(color)
{
}

AnnotationRectangle::~AnnotationRectangle() = default;

// The pressed corner stays and the opposite one follows the mouse: from (50, 50) to (20, 30) the
// size becomes -30 by -20, which grown() puts right for the bounds.
void AnnotationRectangle::dragTo(qreal x, qreal y)
{
    const QRectF r = rect();
    setRect(QRectF(r.left(), r.top(), x - r.left(), y - r.top()));
}

QRectF AnnotationRectangle::boundingRect() const
{
    return grown(rect(), width_);
}

void AnnotationRectangle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(shapePen(color_, width_));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect());
}

AnnotationCircle::AnnotationCircle(qreal x, qreal y, double width, const QColor& color)
    : QGraphicsEllipseItem(x, y, 0, 0), width_(width), color_(color)
{
}

AnnotationCircle::~AnnotationCircle() = default;

// The press point stays the centre and the mouse lies on the rim. With the centre at (50, 50) and
// the mouse at (53, 54), r is 5 and the rectangle runs from (45, 45) to (55, 55).
void AnnotationCircle::dragTo(qreal x, qreal y)
{
    const QPointF c = rect().center();
    const qreal r = QLineF(c, QPointF(x, y)).length();
    setRect(QRectF(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r)));
}

QRectF AnnotationCircle::boundingRect() const
{
    return grown(rect(), width_);
}

void AnnotationCircle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(shapePen(color_, width_));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect());
}

AnnotationMeasurement::AnnotationMeasurement(qreal x, qreal y, const QColor& color, double factor)
    : QGraphicsLineItem(x, y, x, y), color_(color), factor_(factor)
{
}

AnnotationMeasurement::~AnnotationMeasurement() = default;

void AnnotationMeasurement::dragTo(qreal x, qreal y)
{
    prepareGeometryChange();
    setLine(QLineF(line().p1(), QPointF(x, y)));
    update();
}

// A line from (0, 0) to (30, 40) with a factor of 0.5 reads 25.00.
QString AnnotationMeasurement::label() const
{
    return QString::number(line().length() * factor_, 'f', 2);
}

// Starts the text 5 pixels right of the line's middle and moves it to the side the slope leaves
// free: below a line rising to the right (45 or 225 degrees), above one falling to the right (135
// or 315).
QPointF AnnotationMeasurement::labelPosition() const
{
    const QLineF l = line();
    const qreal a = l.angle();
    const qreal m = (l.y1() + l.y2()) / 2;
    const qreal s = 10;
    qreal y = m;
    if (a >= 0 && a <= 90) {
        // The drop is 15 at 0 degrees, 7.5 at 45 and none at 90.
        y = m + (s + 5) * (90 - a) / 90;
    } else if (a > 90 && a <= 180) {
        y = m - 5 * (a - 90) / 90;
    } else if (a > 180 && a <= 270) {
        y = m + (s + 5) * (90 - (a - 180)) / 90;
    } else if (a > 270 && a < 360) {
        y = m - 5 * (a - 270) / 90;
    }
    return {(l.x1() + l.x2()) / 2 + 5, y};
}

QRectF AnnotationMeasurement::boundingRect() const
{
    // Arrowheads reach 6 pixels aside; the label stands right of and around the middle.
    const QRectF lineRect = grown(QRectF(line().p1(), line().p2()), 14);
    const QPointF p = labelPosition();
    // The text's width is an estimate, 8 pixels a character plus 20: "25.00" gets 60.
    return lineRect.united(QRectF(p.x(), p.y() - 20, 20 + 8 * label().size(), 30));
}

void AnnotationMeasurement::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QLineF l = line();
    const qreal length = l.length();
    // Without length there is no direction, and the arrowheads below divide by it.
    if (length == 0) {
        return;
    }
    painter->setPen(QPen(color_, 1));
    painter->drawLine(l);
    const qreal a = l.angle();
    auto head = [&](const QPointF& tip, const QPointF& base) {
        for (qreal turn : {90.0, 270.0}) {
            QLineF side = QLineF::fromPolar(6, a + turn);
            side.translate(base);
            painter->drawLine(tip, side.p2());
        }
    };
    // pointAt() takes a share of the length: on a line of 50 the bases lie at 0.2 and 0.8, 10
    // pixels from each end.
    head(l.p1(), l.pointAt(10 / length));
    head(l.p2(), l.pointAt(1 - 10 / length));
    QFont font("Arial");
    font.setPointSize(10);
    painter->setFont(font);
    painter->drawText(labelPosition(), label());
}

AnnotationText::AnnotationText(qreal x, qreal y, const QFont& font, const QColor& color, const QString& text)
    : font_(font), color_(color)
{
    // The base item needs font and text as well, since its boundingRect(), into which paint()
    // draws, is computed from them.
    setFont(font);
    setPos(x, y);
    setPlainText(text);
}

AnnotationText::~AnnotationText() = default;

void AnnotationText::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(color_);
    painter->setFont(font_);
    painter->drawText(boundingRect(), toPlainText(), QTextOption());
}
