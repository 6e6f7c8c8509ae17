/*
 * Keeps data collection in step with what is on screen: showing a dock sends the on request,
 * hiding it the off request, and a change of the selected camera clears the view and repeats the
 * request. Data comes back through the signal of the VisualizationData given to the dock, from
 * which each dock draws its own part and fits the view to it. The base class holds the form and
 * the connections, while the subclasses supply request, drawing and fitting.
 */
#include "VisualizationDockWidgets.h"

#include <QGraphicsPathItem>

#include "VisualizationView.h"
#include "liblumeyard/CameraProxy.h"
#include "ui_VisualizationDockWidget.h"

namespace {

// A line profile fills its view with this much height: 1000 at the maximum and a margin.
constexpr double kProfileHeight = 1100.0;

}  // namespace

VisualizationDockBase::VisualizationDockBase(const QString& objectName, const QString& title, VisualizationData* data,
                                             QWidget* parent)
    : QDockWidget(parent), ui_(std::make_unique<Ui::VisualizationDockWidget>()), data_(data)
{
    setObjectName(objectName);
    ui_->setupUi(this);
    setWindowTitle(title);
    // The member pointer is dispatched virtually at each emission, so this reaches the subclass's
    // draw.
    connect(data_, &VisualizationData::visualizationDataChanged, this, &VisualizationDockBase::draw);
}

// Defined here because unique_ptr needs the complete form class to delete it, and only the
// generated header provides that.
VisualizationDockBase::~VisualizationDockBase() = default;

VisualizationView* VisualizationDockBase::view() const
{
    return ui_->graphicsView;
}

void VisualizationDockBase::setCamera(liblumeyard::CameraProxy* camera)
{
    connect(camera, &liblumeyard::CameraProxy::cameraChanged, this, &VisualizationDockBase::onCameraChanged);
}

void VisualizationDockBase::onCameraChanged(liblumeyard::CameraInterface*)
{
    view()->clear();
    // Sent for a hidden dock as well: the newly selected camera may still be collecting from an
    // earlier selection.
    request(isVisible());
}

void VisualizationDockBase::showEvent(QShowEvent* event)
{
    request(true);
    QDockWidget::showEvent(event);
}

void VisualizationDockBase::hideEvent(QHideEvent* event)
{
    request(false);
    QDockWidget::hideEvent(event);
}

HistogramDockWidget::HistogramDockWidget(VisualizationData* data, QWidget* parent)
    : VisualizationDockBase(QStringLiteral("HistogramDockWidget"), tr("Histogram"), data, parent)
{
}

void HistogramDockWidget::request(bool on)
{
    data()->requestHistogram(on);
}

void HistogramDockWidget::draw(const VisualizationData::VisualizationItems& items)
{
    // The message may carry only other data; returning keeps the last histogram on screen.
    if (items.histogram.isEmpty()) {
        return;
    }
    view()->setItems(items.histogram);
    fitHistogram();
}

// A stopped camera sends no frame that would fit the histogram to the new size.
void HistogramDockWidget::resizeEvent(QResizeEvent* event)
{
    VisualizationDockBase::resizeEvent(event);
    fitHistogram();
}

// Fits what is drawn, scaling x and y independently, so the outline fills the view whatever its
// number of bins.
void HistogramDockWidget::fitHistogram()
{
    view()->fitInView(view()->scene()->itemsBoundingRect(), Qt::IgnoreAspectRatio);
}

LineViewDockWidget::LineViewDockWidget(const QString& title, VisualizationData* data, bool horizontal, QWidget* parent)
    : VisualizationDockBase(QStringLiteral("LineViewDockWidget"), title, data, parent), horizontal_(horizontal)
{
}

void LineViewDockWidget::request(bool on)
{
    data()->requestLineProfile(on, horizontal_);
}

void LineViewDockWidget::draw(const VisualizationData::VisualizationItems& items)
{
    const VisualizationData::LineProfile& profile = horizontal_ ? items.horizontal : items.vertical;
    if (profile.items.isEmpty()) {
        return;
    }
    view()->setItems(profile.items);
    valueCount_ = profile.valueCount;
    // The height is fixed rather than taken from the drawing, so a profile at half the maximum
    // stays at about half height.
    view()->scene()->setSceneRect(0, -kProfileHeight, valueCount_, kProfileHeight);
    fitProfile();
}

void LineViewDockWidget::resizeEvent(QResizeEvent* event)
{
    VisualizationDockBase::resizeEvent(event);
    fitProfile();
}

// The scene rectangle exactly, without the margin that fitInView leaves.
void LineViewDockWidget::fitProfile()
{
    const QSize viewport = view()->viewport()->size();
    // The count is 0 until the first profile arrives, and an empty viewport would give a scale of
    // 0.
    if (valueCount_ <= 0 || viewport.isEmpty()) {
        return;
    }
    // scale() multiplies onto the current transform, so repeated fits would pile up without the
    // reset. A viewport 384 pixels wide shows 1920 values at an x scale of 0.2.
    view()->resetTransform();
    view()->scale(viewport.width() / double(valueCount_), viewport.height() / kProfileHeight);
    view()->centerOn(view()->sceneRect().center());
}
