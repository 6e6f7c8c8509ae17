// The scene of one camera image: the image at the origin, so that scene coordinates are
// image pixel coordinates, with the annotation layer above it.
#pragma once

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QImage>

#include "windows/WindowsExport.h"

class AnnotationOverlay;
class ImageView;

class LUMEYARD_WINDOWS_EXPORT ImageItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit ImageItem(QGraphicsItem* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage image_;
};

class LUMEYARD_WINDOWS_EXPORT ImageScene : public QGraphicsScene {
    Q_OBJECT
public:
    ImageScene(qreal x, qreal y, qreal width, qreal height, ImageItem* item, ImageView* view);
    AnnotationOverlay* annotationOverlay() const { return overlay_; }
    QImage imageWithAnnotations() const;
    bool isImageEmpty() const;
    void updateTimestamp();

    // The shown image's rectangle. The toolkit treats an empty scene rectangle as unset and
    // asks the items for theirs, so the items that span the image ask here instead.
    QRectF imageRect() const { return imageRect_; }
    void setImageRect(const QRectF& rect);
    static QRectF imageRectOf(const QGraphicsScene* scene);

private:
    ImageView* view_;
    QRectF imageRect_;
    AnnotationOverlay* overlay_;
};

// Turns the scene's mouse events into signals in scene coordinates; consumes none.
class LUMEYARD_WINDOWS_EXPORT ImageSceneEventFilter : public QObject {
    Q_OBJECT
public:
    ImageSceneEventFilter(QObject* scene, QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void mouseMoved(QPointF pos);
    void mousePressed(QPointF pos, Qt::MouseButton button);
    void mouseReleased(QPointF pos, Qt::MouseButton button);

private:
    QObject* scene_;
};
