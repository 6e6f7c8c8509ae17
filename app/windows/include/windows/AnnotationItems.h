// The drawn annotations: each copies its pen from the tool state when created and keeps it.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QPointer>

#include "windows/WindowsExport.h"

// Holds every annotation of one scene, clipped to the image.
class LUMEYARD_WINDOWS_EXPORT AnnotationItemGroup : public QGraphicsItemGroup {
public:
    AnnotationItemGroup();
    ~AnnotationItemGroup() override;
    // Replaces the bounds QGraphicsItemGroup works out from its children, so the group's extent is
    // decided here and need not grow with each item added.
    QRectF boundingRect() const override;
};

// The stroke itself lives in the path of the base class; only the pen is kept here. The same split
// holds for the line, rectangle and circle below, so shape and pen change independently.
class LUMEYARD_WINDOWS_EXPORT AnnotationFreeHandLine : public QGraphicsPathItem {
public:
    AnnotationFreeHandLine(qreal x, qreal y, double width, const QColor& color);
    ~AnnotationFreeHandLine() override;
    void dragTo(qreal x, qreal y);
    // Qt requires these bounds to cover everything paint draws, or traces are left behind when the
    // item changes. A pen is centred on its path, so a width of 5 reaches 2.5 beyond the path on
    // each side.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double width_;
    QColor color_;
};

class LUMEYARD_WINDOWS_EXPORT AnnotationLine : public QGraphicsLineItem {
public:
    // Takes only the starting point; the other end arrives through dragTo as the mouse moves.
    AnnotationLine(qreal x, qreal y, double width, const QColor& color);
    ~AnnotationLine() override;
    void dragTo(qreal x, qreal y);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double width_;
    QColor color_;
};

class LUMEYARD_WINDOWS_EXPORT AnnotationRectangle : public QGraphicsRectItem {
public:
    AnnotationRectangle(qreal x, qreal y, double width, const QColor& color);
    ~AnnotationRectangle() override;
    // No field holds the corner where the drag began, so it must stay recoverable from the base
    // rectangle. Dragging from (10,10) to (4,6) gives width -6 and height -4 with topLeft still
    // (10,10); storing the normalized form would move topLeft to (4,6) and lose the start.
    void dragTo(qreal x, qreal y);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double width_;
    QColor color_;
};

class LUMEYARD_WINDOWS_EXPORT AnnotationCircle : public QGraphicsEllipseItem {
public:
    AnnotationCircle(qreal x, qreal y, double width, const QColor& color);
    ~AnnotationCircle() override;
    // The base class describes an ellipse by its enclosing rectangle, not by centre and radius, so
    // a drag has to be expressed as that rectangle.
    void dragTo(qreal x, qreal y);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double width_;
    QColor color_;
};

class LUMEYARD_WINDOWS_EXPORT AnnotationMeasurement : public QGraphicsLineItem {
public:
    // Takes no pen width, unlike the shapes above. The factor is a copy, so a later change in the
    // controller leaves this measurement's own factor as it was.
    AnnotationMeasurement(qreal x, qreal y, const QColor& color, double factor);
    ~AnnotationMeasurement() override;
    void dragTo(qreal x, qreal y);
    // No text is stored: the label is produced on request, so it cannot lag behind the line after
    // dragTo.
    QString label() const;
    // Start of the label's base line for the current line.
    QPointF labelPosition() const;
    // Has to take in the label as well as the line, because QGraphicsLineItem's own bounds know
    // nothing of the text.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QColor color_;
    double factor_;
};

// Text placed once; the overlay asks the user for it before the item exists.
class LUMEYARD_WINDOWS_EXPORT AnnotationText : public QGraphicsTextItem {
public:
    AnnotationText(qreal x, qreal y, const QFont& font, const QColor& color, const QString& text);
    ~AnnotationText() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    // Separate from the font QGraphicsTextItem holds; calling setFont on the base does not update
    // this copy.
    QFont font_;
    QColor color_;
};
