/*
 * Shows a camera's frame counts, rates, image size and pixel format in a row of boxes that adapts
 * to the bar's width. Controller messages arrive in onStatisticsChanged, which hands their values
 * to the show methods; each of these sets its texts and then calls fitBoxes, because a longer text
 * may push a box out. Clearing works from both ends: the controller is asked to reset, and an
 * offset hides the underruns counted so far in case its count runs on.
 */
#include "windows/CameraSubWindowStatusBar.h"

#include <QKeySequence>
#include <QLabel>
#include <QResizeEvent>
#include <QShortcut>

#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

namespace {

std::uint64_t count(const QJsonObject& object, const char* key)
{
    // Going through QVariant keeps counts beyond the range of int, for which QJsonValue::toInt
    // would give its default. A missing key gives 0.
    return object.value(key).toVariant().toULongLong();
}

QLabel* boxedLabel(QStatusBar* bar)
{
    auto* label = new QLabel(bar);
    // The pixel format's name is the camera's.
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Box);
    bar->addWidget(label, 0);
    return label;
}

}  // namespace

CameraSubWindowStatusBar::CameraSubWindowStatusBar(QWidget* parent) : QStatusBar(parent), stateLabel_(new QLabel(this))
{
    // The key goes through tr(), so a translation can choose another letter.
    auto* shortcut =
        new QShortcut(QKeySequence(tr("c", "Clear statistics")), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &CameraSubWindowStatusBar::clearStatistics);
    frames_ = boxedLabel(this);
    underrun_ = boxedLabel(this);
    incomplete_ = boxedLabel(this);
    fps_ = boxedLabel(this);
    width_ = boxedLabel(this);
    height_ = boxedLabel(this);
    pixelFormat_ = boxedLabel(this);
    // The order is that of the row and also the priority: when room runs out, the last boxes go
    // first. The list has to be filled before the show methods below run, since they end in
    // fitBoxes, which walks through it.
    boxes_ = {frames_, underrun_, incomplete_, fps_, width_, height_, pixelFormat_};
    // A narrow sub-window, as in a tiled area, leaves boxes out instead of growing past the area.
    setMinimumWidth(1);
    showCounts(0, 0, 0);
    showRates(0, 0);
    showSize(0, 0);
    showPixelFormat(QString());
    addPermanentWidget(stateLabel_);
    addPermanentWidget(new QLabel(" ", this));
}

void CameraSubWindowStatusBar::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    if (camera_ == nullptr) {
        return;
    }
    connect(camera_, &liblumeyard::CameraInterface::dataChanged, this, &CameraSubWindowStatusBar::onDataChanged);
    // Without a controller the bar still shows the size, but gets no statistics, and a request to
    // clear them reaches nobody.
    liblumeyard::AcquisitionController* controller = camera_->acquisitionController();
    if (controller != nullptr) {
        connect(controller, &liblumeyard::AcquisitionController::dataChanged, this,
                &CameraSubWindowStatusBar::onStatisticsChanged);
        connect(this, &CameraSubWindowStatusBar::dataChanged, controller,
                &liblumeyard::AcquisitionController::onDataChanged);
    }
    // The first values are read directly, so that size and format are right before any message has
    // come.
    const int value = liblumeyard::toInt(liblumeyard::FeatureRole::ValueRole);
    showSize(camera_->data("Width", value).toULongLong(), camera_->data("Height", value).toULongLong());
    showPixelFormat(controller != nullptr ? controller->displayPixelFormat() : QString());
}

void CameraSubWindowStatusBar::showCounts(std::uint64_t frames, std::uint64_t underrunFrames, std::uint64_t incomplete)
{
    // The raw count is remembered, not the one shown, because clearStatistics takes it as the next
    // offset.
    lastUnderrunFrames_ = underrunFrames;
    // A stream whose count started again from zero counts from there.
    if (underrunFrames < underrunOffset_) {
        underrunOffset_ = 0;
    }
    frames_->setText(tr("Frames: %1").arg(frames));
    // After a clear at 12 underruns a count of 15 shows 3. If the stream restarts and reports 4,
    // the check above has set the offset to 0, and 4 is shown. Without that check the unsigned
    // subtraction would wrap to a huge number.
    underrun_->setText(tr("Underrun: %1").arg(underrunFrames - underrunOffset_));
    incomplete_->setText(tr("Incomplete: %1").arg(incomplete));
    fitBoxes();
}

void CameraSubWindowStatusBar::showRates(double acquired, double delivered)
{
    fps_->setText(tr("FPS: %1 acquired / %2 displayed").arg(acquired, 0, 'f', 2).arg(delivered, 0, 'f', 2));
    fitBoxes();
}

void CameraSubWindowStatusBar::showSize(std::uint64_t width, std::uint64_t height)
{
    width_->setText(tr("Width: %1").arg(width));
    height_->setText(tr("Height: %1").arg(height));
    fitBoxes();
}

void CameraSubWindowStatusBar::showPixelFormat(const QString& name)
{
    pixelFormat_->setText(tr("PixelFormat: %1").arg(name));
    fitBoxes();
}

void CameraSubWindowStatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    fitBoxes();
}

// The boxes from the left that fit whole are shown and the rest left out: a row of texts each
// cut short says nothing. The first box stays, cut if it must be.
void CameraSubWindowStatusBar::fitBoxes()
{
    constexpr int kSpacing = 8;
    // With a width of 400 and a state label of 60, 316 pixels are left. Boxes of 100 bring that to
    // 208, then 100, then -8, so two are shown and the third is hidden.
    int room = width() - stateLabel_->sizeHint().width() - 3 * kSpacing;
    bool fits = true;
    for (QLabel* box : boxes_) {
        room -= box->sizeHint().width() + kSpacing;
        // Once false, it stays false for the rest of the row, so a short box never appears to the
        // right of a hidden one.
        fits = fits && (room >= 0 || box == boxes_.first());
        // isVisibleTo ignores whether the bar itself is on screen yet, so the comparison also
        // holds before the window is first shown.
        if (box->isVisibleTo(this) != fits) {
            box->setVisible(fits);
        }
    }
}

void CameraSubWindowStatusBar::onStatisticsChanged(QJsonObject json)
{
    // A message may carry either part alone. A missing one reads as an empty object, and its boxes
    // then keep their last texts.
    const QJsonObject statistics = json.value("statistics").toObject();
    if (!statistics.isEmpty()) {
        showCounts(count(statistics, "acquiredFrames"), count(statistics, "underrunFrames"),
                   count(statistics, "incompleteFrames"));
        showRates(statistics.value("acquiredFps").toDouble(), statistics.value("deliveredFps").toDouble());
    }
    const QJsonObject info = json.value("imageInfo").toObject();
    if (!info.isEmpty()) {
        showSize(count(info, "width"), count(info, "height"));
        showPixelFormat(info.value("pixelFormat").toString());
    }
}

void CameraSubWindowStatusBar::onDataChanged(QString, QVector<int>) {}

void CameraSubWindowStatusBar::clearStatistics()
{
    underrunOffset_ = lastUnderrunFrames_;
    emit dataChanged(QJsonObject{{"clearStatistics", ""}});
    // Read again after the signal, because a controller that answers at once with a count of 0 has
    // already set the offset back to 0 through showCounts. If no answer came, the offset equals
    // the last count, and the difference shown is 0 either way.
    const std::uint64_t offset = underrunOffset_;
    showCounts(0, offset, 0);
    lastUnderrunFrames_ = offset;
    showRates(0, 0);
}

QString CameraSubWindowStatusBar::framesText() const
{
    return frames_->text();
}
QString CameraSubWindowStatusBar::underrunText() const
{
    return underrun_->text();
}
QString CameraSubWindowStatusBar::incompleteText() const
{
    return incomplete_->text();
}
QString CameraSubWindowStatusBar::fpsText() const
{
    return fps_->text();
}
QString CameraSubWindowStatusBar::widthText() const
{
    return width_->text();
}
QString CameraSubWindowStatusBar::heightText() const
{
    return height_->text();
}
QString CameraSubWindowStatusBar::pixelFormatText() const
{
    return pixelFormat_->text();
}
