/*
 * Holds the drawing tool, the drawing switch and the annotation preferences that the overlays
 * share. The preferences are loaded when instance() is first called and written back when the
 * object is destroyed; the setters in between change memory only. Nearly all setters emit a
 * signal, even if the value is the same as before. Tool, drawing switch and the state of the
 * current camera are not stored.
 */
#include "windows/AnnotationOverlayController.h"

#include <QDataStream>

#include "framework/Settings.h"
#include "framework/StoredGroup.h"

namespace {

const QString kGroup = QStringLiteral("AnnotationController");
// The range the conversion factor dialog offers.
constexpr double kMaxConversionFactor = 2147483647.0;

// A stored colour whose colour-model field lies outside the enumeration still passes isValid(), and
// merely copying it loads that field. Its bytes are examined through the toolkit's own writer
// instead, which does not look at the field, and only a plain RGB colour is read back.
bool isRgbColor(const QVariant& value, QColor* color)
{
    // Asked before anything else, as the bytes read below have this layout for a colour only.
    if (value.userType() != QMetaType::QColor) {
        return false;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << value;
    }
    QDataStream in(bytes);
    // The variant's type and null flag come first, then the colour: its model and four 16-bit
    // channels, alpha ahead of red.
    quint32 type = 0;
    qint8 isNull = 0;
    qint8 model = 0;
    quint16 alpha = 0, red = 0, green = 0, blue = 0;
    in >> type >> isNull >> model >> alpha >> red >> green >> blue;
    // Colours of another model, invalid ones included, are refused, and *color keeps the caller's
    // value.
    if (in.status() != QDataStream::Ok || model != QColor::Rgb) {
        return false;
    }
    *color = QColor::fromRgba64(red, green, blue, alpha);
    return true;
}

}  // namespace

AnnotationOverlayController& AnnotationOverlayController::instance()
{
    // Built at the first call and destroyed at the end of the program, which is when the
    // destructor saves.
    static AnnotationOverlayController controller;
    return controller;
}

AnnotationOverlayController::AnnotationOverlayController()
{
    // Registered by name so that the types can also travel through queued connections.
    qRegisterMetaType<AnnotationType>("AnnotationType");
    qRegisterMetaType<AnnotationLineWidth>("AnnotationLineWidth");
    qRegisterMetaType<TimestampPosition>("TimestampPosition");
    loadSettings();
}

AnnotationOverlayController::~AnnotationOverlayController()
{
    saveSettings();
}

void AnnotationOverlayController::loadSettings()
{
    const StoredGroup stored(kGroup);
    // Widths outside the three of the tool button are still widths.
    lineWidth_ = static_cast<AnnotationLineWidth>(stored.integer("lineWidth", 1, 5, 3));
    // Red stays when nothing is stored or the stored value is refused, since isRgbColor() writes
    // only on success.
    color_ = QColor(Qt::red);
    if (stored.contains("color") && !isRgbColor(stored.raw("color"), &color_)) {
        stored.refuse("color");
    }
    font_ = QFont();
    if (stored.contains("font")) {
        const QVariant font = stored.raw("font");
        // The type must match exactly, because value() would also convert a string to a font.
        if (font.userType() == QMetaType::QFont) {
            font_ = font.value<QFont>();
        } else {
            stored.refuse("font");
        }
    }
    // 0 is a factor the dialog offers.
    conversionFactor_ = stored.real("conversionFactor", -kMaxConversionFactor, kMaxConversionFactor, 1.0);
    timestampPosition_ = static_cast<TimestampPosition>(stored.integer("timestampPosition", 0, 3, 0));
    crosshairActive_ = stored.boolean("crosshairActive", false);
    timestampActive_ = stored.boolean("timestampActive", false);
}

// Keys and value types have to match what loadSettings() reads; the enumerations are stored as
// integers.
void AnnotationOverlayController::saveSettings() const
{
    QMap<QString, QVariant> values;
    values.insert("lineWidth", static_cast<int>(lineWidth_));
    values.insert("color", color_);
    values.insert("font", font_);
    values.insert("conversionFactor", conversionFactor_);
    values.insert("timestampPosition", static_cast<int>(timestampPosition_));
    values.insert("crosshairActive", crosshairActive_);
    values.insert("timestampActive", timestampActive_);
    Settings::instance().setValues(kGroup, values);
}

void AnnotationOverlayController::setAnnotationType(AnnotationType type)
{
    // Stored before the signal, here and in the other setters, so that a slot asking the
    // controller gets the new value.
    annotationType_ = type;
    emit annotationTypeChanged(type);
}

void AnnotationOverlayController::setColor(const QColor& color)
{
    color_ = color;
    emit colorChanged(color);
}

void AnnotationOverlayController::setFont(const QFont& font)
{
    font_ = font;
    emit fontChanged(font);
}

void AnnotationOverlayController::setLineWidth(AnnotationLineWidth width)
{
    lineWidth_ = width;
    emit lineWidthChanged(width);
}

// Emits nothing: a measurement takes the factor when it is created and keeps it.
void AnnotationOverlayController::setConversionFactor(double factor)
{
    conversionFactor_ = factor;
}

void AnnotationOverlayController::setTimestampPosition(TimestampPosition position)
{
    timestampPosition_ = position;
    emit timestampPositionChanged(position);
}

void AnnotationOverlayController::setCrosshairActive(bool active)
{
    crosshairActive_ = active;
    emit crosshairToggled(active);
}

void AnnotationOverlayController::setTimestampActive(bool active)
{
    timestampActive_ = active;
    emit timestampToggled(active);
}

void AnnotationOverlayController::setCurrentCameraAnnotationsEnabled(bool enabled)
{
    currentCameraAnnotationsEnabled_ = enabled;
    emit currentCameraAnnotationsEnabled(enabled);
}

void AnnotationOverlayController::setDrawingEnabled(bool enabled)
{
    drawingEnabled_ = enabled;
    emit drawingEnabled(enabled);
}

void AnnotationOverlayController::deleteAnnotations()
{
    // Drawing goes off before the deletion is announced, so a drag still under way no longer
    // changes any item. The last signal reaches every overlay, not just that of the current
    // camera.
    drawingEnabled_ = false;
    emit drawingEnabled(false);
    emit deleteAnnotationsTriggered();
}
