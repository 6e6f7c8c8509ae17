/*
 * Conversions with a fixed result for input that does not fit, so that callers need no checks of
 * their own.
 */
#include "FeatureValues.h"

#include <cmath>
#include <limits>

namespace liblumeyard {

bool always()
{
    return true;
}

int intOf(const QVariant& value)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : 0;
}

int clampedToInt(double value)
{
    // NaN compares false with both limits and would otherwise reach the rounding.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest) {
        return std::numeric_limits<int>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<int>::max();
    }
    // In range by now, so the cast loses nothing. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    return static_cast<int>(std::lround(value));
}

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

}  // namespace liblumeyard
