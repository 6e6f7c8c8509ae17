/*
 * Implements four drop-down tool buttons that show and change the state of the shared
 * AnnotationOverlayController. A menu choice calls a setter of the controller, and the
 * controller's signals come back to update check marks and icons. When a camera sub window is
 * activated, a button takes over the controller's current state and renews its connections in
 * bindings_; other windows leave it as it is. A camera that delivers no images unchecks the
 * buttons. For shape, text and measurement, the toggled signal is what AnnotationToolBar uses to
 * switch drawing on or off.
 */
#include "windows/AnnotationToolButtons.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "AnnotationToolSupport.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/WindowDialogs.h"

using annotationtools::setCheckedSilently;

namespace {

// Relies on the shape enumerators lying next to each other from FreeHandLine to Circle. A new
// shape has to go inside that range and get its action at the matching place in shapeActions_.
bool isShape(AnnotationType type)
{
    const int t = static_cast<int>(type);
    return t >= static_cast<int>(AnnotationType::FreeHandLine) && t <= static_cast<int>(AnnotationType::Circle);
}

// Same order as widthActions_, because an index into one is used for the other: index 2 is Bold
// here and the bold line action there.
constexpr AnnotationLineWidth kWidths[] = {AnnotationLineWidth::Thin, AnnotationLineWidth::Normal,
                                           AnnotationLineWidth::Bold};

// Checks the action at index and unchecks the others; an index outside leaves all as they are.
void checkOnly(const QVector<QAction*>& actions, int index)
{
    // Takes the -1 of widthIndex() for an unknown width without touching the marks.
    if (index < 0 || index >= actions.size()) {
        return;
    }
    for (int i = 0; i < actions.size(); ++i) {
        // setChecked() doesn't emit triggered, so marking an action here doesn't call the
        // controller back through the triggered bindings.
        actions[i]->setChecked(i == index);
    }
}

// Returns the place of the width in kWidths, or -1 if it isn't there. The bound 3 is the length of
// kWidths and has to grow with it.
int widthIndex(AnnotationLineWidth width)
{
    for (int i = 0; i < 3; ++i) {
        if (kWidths[i] == width) {
            return i;
        }
    }
    return -1;
}

}  // namespace

AnnotationToolButton::AnnotationToolButton(QAction* actionDrawFreeHandLine, QAction* actionDrawLine,
                                           QAction* actionDrawRectangle, QAction* actionDrawCircle,
                                           QAction* actionSelectLineWidth, QAction* actionThinLine,
                                           QAction* actionNormalLine, QAction* actionBoldLine,
                                           QMdiArea* cameraWindowArea, liblumeyard::CameraInterface* camera,
                                           QWidget* parent)
    : QToolButton(parent),
      shapeActions_{actionDrawFreeHandLine, actionDrawLine, actionDrawRectangle, actionDrawCircle},
      widthActions_{actionThinLine, actionNormalLine, actionBoldLine},
      controller_(&AnnotationOverlayController::instance())
{
    annotationtools::followWindowArea(this, cameraWindowArea);
    annotationtools::followCamera(this, camera);
    QList<QAction*> group(shapeActions_.begin(), shapeActions_.end());
    QList<QAction*> dropDown = group;
    // The line width action joins the group after dropDown has copied the four shapes, so that the
    // menu list can put a null entry between them and it.
    group << actionSelectLineWidth;
    dropDown << nullptr << actionSelectLineWidth;
    annotationtools::makeDropDownButton(this, group, dropDown, actionDrawFreeHandLine->icon(),
                                        tr("Select annotation type"));
    // The button owns this menu as its parent; QAction::setMenu() doesn't take ownership.
    auto* widthMenu = new QMenu(this);
    for (QAction* action : widthActions_) {
        widthMenu->addAction(action);
    }
    actionSelectLineWidth->setMenu(widthMenu);
    // No controller signal is connected before the first camera window, so the starting marks are
    // set by hand.
    checkOnly(widthActions_, widthIndex(controller_->lineWidth()));
    actionDrawFreeHandLine->setChecked(true);
}

// Also the slot for annotationTypeChanged, which reports text, measurement and None too. Those are
// ignored, so the button keeps its last shape and icon while another tool is in use.
void AnnotationToolButton::setAnnotationType(AnnotationType type)
{
    if (!isShape(type)) {
        return;
    }
    annotationType_ = type;
    // Shape values start at 1 and the actions at 0: value 1 gives index 0, the free hand line, and
    // value 4 gives index 3, the circle. connectController() uses the reverse, i + 1.
    const int index = static_cast<int>(type) - 1;
    checkOnly(shapeActions_, index);
    setIcon(shapeActions_[index]->icon());
}

// Clears the marks but not annotationType_, so AnnotationToolBar can ask for the last shape when
// the button is checked again.
void AnnotationToolButton::uncheckShapeActions()
{
    for (QAction* action : shapeActions_) {
        action->setChecked(false);
    }
}

void AnnotationToolButton::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    if (!annotationtools::deliversImages(camera)) {
        // If the button was checked, this emits toggled, and a connected AnnotationToolBar then
        // sets the type to None and ends drawing.
        setChecked(false);
    }
}

void AnnotationToolButton::onSubWindowActivated(QMdiSubWindow* window)
{
    if (!annotationtools::isCameraSubWindow(window)) {
        return;
    }
    setAnnotationType(controller_->annotationType());
    disconnectAll();
    // Drawing may be enabled for text or measurement, so the flag alone doesn't mean that this
    // button is the active one.
    setCheckedSilently(this, controller_->isDrawingEnabled() && isShape(controller_->annotationType()));
    connectController();
}

void AnnotationToolButton::connectController()
{
    for (int i = 0; i < shapeActions_.size(); ++i) {
        const auto type = static_cast<AnnotationType>(i + 1);
        bindings_ << connect(shapeActions_[i], &QAction::triggered, this, [this, type] {
            // The type has to be set before drawing is enabled: onDrawingEnabled() checks the
            // button when it finds a shape as the controller's type. A new type alone changes the
            // icon and the marks but doesn't check the button.
            controller_->setAnnotationType(type);
            controller_->setDrawingEnabled(true);
        });
    }
    for (int i = 0; i < widthActions_.size(); ++i) {
        // Copied into the lambda by value, as i has moved on by the time the action is triggered.
        const AnnotationLineWidth width = kWidths[i];
        bindings_ << connect(widthActions_[i], &QAction::triggered, this,
                             [this, width] { controller_->setLineWidth(width); });
    }
    bindings_ << connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this,
                         &AnnotationToolButton::setAnnotationType);
    bindings_ << connect(controller_, &AnnotationOverlayController::lineWidthChanged, this,
                         &AnnotationToolButton::onLineWidthChanged);
    bindings_ << connect(controller_, &AnnotationOverlayController::drawingEnabled, this,
                         &AnnotationToolButton::onDrawingEnabled);
}

void AnnotationToolButton::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}

void AnnotationToolButton::onLineWidthChanged(AnnotationLineWidth width)
{
    checkOnly(widthActions_, widthIndex(width));
}

// The signal goes to the shape, text and measurement buttons alike; the type decides which of them
// it concerns.
void AnnotationToolButton::onDrawingEnabled(bool enabled)
{
    if (isShape(controller_->annotationType())) {
        setChecked(enabled);
    }
}

AnnotationTextToolButton::AnnotationTextToolButton(QAction* actionDrawText, QAction* actionSelectFont,
                                                   QMdiArea* cameraWindowArea, liblumeyard::CameraInterface* camera,
                                                   QWidget* parent)
    : QToolButton(parent),
      drawText_(actionDrawText),
      selectFont_(actionSelectFont),
      controller_(&AnnotationOverlayController::instance())
{
    annotationtools::followWindowArea(this, cameraWindowArea);
    annotationtools::followCamera(this, camera);
    // The menu offers just the font; the draw action lends its icon to the button.
    annotationtools::makeDropDownButton(this, {actionDrawText, actionSelectFont}, {actionSelectFont},
                                        actionDrawText->icon(), tr("Draw text"));
}

void AnnotationTextToolButton::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    if (!annotationtools::deliversImages(camera)) {
        setChecked(false);
    }
}

void AnnotationTextToolButton::onSubWindowActivated(QMdiSubWindow* window)
{
    if (!annotationtools::isCameraSubWindow(window)) {
        return;
    }
    disconnectAll();
    setCheckedSilently(this, controller_->isDrawingEnabled() && controller_->annotationType() == AnnotationType::Text);
    connectController();
}

void AnnotationTextToolButton::connectController()
{
    // Setting the type is enough here. The annotationTypeChanged slot below checks the button, and
    // its toggled signal makes AnnotationToolBar uncheck the other tools and enable drawing.
    bindings_ << connect(drawText_, &QAction::triggered, this,
                         [this] { controller_->setAnnotationType(AnnotationType::Text); });
    bindings_ << connect(selectFont_, &QAction::triggered, this, &AnnotationTextToolButton::selectFont);
    bindings_ << connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this,
                         [this](AnnotationType type) {
                             // Another type doesn't uncheck the button; that is left to
                             // AnnotationToolBar, which does it when another tool button is
                             // checked.
                             if (type == AnnotationType::Text) {
                                 setChecked(true);
                             }
                         });
    bindings_ << connect(controller_, &AnnotationOverlayController::drawingEnabled, this, [this](bool enabled) {
        if (controller_->annotationType() == AnnotationType::Text) {
            setChecked(enabled);
        }
    });
}

void AnnotationTextToolButton::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}

void AnnotationTextToolButton::selectFont()
{
    // The dialog runs its own event loop; the main window may go away meanwhile.
    const QPointer<AnnotationTextToolButton> self(this);
    QFont chosen;
    const bool accepted = WindowDialogs::instance().getFont(this, controller_->font(), &chosen);
    // self is tested before controller_ is touched, as that member is gone with the button. The
    // chosen font is a local and outlives it.
    if (self && accepted) {
        controller_->setFont(chosen);
    }
}

AnnotationMeasurementToolButton::AnnotationMeasurementToolButton(QAction* actionDrawMeasurement,
                                                                 QAction* actionSetConversionFactor,
                                                                 QMdiArea* cameraWindowArea,
                                                                 liblumeyard::CameraInterface* camera, QWidget* parent)
    : QToolButton(parent),
      drawMeasurement_(actionDrawMeasurement),
      setConversionFactor_(actionSetConversionFactor),
      dialogParent_(parent),
      controller_(&AnnotationOverlayController::instance())
{
    annotationtools::followWindowArea(this, cameraWindowArea);
    annotationtools::followCamera(this, camera);
    annotationtools::makeDropDownButton(this, {actionDrawMeasurement, actionSetConversionFactor},
                                        {actionSetConversionFactor}, actionDrawMeasurement->icon(),
                                        tr("Draw measurement"));
}

void AnnotationMeasurementToolButton::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    if (!annotationtools::deliversImages(camera)) {
        setChecked(false);
    }
}

void AnnotationMeasurementToolButton::onSubWindowActivated(QMdiSubWindow* window)
{
    if (!annotationtools::isCameraSubWindow(window)) {
        return;
    }
    disconnectAll();
    // Taken from the controller between dropping the old bindings and making the new ones; both
    // the drawing flag and the type have to match.
    setCheckedSilently(this,
                       controller_->isDrawingEnabled() && controller_->annotationType() == AnnotationType::Measurement);
    connectController();
}

void AnnotationMeasurementToolButton::connectController()
{
    // Works as for text: the type change checks the button, and the resulting toggled signal
    // starts drawing.
    bindings_ << connect(drawMeasurement_, &QAction::triggered, this,
                         [this] { controller_->setAnnotationType(AnnotationType::Measurement); });
    bindings_ << connect(setConversionFactor_, &QAction::triggered, this,
                         &AnnotationMeasurementToolButton::setConversionFactor);
    bindings_ << connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this,
                         [this](AnnotationType type) {
                             if (type == AnnotationType::Measurement) {
                                 setChecked(true);
                             }
                         });
    bindings_ << connect(controller_, &AnnotationOverlayController::drawingEnabled, this, [this](bool enabled) {
        if (controller_->annotationType() == AnnotationType::Measurement) {
            setChecked(enabled);
        }
    });
}

void AnnotationMeasurementToolButton::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}

void AnnotationMeasurementToolButton::setConversionFactor()
{
    // Guards against the button being destroyed while the dialog is open, as in selectFont().
    const QPointer<AnnotationMeasurementToolButton> self(this);
    // The dialog hands back a plain number with no word on whether it was accepted, so the result
    // is stored in either case. The current factor is passed in as the value to start from.
    const double factor = WindowDialogs::instance().getDouble(dialogParent_, tr("Set measurement conversion factor"),
                                                              tr("Enter conversion factor in [ ]/pixel"),
                                                              controller_->conversionFactor());
    if (self) {
        controller_->setConversionFactor(factor);
    }
}

// The order of the position actions matters: their index is cast to TimestampPosition and back, so
// upper left has to stay at 0 and lower right at 3.
AnnotationTimestampToolButton::AnnotationTimestampToolButton(
    QAction* actionShowTimestamp, QAction* actionTimestampPositionUpperLeft, QAction* actionTimestampPositionUpperRight,
    QAction* actionTimestampPositionLowerLeft, QAction* actionTimestampPositionLowerRight, QMdiArea* cameraWindowArea,
    liblumeyard::CameraInterface* camera, QWidget* parent)
    : QToolButton(parent),
      positionActions_{actionTimestampPositionUpperLeft, actionTimestampPositionUpperRight,
                       actionTimestampPositionLowerLeft, actionTimestampPositionLowerRight},
      controller_(&AnnotationOverlayController::instance())
{
    annotationtools::followWindowArea(this, cameraWindowArea);
    annotationtools::followCamera(this, camera);
    const QList<QAction*> positions(positionActions_.begin(), positionActions_.end());
    annotationtools::makeDropDownButton(this, positions, positions, actionShowTimestamp->icon(), tr("Show timestamp"));
}

void AnnotationTimestampToolButton::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    if (!annotationtools::deliversImages(camera)) {
        // Changes the look of the button but not the controller's timestamp flag, because the
        // binding listens to clicked, which setChecked() doesn't emit. The next camera window
        // brings the mark back from the flag.
        setChecked(false);
    }
}

void AnnotationTimestampToolButton::onTimestampPositionChanged(TimestampPosition timestampPosition)
{
    // A position without an action of its own leaves the marks unchanged, as checkOnly() ignores
    // an index out of range.
    checkOnly(positionActions_, static_cast<int>(timestampPosition));
}

void AnnotationTimestampToolButton::onSubWindowActivated(QMdiSubWindow* window)
{
    if (!annotationtools::isCameraSubWindow(window)) {
        return;
    }
    onTimestampPositionChanged(controller_->timestampPosition());
    // A plain setChecked() will do even with old bindings still in place, since none of them
    // listens to toggled.
    setChecked(controller_->isTimestampActive());
    disconnectAll();
    connectController();
}

void AnnotationTimestampToolButton::connectController()
{
    // clicked carries the new checked state, which becomes the argument of setTimestampActive().
    // The way back through timestampToggled doesn't emit clicked, so the two don't loop.
    bindings_ << connect(this, &QToolButton::clicked, controller_, &AnnotationOverlayController::setTimestampActive);
    bindings_ << connect(controller_, &AnnotationOverlayController::timestampToggled, this, &QToolButton::setChecked);
    for (int i = 0; i < positionActions_.size(); ++i) {
        const auto position = static_cast<TimestampPosition>(i);
        bindings_ << connect(positionActions_[i], &QAction::triggered, this,
                             [this, position] { controller_->setTimestampPosition(position); });
    }
    bindings_ << connect(controller_, &AnnotationOverlayController::timestampPositionChanged, this,
                         &AnnotationTimestampToolButton::onTimestampPositionChanged);
}

void AnnotationTimestampToolButton::disconnectAll()
{
    annotationtools::dropBindings(bindings_);
}
