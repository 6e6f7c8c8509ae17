/*
 * Draws two overlays on the image scene: a crosshair through the middle of the image and a box
 * with the time in one of its corners. Both take the image rectangle from the scene at each paint,
 * so they follow a new image size without being told. Their setters store the value and repaint
 * the whole scene; an item in no scene just keeps the value for later.
 */
#include "windows/CrosshairTimestamp.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>

#include "windows/ImageScene.h"

Crosshair::~Crosshair() = default;

void Crosshair::setActive(bool active)
{
    active_ = active;
    if (scene() != nullptr) {
        scene()->update();
    }
}

QRectF Crosshair::boundingRect() const
{
    return ImageScene::imageRectOf(scene());
}

void Crosshair::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!active_ || scene() == nullptr) {
        return;
    }
    const QRectF rect = ImageScene::imageRectOf(scene());
    const int w = static_cast<int>(rect.width());
    const int h = static_cast<int>(rect.height());
    // Inverting the pixels keeps the lines visible over any image.
    // Inverting twice where antialiased edges overlap would blur the line: one pixel, exact.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // XOR with white flips every colour bit, so a grey of 40 becomes 215.
    painter->setPen(QPen(Qt::white, 1));
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // The last pixel is at size - 1, so the middle is half of that, rounded down: an image of 640
    // x 480 gives x = 319 and y = 239.
    const int y = static_cast<int>((rect.height() - 1) / 2);
    const int x = static_cast<int>((rect.width() - 1) / 2);
    painter->drawLine(0, y, w - 1, y);
    painter->drawLine(x, 0, x, h - 1);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->restore();
}

Timestamp::~Timestamp() = default;

void Timestamp::setActive(bool active)
{
    active_ = active;
    if (scene() != nullptr) {
        scene()->update();
    }
}

void Timestamp::setPosition(TimestampPosition position)
{
    position_ = position;
    if (scene() != nullptr) {
        scene()->update();
    }
}

void Timestamp::updateText()
{
    // Only stores the text. It asks for no repaint, so the new time appears with the next one.
    text_ = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
}

QFont Timestamp::fontForWidth(qreal sceneWidth)
{
    QFont font;
    // One percent of the image width: 1920 gives 19 pixels. Below a width of 100 the result is 0,
    // which setPixelSize does not accept, so the default size stays.
    const int pixels = static_cast<int>(sceneWidth * 0.01);
    if (pixels > 0) {
        font.setPixelSize(pixels);
    }
    return font;
}

QRectF Timestamp::boxFor(const QRectF& r, const QSize& size, TimestampPosition position, const QRectF& previous)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // In an image of 1920 x 1080 at the origin, a box of 200 x 20 starts at (1720, 0) for
    // UpperRight and at (1720, 1060) for LowerRight.
    switch (position) {
        case TimestampPosition::UpperLeft:
            return {r.left(), r.top(), w, h};
        case TimestampPosition::UpperRight:
            return {r.right() - w, r.top(), w, h};
        case TimestampPosition::LowerLeft:
            return {r.left(), r.bottom() - h, w, h};
        case TimestampPosition::LowerRight:
            return {r.right() - w, r.bottom() - h, w, h};
    }
    // Reached only with a value outside the enumeration; the box then stays where it was.
    return previous;
}

QRectF Timestamp::boundingRect() const
{
    // The box moves with every text, corner and image size; the whole image is the bound
    // so that no old box stays on screen.
    return scene() != nullptr ? ImageScene::imageRectOf(scene()) : box_;
}

void Timestamp::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const qreal width = ImageScene::imageRectOf(scene()).width();
    painter->setFont(fontForWidth(width));
    if (!active_ || scene() == nullptr) {
        return;
    }
    // Measured with the font just set on the painter, since the size of the box depends on the
    // image width through it.
    const QSize size = QFontMetrics(painter->font()).size(Qt::TextSingleLine, text_);
    box_ = boxFor(ImageScene::imageRectOf(scene()), size, position_, box_);
    painter->fillRect(box_, Qt::white);
    painter->setPen(Qt::black);
    painter->drawText(box_, Qt::AlignCenter, text_);
}
