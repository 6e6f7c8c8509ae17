#include "windows/AnnotationOverlayController.h"

#include "framework/Settings.h"

namespace {

const QString kGroup = QStringLiteral("AnnotationController");

// A stored value that does not convert keeps the key's default rather than a width of 0,
// an invalid colour or a factor of 0.
int intOr(const QVariant& value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

bool validWidth(int width)
{
    return width > 0;
}

}  // namespace

AnnotationOverlayController& AnnotationOverlayController::instance()
{
    static AnnotationOverlayController controller;
    return controller;
}

AnnotationOverlayController::AnnotationOverlayController()
{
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
    const QMap<QString, QVariant> values = Settings::instance().getValues(kGroup);
    const int width = intOr(values.value("lineWidth", 3), 3);
    lineWidth_ = static_cast<AnnotationLineWidth>(validWidth(width) ? width : 3);
    const QVariant color = values.value("color", QColor(Qt::red));
    color_ = color.canConvert<QColor>() && color.value<QColor>().isValid() ? color.value<QColor>() : QColor(Qt::red);
    const QVariant font = values.value("font", QFont());
    font_ = font.canConvert<QFont>() ? font.value<QFont>() : QFont();
    bool ok = false;
    const double factor = values.value("conversionFactor", 1.0).toDouble(&ok);
    conversionFactor_ = ok && factor != 0.0 ? factor : 1.0;
    const int position = intOr(values.value("timestampPosition", 0), 0);
    timestampPosition_ = static_cast<TimestampPosition>(position >= 0 && position <= 3 ? position : 0);
    crosshairActive_ = values.value("crosshairActive", false).toBool();
    timestampActive_ = values.value("timestampActive", false).toBool();
}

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
    drawingEnabled_ = false;
    emit drawingEnabled(false);
    emit deleteAnnotationsTriggered();
}
