/*
 * Connects two tool bars and their controls to the shared AnnotationOverlayController. Both bars
 * start disabled and are bound when a camera sub window is activated; after that the controller's
 * currentCameraAnnotationsEnabled signal switches them on and off. The connections are gathered in
 * bindings_ and dropped before they are made again, so repeated activations don't stack them. The
 * annotation bar also lets one of the shape, text and measurement buttons be checked at a time and
 * turns their toggles into the controller's type and drawing flag.
 */
#include "windows/AnnotationToolBars.h"

#include <QAction>
#include <QToolBar>

#include "AnnotationToolSupport.h"
#include "windows/AnnotationOverlay.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/AnnotationToolButtons.h"
#include "windows/CameraSubWindow.h"
#include "windows/WindowDialogs.h"

AnnotationToolBar::AnnotationToolBar(QToolBar* annotationToolBar, AnnotationToolButton* shapeButton,
                                     AnnotationTextToolButton* textButton,
                                     AnnotationMeasurementToolButton* measurementButton,
                                     QAction* actionDeleteAllAnnotations, QAction* actionSelectColor,
                                     QMdiArea* cameraWindowArea, QObject* parent)
    : QObject(parent),
      toolBar_(annotationToolBar),
      shapeButton_(shapeButton),
      textButton_(textButton),
      measurementButton_(measurementButton),
      deleteAll_(actionDeleteAllAnnotations),
      selectColor_(actionSelectColor),
      controller_(&AnnotationOverlayController::instance())
{
    toolBar_->setEnabled(false);
    annotationtools::followWindowArea(this, cameraWindowArea);
}

// A null window fails the cast as well. In that case the bar is disabled while the old bindings
// stay until the next camera window replaces them.
void AnnotationToolBar::onSubWindowActivated(QMdiSubWindow* window)
{
    auto* subWindow = qobject_cast<CameraSubWindow*>(window);
    if (subWindow == nullptr) {
        toolBar_->setEnabled(false);
        return;
    }
    disconnectAll();
    connectController();
    AnnotationOverlay* overlay = subWindow->annotationOverlay();
    // Runs after connectController(), so that a signal the controller sends because of this call
    // already reaches the tool bar.
    overlay->onImageEmptyChanged(overlay->isImageEmpty());
    overlay->onUpdateCursor(controller_->annotationType());
}

// Expects disconnectAll() to have run: a second set of connections would, for one, open the colour
// dialog twice per click.
void AnnotationToolBar::connectController()
{
    bindings_ << connect(controller_, &AnnotationOverlayController::currentCameraAnnotationsEnabled, toolBar_,
                         &QWidget::setEnabled);
    bindings_ << connect(shapeButton_, &QToolButton::toggled, this, &AnnotationToolBar::onShapeToggled);
    bindings_ << connect(textButton_, &QToolButton::toggled, this, &AnnotationToolBar::onTextToggled);
    bindings_ << connect(measurementButton_, &QToolButton::toggled, this, &AnnotationToolBar::onMeasurementToggled);
    bindings_ << connect(deleteAll_, &QAction::triggered, controller_, &AnnotationOverlayController::deleteAnnotations);
    bindings_ << connect(selectColor_, &QAction::triggered, this, &AnnotationToolBar::selectColor);
}

void AnnotationToolBar::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}

void AnnotationToolBar::onShapeToggled(bool checked)
{
    if (!checked) {
        shapeButton_->uncheckShapeActions();
        disarm();
        return;
    }
    // The others are unchecked before the type is set. Unchecking a checked button runs its own
    // slot, which ends in disarm(); coming later, that would wipe out the new type.
    textButton_->setChecked(false);
    measurementButton_->setChecked(false);
    // The shape button ignores types that are not shapes, so it still knows its last shape
    // although disarm() has just set None. Unchecking and checking it again resumes that shape.
    controller_->setAnnotationType(shapeButton_->annotationType());
    controller_->setDrawingEnabled(true);
}

void AnnotationToolBar::onTextToggled(bool checked)
{
    if (!checked) {
        disarm();
        return;
    }
    shapeButton_->setChecked(false);
    measurementButton_->setChecked(false);
    controller_->setAnnotationType(AnnotationType::Text);
    controller_->setDrawingEnabled(true);
}

void AnnotationToolBar::onMeasurementToggled(bool checked)
{
    if (!checked) {
        disarm();
        return;
    }
    shapeButton_->setChecked(false);
    textButton_->setChecked(false);
    controller_->setAnnotationType(AnnotationType::Measurement);
    controller_->setDrawingEnabled(true);
}

void AnnotationToolBar::disarm()
{
    // The type goes first. The buttons' drawingEnabled slots act when the controller's type is
    // their own, so under None they leave themselves alone. In the other order, choosing text
    // while a shape is armed could uncheck the text button just as it is being checked.
    controller_->setAnnotationType(AnnotationType::None);
    controller_->setDrawingEnabled(false);
}

void AnnotationToolBar::selectColor()
{
    const QColor color = WindowDialogs::instance().getColor(controller_->color());
    // An invalid colour, Qt's sign of a cancelled colour dialog, leaves the current one in place.
    if (color.isValid()) {
        controller_->setColor(color);
    }
}

CrosshairTimestampToolBar::CrosshairTimestampToolBar(QToolBar* crosshairTimestampToolBar,
                                                     AnnotationTimestampToolButton* timestampButton,
                                                     QAction* actionShowCrosshair, QMdiArea* cameraWindowArea,
                                                     liblumeyard::CameraInterface* camera, QObject* parent)
    : QObject(parent),
      toolBar_(crosshairTimestampToolBar),
      timestampButton_(timestampButton),
      showCrosshair_(actionShowCrosshair),
      controller_(&AnnotationOverlayController::instance())
{
    toolBar_->setEnabled(false);
    annotationtools::followWindowArea(this, cameraWindowArea);
    annotationtools::followCamera(this, camera);
}

void CrosshairTimestampToolBar::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    // Only the control shows it off; the shared flag stays for the next camera window.
    if (!annotationtools::deliversImages(camera)) {
        // setChecked() emits toggled but not triggered, and the binding to setCrosshairActive()
        // listens to triggered.
        showCrosshair_->setChecked(false);
    }
}

void CrosshairTimestampToolBar::onSubWindowActivated(QMdiSubWindow* window)
{
    if (!annotationtools::isCameraSubWindow(window)) {
        toolBar_->setEnabled(false);
        return;
    }
    // Reads the shared flag again, since onCameraChanged() may have cleared the control without
    // it.
    showCrosshair_->setChecked(controller_->isCrosshairActive());
    disconnectAll();
    connectController();
}

void CrosshairTimestampToolBar::connectController()
{
    bindings_ << connect(controller_, &AnnotationOverlayController::currentCameraAnnotationsEnabled, toolBar_,
                         &QWidget::setEnabled);
    // The two directions can't chase each other: triggered comes from the user's choice, and the
    // setChecked() that answers crosshairToggled doesn't emit it.
    bindings_ << connect(showCrosshair_, &QAction::triggered, controller_,
                         &AnnotationOverlayController::setCrosshairActive);
    bindings_ << connect(controller_, &AnnotationOverlayController::crosshairToggled, showCrosshair_,
                         &QAction::setChecked);
}

void CrosshairTimestampToolBar::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}
