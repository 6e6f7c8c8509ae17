// The annotation tool state that every camera window shares, kept in the settings group
// "AnnotationController".
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

#include "windows/AnnotationTypes.h"
#include "windows/WindowsExport.h"

// Holds one set of annotation settings for the whole program and announces changes through
// signals, so tool buttons and overlays need not know each other. Callers reach it through
// instance(), change it through the setters and read it through the inline getters. It keeps no
// list of overlays, so a request such as deleting annotations reaches them only through a
// connected signal.
class LUMEYARD_WINDOWS_EXPORT AnnotationOverlayController : public QObject {
    Q_OBJECT
public:
    // The constructor is private, so outside code can get the controller only from here, as a
    // reference it does not own.
    static AnnotationOverlayController& instance();
    ~AnnotationOverlayController() override;

    AnnotationType annotationType() const { return annotationType_; }
    QColor color() const { return color_; }
    QFont font() const { return font_; }
    AnnotationLineWidth lineWidth() const { return lineWidth_; }
    double conversionFactor() const { return conversionFactor_; }
    TimestampPosition timestampPosition() const { return timestampPosition_; }
    bool isCrosshairActive() const { return crosshairActive_; }
    bool isTimestampActive() const { return timestampActive_; }
    bool isCurrentCameraAnnotationsEnabled() const { return currentCameraAnnotationsEnabled_; }
    bool isDrawingEnabled() const { return drawingEnabled_; }

    void setAnnotationType(AnnotationType type);
    void setColor(const QColor& color);
    void setFont(const QFont& font);
    void setLineWidth(AnnotationLineWidth width);
    // No signal goes with this value, so code that needs the factor has to read conversionFactor()
    // at the time of use.
    void setConversionFactor(double factor);
    void setTimestampPosition(TimestampPosition position);
    void setCrosshairActive(bool active);
    void setTimestampActive(bool active);
    void setCurrentCameraAnnotationsEnabled(bool enabled);
    void setDrawingEnabled(bool enabled);
    // Has no stored state behind it: the request is passed on by deleteAnnotationsTriggered, and
    // an overlay not connected at that moment will not learn of it later.
    void deleteAnnotations();

    // Reads and writes the settings group; the constructor and destructor call them.
    void loadSettings();
    // Const, so writing the settings cannot alter the tool state and may be done at any time, not
    // just at the end.
    void saveSettings() const;

signals:
    void colorChanged(QColor color);
    void fontChanged(QFont font);
    void lineWidthChanged(AnnotationLineWidth linewidth);
    void timestampPositionChanged(TimestampPosition timestampPosition);
    void annotationTypeChanged(AnnotationType annotationType);
    void timestampToggled(bool enabled);
    void crosshairToggled(bool enabled);
    void currentCameraAnnotationsEnabled(bool enabled);
    void drawingEnabled(bool enabled);
    void deleteAnnotationsTriggered();

private:
    AnnotationOverlayController();

    // None means no tool is chosen, so a controller without a loaded value starts with nothing to
    // draw.
    AnnotationType annotationType_ = AnnotationType::None;
    AnnotationLineWidth lineWidth_ = AnnotationLineWidth::Normal;
    QColor color_ = Qt::red;
    QFont font_;
    // The neutral factor: multiplying by 1.0 leaves a length in image pixels unchanged.
    double conversionFactor_ = 1.0;
    TimestampPosition timestampPosition_ = TimestampPosition::UpperLeft;
    bool crosshairActive_ = false;
    bool timestampActive_ = false;
    bool currentCameraAnnotationsEnabled_ = false;
    bool drawingEnabled_ = false;
};
