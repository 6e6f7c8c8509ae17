// What the user types into a numeric box, read whole when the edit ends. The toolkit's own
// validator drops every keystroke that would leave the box's range, so 30 typed into a box of 0
// to 24 arrives as 3 and 12345.678 into an integer box as 1234567. These helpers hold any
// number while it is typed; the box then clamps and rounds it once, and a text that is no
// number is refused where the user typed it, never taken for another number.
#pragma once

#include <QString>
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

// Acceptable for a whole number in the box's locale or the C locale, whatever its size;
// Intermediate for a text on its way to one; Invalid for anything else.
QValidator::State state(const QString& input, const QLocale& locale, const Affixes& affixes);

// The number the input holds, or nothing when it holds none.
std::optional<double> read(const QString& input, const QLocale& locale, const Affixes& affixes);

// Tells the user, at the box, that what they typed was not taken.
void showRefusal(QAbstractSpinBox* box, const QString& typed);

}  // namespace liblumeyard::typednumber
