// The crosshair through the middle of the image and the display time in one of its corners.
#pragma once

#include <QGraphicsItem>
#include <QString>

#include "windows/AnnotationTypes.h"
#include "windows/WindowsExport.h"

class LUMEYARD_WINDOWS_EXPORT Crosshair : public QGraphicsItem {
public:
    Crosshair() = default;
    ~Crosshair() override;
    void setActive(bool active);
    bool isActive() const { return active_; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    bool active_ = false;
};

class LUMEYARD_WINDOWS_EXPORT Timestamp : public QGraphicsItem {
public:
    Timestamp() = default;
    ~Timestamp() override;
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setPosition(TimestampPosition position);
    TimestampPosition position() const { return position_; }
    void updateText();
    QString text() const { return text_; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The font the time is printed in over a scene of that width.
    static QFont fontForWidth(qreal sceneWidth);
    // Where the box of a text of that size stands in the scene rectangle.
    static QRectF boxFor(const QRectF& sceneRect, const QSize& textSize, TimestampPosition position,
                         const QRectF& previous);

private:
    bool active_ = false;
    QString text_;
    QRectF box_;
    TimestampPosition position_ = TimestampPosition::UpperLeft;
};
