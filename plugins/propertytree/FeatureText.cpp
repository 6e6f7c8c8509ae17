/*
 * Converts feature values between numbers and the text shown or typed for them. integerText picks
 * the notation and hands IPv4 values to ipv4Text, whose inverse, ipv4FromText, also does the
 * parsing for isUsableIPv4Text. The two float functions share floatFormat, so display and editor
 * agree on the notation. The functions keep no state.
 */
#include "FeatureText.h"

#include <QLocale>
#include <QStringList>

#include "crumbix/network/MacAddress.h"

namespace featuretext {

QString ipv4Text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(QString::number((address >> 24) & 0xFF), QString::number((address >> 16) & 0xFF),
             QString::number((address >> 8) & 0xFF), QString::number(address & 0xFF));
}

bool ipv4FromText(const QString& text, quint32* address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    quint32 result = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || part.isEmpty() || part.size() > 3 || octet > 255) {
            return false;
        }
        result = (result << 8) | octet;
    }
    *address = result;
    return true;
}

bool isUsableIPv4Text(const QString& text)
{
    quint32 address = 0;
    if (!ipv4FromText(text, &address) || address == 0) {
        return false;
    }
    const quint32 first = address >> 24;
    return first != 0 && first != 127;
}

QString integerText(qint64 value, int representation)
{
    switch (representation) {
        case 4:
            // Upper-casing applies to the digits alone, so 255 gives "0xFF" with a small x.
            return QStringLiteral("0x") + QString::number(static_cast<quint64>(value), 16).toUpper();
        case 5:
            return ipv4Text(static_cast<quint32>(value));
        case 6:
            return QString::fromStdString(crumbix::network::MacAddress(static_cast<quint64>(value)).ToString())
                .toUpper();
        default:
            return QString::number(value);
    }
}

QString registerText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char byte : bytes) {
        // The cast keeps bytes from 0x80 up positive: 0x0A and 0xFF become "0a ff ", with the
        // trailing blank.
        text += QStringLiteral("%1 ").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0'));
    }
    return text;
}

char floatFormat(int notation)
{
    return notation == 2 ? 'e' : 'f';
}

QString floatDisplayText(double value, int notation, int precision, const QLocale& locale)
{
    QLocale formatter(locale);
    // This replaces the copied locale's options, so an inherited OmitGroupSeparator is dropped
    // too.
    formatter.setNumberOptions(QLocale::RejectGroupSeparator);
    return formatter.toString(value, floatFormat(notation), precision);
}

QString floatEditText(double value, int notation, int precision)
{
    return QString::number(value, floatFormat(notation), precision);
}

}  // namespace featuretext
