// The cursors that show which row and column the line profiles are taken from.
#pragma once

#include <QGraphicsLineItem>
#include <QJsonObject>

#include "framework/JsonInterface.h"
#include "windows/WindowsExport.h"

class LUMEYARD_WINDOWS_EXPORT LineItem : public QGraphicsLineItem {
public:
    LineItem(bool horizontal, QGraphicsItem* parent);
    void setMovable(bool movable);
    bool isMovable() const;
    bool isHorizontal() const { return isHorizontal_; }
    // Spans the line over the whole parent image; called whenever the image's size changes.
    void fitToParent();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool isHorizontal_;
};

class LUMEYARD_WINDOWS_EXPORT LineViewItems : public JsonInterface {
    Q_OBJECT
public:
    LineViewItems(LineItem* horizontalCursor, LineItem* verticalCursor, QObject* parent);
    bool collectHorizontalLineData() const { return collectHorizontalLineData_; }
    bool collectVerticalLineData() const { return collectVerticalLineData_; }

public slots:
    void acquisitionStarted(bool started);
    void onMousePosChanged(QPointF pos);
    void onMouseButtonPressed(QPointF pos, Qt::MouseButton button);
    void onDataChanged(QJsonObject json) override;

private:
    void updateVisibility();

    LineItem* horizontal_;
    LineItem* vertical_;
    bool collectHorizontalLineData_ = false;
    bool collectVerticalLineData_ = false;
    bool acquisitionSeen_ = false;
};
