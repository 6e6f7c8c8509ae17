/*
 * Judges the text of a numeric box and returns either the number or a translated reason for
 * refusing it. Both judges strip the prefix, suffix and shown group separators, convert by the
 * locale, and then test the limits; the integer judge also tests the increment and can read base
 * 16. A refusal can be shown as a tool tip at the box.
 */
#include "liblumeyard/TypedNumber.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QToolTip>
#include <cmath>

namespace liblumeyard::typednumber {
namespace {

// An affix is removed only where it matches exactly: with the suffix " ms", "20 ms" gives "20",
// while "20ms" stays whole and is later refused as no number.
QString numberPart(const QString& input, const Affixes& affixes)
{
    QString text = input;
    if (!affixes.prefix.isEmpty() && text.startsWith(affixes.prefix)) {
        text.remove(0, affixes.prefix.size());
    }
    if (!affixes.suffix.isEmpty() && text.endsWith(affixes.suffix)) {
        text.chop(affixes.suffix.size());
    }
    return text.trimmed();
}

std::optional<double> readIn(const QLocale& locale, const QString& text)
{
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // An infinite or NaN result counts as no number, even if the locale accepted the text.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

void showRefusalText(QAbstractSpinBox* box, const QString& refusal)
{
    // showText() expects global coordinates; the point is the box's lower left corner.
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), refusal, box);
}

namespace {

QString notANumber(const QString& typed)
{
    return QCoreApplication::translate("TypedNumber", "\"%1\" is not a number; the value was not changed.").arg(typed);
}

QString outside(const QString& typed, const QString& minimum, const QString& maximum)
{
    // The arg() call with several strings fills the places in one pass, so a "%2" typed by the
    // user is quoted and not replaced.
    return QCoreApplication::translate("TypedNumber",
                                       "\"%1\" lies outside the limits %2 to %3; the value was not changed.")
        .arg(typed, minimum, maximum);
}

// Digits only: the locale's own signs and separators in base 10, hexadecimal digits after an
// optional sign in base 16. QString's own reading would also take blanks and a "0x" of its own.
std::optional<qint64> integerIn(const QString& text, const QLocale& locale, int base)
{
    bool ok = false;
    qint64 value = 0;
    // ASCII blanks only: a locale's group separator may be a Unicode space.
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (base == 16) {
        static const QRegularExpression hexDigits(QStringLiteral("^[+-]?[0-9A-Fa-f]+$"));
        if (hexDigits.match(text).hasMatch()) {
            // A number too large for 64 signed bits, such as 8000000000000000 in base 16, clears
            // ok and is refused too.
            value = text.toLongLong(&ok, 16);
        }
    } else if (!text.contains(blank)) {
        value = locale.toLongLong(text, &ok);
    }
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString integerText(qint64 value, const QLocale& locale, int base)
{
    if (base != 16) {
        return locale.toString(value);
    }
    // Negated as unsigned, because the smallest qint64 has no positive counterpart. -26 gives the
    // digits 1a and the text "-0x1A"; only the digits are put in upper case.
    const QString digits = QString::number(value < 0 ? -static_cast<quint64>(value) : static_cast<quint64>(value), 16);
    return (value < 0 ? QStringLiteral("-0x") : QStringLiteral("0x")) + digits.toUpper();
}

}  // namespace

// The tests run in the order number, limits, increment, and the first that fails gives the
// refusal. An accepted number comes with a null refusal text.
Judged<qint64> judgeInteger(const QString& input, const QLocale& locale, const Affixes& affixes,
                            const IntegerLimits& limits, int base)
{
    // The refusal quotes the text as the user typed it, a prefix included.
    const QString typed = input.trimmed();
    QString text = numberPart(input, affixes);
    // Separators go wherever they stand: with a comma as separator, "1,234" and "12,34" both read
    // as 1234.
    if (affixes.groupsShown && base != 16) {
        text.remove(locale.groupSeparator());
    }
    const std::optional<qint64> value = text.isEmpty() ? std::nullopt : integerIn(text, locale, base);
    if (!value) {
        return {std::nullopt, notANumber(typed)};
    }
    if (*value < limits.minimum || *value > limits.maximum) {
        return {std::nullopt,
                outside(typed, integerText(limits.minimum, locale, base), integerText(limits.maximum, locale, base))};
    }
    // In unsigned arithmetic: the distance between two 64-bit values does not fit a signed one.
    const quint64 distance = static_cast<quint64>(*value) - static_cast<quint64>(limits.minimum);
    // An increment of 1 or less skips the test, which also keeps zero out of the division. With
    // minimum 8 and increment 8, 20 lies 12 above the minimum, leaves 4 and is refused.
    if (limits.increment > 1 && distance % static_cast<quint64>(limits.increment) != 0) {
        return {std::nullopt, QCoreApplication::translate(
                                  "TypedNumber", "\"%1\" is not %2 plus a multiple of %3; the value was not changed.")
                                  .arg(typed, integerText(limits.minimum, locale, base),
                                       integerText(limits.increment, locale, base))};
    }
    return {value, QString()};
}

Judged<double> judgeFloat(const QString& input, const QLocale& locale, const Affixes& affixes, double minimum,
                          double maximum)
{
    const QString typed = input.trimmed();
    QString text = numberPart(input, affixes);
    if (affixes.groupsShown) {
        text.remove(locale.groupSeparator());
    }
    const std::optional<double> value = text.isEmpty() ? std::nullopt : readIn(locale, text);
    if (!value) {
        return {std::nullopt, notANumber(typed)};
    }
    // Written as a negation so that a NaN limit, for which both comparisons are false, refuses the
    // number.
    if (!(*value >= minimum && *value <= maximum)) {
        return {std::nullopt, outside(typed, locale.toString(minimum), locale.toString(maximum))};
    }
    return {value, QString()};
}

}  // namespace liblumeyard::typednumber
