// The value texts of the property tree, one row per representation that users see.
#include <gtest/gtest.h>

#include <QLocale>

#include "FeatureText.h"

namespace {

struct IntegerCase {
    const char* what;
    qint64 value;
    int representation;
    const char* text;
};

// Representations 0 and 1 give decimal, 4 hexadecimal, 5 an IPv4 address and 6 a MAC address; 99
// stands for any number the function does not know. For the address with a bit above 32,
// 0x1C0A80001 loses its top digit and C0, A8, 00, 01 read as 192.168.0.1.
TEST(FeatureText, IntegersByRepresentation)
{
    const IntegerCase cases[] = {
        {"decimal", 26, 0, "26"},
        {"negative decimal", -5, 1, "-5"},
        {"hexadecimal in upper case", 26, 4, "0x1A"},
        {"hexadecimal of the sign bit", std::numeric_limits<qint64>::min(), 4, "0x8000000000000000"},
        {"IPv4 zero", 0, 5, "0.0.0.0"},
        {"IPv4 first octet highest", 0x0A000001, 5, "10.0.0.1"},
        {"IPv4 first octet below 16", 0x01020304, 5, "1.2.3.4"},
        {"IPv4 ignores bits above 32", 0x1'C0A80001LL, 5, "192.168.0.1"},
        {"MAC in upper case", 0x001A2B3C4D5ELL, 6, "00:1A:2B:3C:4D:5E"},
        {"MAC ignores bits above 48", 0x7FFF'AABBCCDDEEFFLL, 6, "AA:BB:CC:DD:EE:FF"},
        {"unknown representation as decimal", 42, 99, "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(featuretext::integerText(c.value, c.representation), QString::fromLatin1(c.text)) << c.what;
    }
}

// Every byte gives two lower-case digits and a blank, the last one included, so the bytes 0a and
// ff make six characters and no bytes make an empty text.
TEST(FeatureText, RegisterBytesEndInABlank)
{
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {QByteArray(), ""},
        {QByteArray::fromHex("0aff"), "0a ff "},
        {QByteArray::fromHex("00"), "00 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(featuretext::registerText(c.bytes), QString::fromLatin1(c.text));
    }
}

// The edit text takes no locale: the German row shows 1.500,50 but is edited as 1500.50, with no
// group separator and a point for the decimals. Notation 1 is fixed and 2 scientific, where two
// decimals turn 1500.5 into 1.50e+03.
TEST(FeatureText, FloatsShowTheLocaleButEditPlain)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* what;
        double value;
        int notation;
        int precision;
        QLocale locale;
        const char* display;
        const char* edit;
    } cases[] = {
        {"fixed with group separator", 1500.5, 1, 2, english, "1,500.50", "1500.50"},
        {"scientific", 1500.5, 2, 2, english, "1.50e+03", "1.50e+03"},
        {"other decimal point", 1500.5, 1, 2, german, "1.500,50", "1500.50"},
        {"no decimals", 2.0, 0, 0, english, "2", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(featuretext::floatDisplayText(c.value, c.notation, c.precision, c.locale),
                  QString::fromLatin1(c.display))
            << c.what;
        EXPECT_EQ(featuretext::floatEditText(c.value, c.notation, c.precision), QString::fromLatin1(c.edit)) << c.what;
    }
}

}  // namespace
