// What the user types into a numeric box, judged whole when the edit ends. The toolkit's own
// validator drops every keystroke that would leave the box's range, so 30 typed into a box of 0
// to 24 arrives as 3 and 12345.678 into an integer box as 1234567. These helpers hold any text
// while it is typed; the box then takes a number as it stands, or refuses the text where the
// user typed it, with the reason, and never takes it for another number.
#pragma once

#include <QString>
#include <QtGlobal>
#include <QValidator>
#include <optional>

class QAbstractSpinBox;
class QLocale;

namespace liblumeyard::typednumber {

struct Affixes {
    QString prefix;
    QString suffix;
    // The box writes group separators itself, so a text edited in place may carry them in any
    // place; elsewhere a separator out of place makes the number ambiguous ("1,5").
    bool groupsShown = false;
};

// What a typed text gives a box as it stands: the number, or why it gives none. Nothing is
// clamped, rounded or moved onto a step: a text the box cannot take is refused with its reason.
template <typename T>
struct Judged {
    std::optional<T> value;
    QString refusal;
};

struct IntegerLimits {
    qint64 minimum = 0;
    qint64 maximum = 0;
    // Valid values are minimum + k * increment; 1 or less: every integer.
    qint64 increment = 1;
};

// Read in the box's locale (base 10) or as hexadecimal digits (base 16), through 64-bit
// integers only, so that no value above 2^53 changes on its way.
Judged<qint64> judgeInteger(const QString& input, const QLocale& locale, const Affixes& affixes,
                            const IntegerLimits& limits, int base = 10);
Judged<double> judgeFloat(const QString& input, const QLocale& locale, const Affixes& affixes, double minimum,
                          double maximum);
// Acceptable for a text the box takes as it stands, Intermediate for any other: every
// keystroke stays where the user typed it, and the end of the edit says why a text is refused.
template <typename T>
QValidator::State stateOf(const Judged<T>& judged)
{
    return judged.value ? QValidator::Acceptable : QValidator::Intermediate;
}

// Shows the reason for a refusal at the box.
void showRefusalText(QAbstractSpinBox* box, const QString& refusal);

}  // namespace liblumeyard::typednumber
