// The drop-down tool buttons of the annotation tool bars. Each follows the active camera
// window and the selected camera, and mirrors the shared annotation state.
#pragma once

#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QVector>

#include "windows/AnnotationTypes.h"
#include "windows/WindowsExport.h"

// Provides four QToolButton subclasses that link menu actions to the shared annotation controller.
// Each is built from ready-made actions, the window area and a camera, and has slots for a change
// of camera or active sub-window. connectController and disconnectAll are a pair around bindings_:
// old connections must be dropped before new ones are made, or one change would be handled twice.
class QAction;
class QMdiArea;
class QMdiSubWindow;
class AnnotationOverlayController;
namespace liblumeyard {
class CameraInterface;
}

// Arms one of the four shapes and chooses the pen width.
class LUMEYARD_WINDOWS_EXPORT AnnotationToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationToolButton(QAction* actionDrawFreeHandLine, QAction* actionDrawLine, QAction* actionDrawRectangle,
                         QAction* actionDrawCircle, QAction* actionSelectLineWidth, QAction* actionThinLine,
                         QAction* actionNormalLine, QAction* actionBoldLine, QMdiArea* cameraWindowArea,
                         liblumeyard::CameraInterface* camera, QWidget* parent = nullptr);

    void setAnnotationType(AnnotationType type);
    // This is the button's own shape, which can differ from the controller's type while text,
    // measurement or no tool is selected.
    AnnotationType annotationType() const { return annotationType_; }
    void uncheckShapeActions();

public slots:
    // The button has no camera member, so this slot must work from the pointer it is given.
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onSubWindowActivated(QMdiSubWindow* window);

private:
    void connectController();
    void disconnectAll();
    void onLineWidthChanged(AnnotationLineWidth width);
    void onDrawingEnabled(bool enabled);

    // The constructor takes the shapes in enum order, but the enum starts with None. In a list
    // filled in that order the index is the value minus one: Rectangle is 3 and sits at 2, while
    // None would give -1 and Measurement would fall past the end.
    QVector<QAction*> shapeActions_;
    // Width values are not indices: Bold is 5, yet the third of three actions sits at index 2.
    QVector<QAction*> widthActions_;
    // Can only point to the singleton, since no other controller can be constructed; the button
    // must not delete it.
    AnnotationOverlayController* controller_;
    // Starts with a real shape, unlike the controller's None, so the button has something to arm
    // on its first use.
    AnnotationType annotationType_ = AnnotationType::FreeHandLine;
    // Destroying a connection handle does not disconnect it. Each one must go through
    // QObject::disconnect before the list is cleared, or the connection lives on with no way to
    // reach it here.
    QList<QMetaObject::Connection> bindings_;
};

// Arms the text tool and chooses the font.
class LUMEYARD_WINDOWS_EXPORT AnnotationTextToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationTextToolButton(QAction* actionDrawText, QAction* actionSelectFont, QMdiArea* cameraWindowArea,
                             liblumeyard::CameraInterface* camera, QWidget* parent = nullptr);

public slots:
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onSubWindowActivated(QMdiSubWindow* window);

private:
    void connectController();
    void disconnectAll();
    // Text items keep the font they were created with, so a new choice affects only text placed
    // afterwards.
    void selectFont();

    QAction* drawText_;
    QAction* selectFont_;
    AnnotationOverlayController* controller_;
    QList<QMetaObject::Connection> bindings_;
};

// Arms the measurement tool and asks for the conversion factor.
class LUMEYARD_WINDOWS_EXPORT AnnotationMeasurementToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationMeasurementToolButton(QAction* actionDrawMeasurement, QAction* actionSetConversionFactor,
                                    QMdiArea* cameraWindowArea, liblumeyard::CameraInterface* camera,
                                    QWidget* parent = nullptr);

public slots:
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onSubWindowActivated(QMdiSubWindow* window);

private:
    void connectController();
    void disconnectAll();
    // dialogParent_ turns null by itself if that widget is destroyed. Qt dialogs accept a null
    // parent and then open as windows without an owner.
    void setConversionFactor();

    QAction* drawMeasurement_;
    QAction* setConversionFactor_;
    // The tool bar adopts the button; the factor dialog keeps the parent it was given.
    QPointer<QWidget> dialogParent_;
    AnnotationOverlayController* controller_;
    QList<QMetaObject::Connection> bindings_;
};

// Shows the timestamp and chooses its corner.
class LUMEYARD_WINDOWS_EXPORT AnnotationTimestampToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationTimestampToolButton(QAction* actionShowTimestamp, QAction* actionTimestampPositionUpperLeft,
                                  QAction* actionTimestampPositionUpperRight, QAction* actionTimestampPositionLowerLeft,
                                  QAction* actionTimestampPositionLowerRight, QMdiArea* cameraWindowArea,
                                  liblumeyard::CameraInterface* camera, QWidget* parent = nullptr);

public slots:
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onSubWindowActivated(QMdiSubWindow* window);
    // Takes the same argument as the controller's timestampPositionChanged, so a corner set
    // elsewhere can be mirrored in the menu.
    void onTimestampPositionChanged(TimestampPosition timestampPosition);

private:
    void connectController();
    void disconnectAll();

    // Here enum values start at 0 and the constructor takes the corners in enum order, so in a
    // list filled that way LowerLeft, 2, is the third action. Reordering either side would break
    // that match.
    QVector<QAction*> positionActions_;
    AnnotationOverlayController* controller_;
    QList<QMetaObject::Connection> bindings_;
};
