// Conversions of role values shared by the use cases and widgets.
#pragma once

#include <QString>
#include <QVariant>

namespace liblumeyard {

// The condition of a binding that is not gated.
bool always();

// A role value as int, 0 when it does not convert. Node types and access statuses arrive as
// the node enumerations and convert like plain numbers.
int intOf(const QVariant& value);

// The nearest int, clamped to the int range; 0 for a value that is not a number.
int clampedToInt(double value);

// Text with every blank removed, as selector values are compared.
QString withoutBlanks(QString text);

}  // namespace liblumeyard
