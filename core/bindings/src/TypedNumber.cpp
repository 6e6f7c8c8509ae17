#include "liblumeyard/TypedNumber.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QLocale>
#include <QToolTip>
#include <cmath>

namespace liblumeyard::typednumber {
namespace {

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
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The characters a number can be made of on its way, in either reading.
bool mayBecomeNumber(const QString& text, const QLocale& locale)
{
    for (const QChar c : text) {
        const bool part = c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                          c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E') ||
                          c == locale.decimalPoint() || c == locale.groupSeparator() || c == locale.negativeSign() ||
                          c == locale.positiveSign();
        if (!part) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<double> read(const QString& input, const QLocale& locale, const Affixes& affixes)
{
    QString text = numberPart(input, affixes);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (affixes.groupsShown) {
        text.remove(locale.groupSeparator());
    }
    if (auto value = readIn(locale, text)) {
        return value;
    }
    return readIn(QLocale::c(), text);
}

QValidator::State state(const QString& input, const QLocale& locale, const Affixes& affixes)
{
    if (read(input, locale, affixes)) {
        return QValidator::Acceptable;
    }
    return mayBecomeNumber(numberPart(input, affixes), locale) ? QValidator::Intermediate : QValidator::Invalid;
}

void showRefusal(QAbstractSpinBox* box, const QString& typed)
{
    const QString text =
        QCoreApplication::translate("TypedNumber", "\"%1\" is not a number; the value was not changed.").arg(typed);
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), text, box);
}

}  // namespace liblumeyard::typednumber
