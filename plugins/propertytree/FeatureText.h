// The texts the property tree shows for feature values.
#pragma once

#include <QString>
#include <QVariant>

namespace featuretext {

// Integer value by representation: 4 hexadecimal, 5 IPv4, 6 MAC, anything else decimal.
QString integerText(qint64 value, int representation);
// Dotted decimal quad of a 32-bit address, first octet in the highest byte.
QString ipv4Text(quint32 address);
// Dotted decimal text to an address; false for anything but four parts of 0 to 255.
bool ipv4FromText(const QString& text, quint32* address);
// What an address editor accepts: a readable, non-zero address outside 0.x and 127.x.
bool isUsableIPv4Text(const QString& text);
// Every byte as two lower-case hex digits and one blank.
QString registerText(const QByteArray& bytes);
// 'e' for scientific notation (2), 'f' otherwise.
char floatFormat(int notation);
// With the system locale's decimal point and group separators.
QString floatDisplayText(double value, int notation, int precision, const QLocale& locale);
// What an editor starts from: no locale, no group separators.
QString floatEditText(double value, int notation, int precision);

}  // namespace featuretext
