// The annotation layer of one image scene: drawing with the mouse, the crosshair and the
// timestamp, and the two renderings used for saving.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>

#include "windows/AnnotationTypes.h"
#include "windows/WindowsExport.h"

// Turns mouse input over an image scene into annotation items, and holds the crosshair and
// timestamp that go with them. A press, its moves and its release arrive as separate calls, with
// drawingInProgress_ carrying the state between them; createAnnotation yields an item and
// updateAnnotation takes the later positions. Tool choices come from the shared controller, while
// the slots bring in changes of visibility, position and image state.
class QGraphicsItem;
class QGraphicsScene;
class AnnotationItemGroup;
class AnnotationOverlayController;
class Crosshair;
class ImageScene;
class Timestamp;

class LUMEYARD_WINDOWS_EXPORT AnnotationOverlay : public QObject {
    Q_OBJECT
public:
    AnnotationOverlay(ImageScene* scene, QWidget* view);
    ~AnnotationOverlay() override;

    // The parameters match the mousePressed signal of ImageSceneEventFilter, whose positions are
    // scene coordinates. The image lies at the scene's origin, so they are image pixels too.
    void onMousePressed(QPointF pos, Qt::MouseButton button);
    void onMouseMoved(QPointF pos);
    void onMouseReleased(QPointF pos, Qt::MouseButton button);
    // Returned as the common base type because the concrete item class depends on the tool
    // selected at run time.
    QGraphicsItem* createAnnotation(double x, double y);
    void updateAnnotation(double x, double y);
    void deleteAnnotations();
    QImage annotationsImage();
    QImage imageWithAnnotations() const;
    void addOverlayPixmap(const QPixmap& pixmap);
    void updateTimestamp();
    bool isImageEmpty() const;
    // The size of the image the annotations are drawn on.
    QSize imageSize() const;

    AnnotationItemGroup* annotationGroup() const { return group_; }
    Crosshair* crosshair() const { return crosshair_; }
    Timestamp* timestamp() const { return timestamp_; }
    bool isAnnotationsEnabled() const { return annotationsEnabled_; }

public slots:
    void onImageEmptyChanged(bool empty);
    void onCrosshairActiveChanged(bool active);
    void onTimestampActiveChanged(bool active);
    void onTimestampPositionChanged(TimestampPosition position);
    void onAnnotationsEnabledChanged(bool enabled);
    void onUpdateCursor(AnnotationType annotationType);

private:
    QPointF clamped(double x, double y) const;
    void setItemsVisible(bool visible);
    void placeText(QPointF at);

    // Members are initialized in the order declared here, so view_ comes before scene_ although
    // the constructor takes the scene first.
    QWidget* view_;
    ImageScene* scene_;
    Timestamp* timestamp_;
    Crosshair* crosshair_;
    AnnotationItemGroup* group_;
    AnnotationOverlayController* controller_;
    // Held per overlay, whereas the controller has a single flag for all windows, so one window
    // can accept annotations while another does not.
    bool annotationsEnabled_ = false;
    // Needed because onMouseMoved is given no button: without this flag a plain hover could not be
    // told from a drag.
    bool drawingInProgress_ = false;
};
