// The annotation tools, pen widths and timestamp corners, stored as plain numbers.
#pragma once

#include <QMetaType>

enum class AnnotationType : int {
    None = 0,
    FreeHandLine = 1,
    Line = 2,
    Rectangle = 3,
    Circle = 4,
    Measurement = 5,
    Text = 6
};

enum class AnnotationLineWidth : int { Thin = 1, Normal = 3, Bold = 5 };

enum class TimestampPosition : int { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };

Q_DECLARE_METATYPE(AnnotationType)
Q_DECLARE_METATYPE(AnnotationLineWidth)
Q_DECLARE_METATYPE(TimestampPosition)
