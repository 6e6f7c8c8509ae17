// Shows a camera's latest image with zoom, line-profile cursors and annotations.
#pragma once

#include <QGraphicsView>
#include <QImage>
#include <QRegion>

#include "windows/WindowsExport.h"

// Displays one camera image in a graphics view and gives access to the zoom, cursors, annotation
// layer and scene that work on it. Images enter through setImage, and imageEmptyChanged tells
// listeners when the view gains or loses its picture.
class AnnotationOverlay;
class ImageItem;
class ImageScene;
class ImageSceneEventFilter;
class ImageZoom;
class LineItem;
class LineViewItems;

class LUMEYARD_WINDOWS_EXPORT ImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    bool isImageEmpty() const { return imageEmpty_; }
    ImageZoom* imageZoom() const { return zoom_; }
    LineViewItems* lineViewItems() const { return lineViewItems_; }
    AnnotationOverlay* annotationOverlay() const;
    QImage imageWithAnnotations() const;
    ImageScene* imageScene() const { return scene_; }
    LineItem* horizontalCursor() const { return horizontalCursor_; }
    LineItem* verticalCursor() const { return verticalCursor_; }

signals:
    void imageEmptyChanged(bool empty);

protected:
    // Qt passes rect in scene coordinates, not in widget pixels, so the two differ as soon as the
    // view is zoomed or scrolled.
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    QRegion uncoveredByImage() const;

    ImageZoom* zoom_;
    ImageItem* imageItem_;
    LineItem* horizontalCursor_;
    LineItem* verticalCursor_;
    LineViewItems* lineViewItems_;
    ImageScene* scene_;
    ImageSceneEventFilter* eventFilter_;
    // Starts true to match a view without a picture, so the first real image counts as a change.
    bool imageEmpty_ = true;
    // Set explicitly because a default QSize is (-1,-1). A first image of 640x480 differs from 0x0
    // and so registers as a new size.
    QSize lastImageSize_{0, 0};
};
