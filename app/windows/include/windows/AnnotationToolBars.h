// The two annotation tool bars: enabled while the active camera window shows an image,
// and bound to the shared annotation state.
#pragma once

#include <QList>
#include <QObject>

#include "windows/WindowsExport.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class AnnotationMeasurementToolButton;
class AnnotationOverlayController;
class AnnotationTextToolButton;
class AnnotationTimestampToolButton;
class AnnotationToolButton;
namespace liblumeyard {
class CameraInterface;
}

// Keeps the three drawing tools exclusive, deletes all annotations and chooses the colour.
class LUMEYARD_WINDOWS_EXPORT AnnotationToolBar : public QObject {
    Q_OBJECT
public:
    AnnotationToolBar(QToolBar* annotationToolBar, AnnotationToolButton* shapeButton,
                      AnnotationTextToolButton* textButton, AnnotationMeasurementToolButton* measurementButton,
                      QAction* actionDeleteAllAnnotations, QAction* actionSelectColor, QMdiArea* cameraWindowArea,
                      QObject* parent = nullptr);

public slots:
    void onSubWindowActivated(QMdiSubWindow* window);

private:
    void connectController();
    void disconnectAll();
    void onShapeToggled(bool checked);
    void onTextToggled(bool checked);
    void onMeasurementToggled(bool checked);
    void disarm();
    void selectColor();

    QToolBar* toolBar_;
    AnnotationToolButton* shapeButton_;
    AnnotationTextToolButton* textButton_;
    AnnotationMeasurementToolButton* measurementButton_;
    QAction* deleteAll_;
    QAction* selectColor_;
    AnnotationOverlayController* controller_;
    QList<QMetaObject::Connection> bindings_;
};

// Switches the crosshair; the timestamp button sits on the same bar.
class LUMEYARD_WINDOWS_EXPORT CrosshairTimestampToolBar : public QObject {
    Q_OBJECT
public:
    CrosshairTimestampToolBar(QToolBar* crosshairTimestampToolBar, AnnotationTimestampToolButton* timestampButton,
                              QAction* actionShowCrosshair, QMdiArea* cameraWindowArea,
                              liblumeyard::CameraInterface* camera, QObject* parent = nullptr);

public slots:
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onSubWindowActivated(QMdiSubWindow* window);

private:
    void connectController();
    void disconnectAll();

    QToolBar* toolBar_;
    AnnotationTimestampToolButton* timestampButton_;
    QAction* showCrosshair_;
    AnnotationOverlayController* controller_;
    QList<QMetaObject::Connection> bindings_;
};
