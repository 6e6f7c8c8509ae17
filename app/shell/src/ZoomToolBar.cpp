/*
 * Keeps a zoom slider, a spin box and the zoom actions in step with the image of the active camera
 * sub-window. Activating a camera window binds the controls to its ImageZoom: user input goes to
 * the zoom, and zoomChanged brings the resulting value and marks back. Activating anything else
 * greys out the menu and the tool bar but leaves the last binding in place.
 */
#include "shell/ZoomToolBar.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <functional>
#include <liblumeyard/CameraProxy.h>
#include <windows/CameraSubWindow.h>
#include <windows/ImageZoom.h>

namespace {

constexpr int kZoomStep = 5;
constexpr int kSliderWidth = 100;

}  // namespace

ZoomToolBar::ZoomToolBar(const ZoomToolBarItems& items, liblumeyard::CameraInterface* camera, QObject* parent)
    : QObject(parent), items_(items), camera_(camera), slider_(new QSlider(Qt::Horizontal)), spinBox_(new QSpinBox())
{
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
        connect(proxy, &liblumeyard::CameraProxy::cameraAcquisitionChanged, this, &ZoomToolBar::onAcquisitionChanged);
    }
    connect(items_.area, &QMdiArea::subWindowActivated, this, &ZoomToolBar::onSubWindowActivated);
    // An action with the tip "Fit" and the shortcut Ctrl+F then shows "Fit (Ctrl+F)"; one without
    // a shortcut keeps its tip.
    for (QAction* action : items_.toolBar->actions()) {
        if (!action->shortcut().isEmpty()) {
            action->setToolTip(action->toolTip() + QStringLiteral(" (") +
                               action->shortcut().toString(QKeySequence::PortableText) + QStringLiteral(")"));
        }
    }
    slider_->setRange(ImageZoom::minZoom(), ImageZoom::maxZoom());
    // Set while nothing is connected to the slider or the spin box yet, so these start values
    // reach no zoom.
    slider_->setValue(100);
    slider_->setMaximumWidth(kSliderWidth);
    slider_->setToolTip(tr("Zoom level"));
    spinBox_->setRange(ImageZoom::minZoom(), ImageZoom::maxZoom());
    spinBox_->setValue(100);
    spinBox_->setSuffix(QStringLiteral("%"));
    spinBox_->setToolTip(tr("Zoom level"));
    const QList<QAction*> actions = items_.toolBar->actions();
    if (actions.isEmpty()) {
        items_.toolBar->addWidget(slider_);
    } else {
        // insertWidget puts the slider before the given action: A, B, C becomes A, B, slider, C,
        // and the spin box follows at the end.
        items_.toolBar->insertWidget(actions.last(), slider_);
    }
    items_.toolBar->addWidget(spinBox_);
}

void ZoomToolBar::onSubWindowActivated(QMdiSubWindow* subWindow)
{
    auto* camera = qobject_cast<CameraSubWindow*>(subWindow);
    if (camera != nullptr) {
        bind(camera->imageZoom());
    }
    items_.menu->setEnabled(camera != nullptr);
    items_.toolBar->setEnabled(camera != nullptr);
}

// Without this the shared actions, slider and spin box would go on driving the zoom of each window
// bound earlier. Disconnecting a connection whose sub-window is already gone does no harm.
void ZoomToolBar::unbind()
{
    for (const QMetaObject::Connection& connection : binding_) {
        disconnect(connection);
    }
    binding_.clear();
}

void ZoomToolBar::bind(ImageZoom* zoom)
{
    unbind();
    zoom_ = zoom;
    if (zoom == nullptr) {
        return;
    }
    updateZoomActions(zoom);
    showZoom(zoom->zoom());
    // The marks are set before each operation because a checkable action toggles its own mark
    // when triggered; the zoom change the operation reports sets them again. Every connection
    // lives in the zoom's context, so none outlives its sub-window.
    auto marked = [this, zoom](std::function<void()> operation) {
        return [this, zoom, operation] {
            updateZoomActions(zoom);
            operation();
        };
    };
    auto byValue = [this, zoom](int value) {
        updateZoomActions(zoom);
        zoom->zoomByValue(value);
    };
    binding_ << connect(zoom, &ImageZoom::zoomChanged, zoom,
                        [this, zoom](int value) {
                            showZoom(value);
                            updateZoomActions(zoom);
                        })
             << connect(items_.normalSize, &QAction::triggered, zoom, marked([zoom] { zoom->normalSize(); }))
             << connect(items_.zoomToFit, &QAction::triggered, zoom, marked([zoom] { zoom->zoomToFit(); }))
             << connect(items_.zoomIn, &QAction::triggered, zoom, marked([zoom] { zoom->zoomIn(kZoomStep); }))
             << connect(items_.zoomOut, &QAction::triggered, zoom, marked([zoom] { zoom->zoomOut(kZoomStep); }))
             << connect(slider_, &QSlider::valueChanged, zoom, byValue)
             << connect(spinBox_, qOverload<int>(&QSpinBox::valueChanged), zoom, byValue);
}

void ZoomToolBar::showZoom(int value)
{
    // Unblocked, setValue would emit valueChanged, and byValue would send a value the zoom has
    // just reported back to it as if the user had asked for it.
    const QSignalBlocker sliderBlocker(slider_);
    const QSignalBlocker spinBoxBlocker(spinBox_);
    slider_->setValue(value);
    spinBox_->setValue(value);
}

void ZoomToolBar::updateZoomActions(ImageZoom* zoom)
{
    if (zoom == nullptr) {
        return;
    }
    // Fit is tested first, so it takes the mark when the zoom reports both states. setChecked does
    // not emit triggered, so setting marks starts no zoom operation.
    if (zoom->isZoomToFit()) {
        items_.normalSize->setChecked(false);
        items_.zoomToFit->setChecked(true);
    } else if (zoom->isNormalSize()) {
        items_.zoomToFit->setChecked(false);
        items_.normalSize->setChecked(true);
    } else {
        items_.zoomToFit->setChecked(false);
        items_.normalSize->setChecked(false);
    }
}

void ZoomToolBar::onAcquisitionChanged(bool started)
{
    // Only a zoom in fit mode is fitted again, and only at a start; a stop or any other zoom level
    // changes nothing.
    if (started && zoom_ != nullptr && zoom_->isZoomToFit()) {
        zoom_->zoomToFit();
    }
}
