/*
 * Exercises `settingsfile::withoutUnsafeValues`, which takes the raw text of an INI file, returns
 * it without the entries it refuses and reports their names through a list. Most tests feed it
 * handwritten text and compare the result byte for byte, so a reformatted but equivalent file
 * would fail too. One test has QSettings write a real file, passes that text through the filter
 * and then reads a copy back. The tests share only the constant entries below and can run in any
 * order.
 */
#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "framework/SettingsFile.h"

namespace {

// A colour as the store writes it, and a pen, whose reader allocates what its dash count says.
const QByteArray kColour = R"(color=@Variant(\0\0\0\x43\x1\xff\xff\n\n\x14\x14\x1e\x1e\0\0))";
// Raw literals keep each backslash, so these constants hold the escapes as they stand in a file,
// not the bytes they encode.
const QByteArray kFont =
    R"(font=@Variant(\0\0\0@\0\0\0\b\0S\0\x61\0n\0s@&\0\0\0\0\0\0\xff\xff\xff\xff\x5\x1\0\x32\x10))";
// The key must stay three letters long: the rows below cut `pen=` off with `mid(4)` to put the
// bare value into a list or quotes.
const QByteArray kPen = R"(pen=@Variant(\0\0\0M\xff\xff\xff\xff\xff\xff\xff\xff))";

// Each row is judged twice, by the text returned and by the list of dropped names, so an entry
// cannot vanish unreported or be reported yet stay.
TEST(SettingsFile, OnlyColoursAndFontsPassAsSerialisedValues)
{
    const struct {
        const char* what;
        QByteArray line;
        bool kept;
    } cases[] = {
        {"colour", kColour, true},
        {"font", kFont, true},
        {"plain values", "a=1\nb=text, more\nc=@ByteArray(\\0\\x1)\nd=@Rect(0 0 1 1)", true},
        {"a text starting with @", R"(e=@@Variant(\0\0\0M))", true},
        {"section and comment", "[Group]\n; @Variant(\\0\\0\\0M)", true},
        {"pen", kPen, false},
        {"list counting more elements than it holds", R"(l=@Variant(\0\0\0\t\xff\xff\xff\xff))", false},
        {"list of one number", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0\x2\0\0\0\x2))", true},
        {"list of one number cut short", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0\x2\0\0))", false},
        {"list of one number and a byte more", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0\x2\0\0\0\x2\0))", false},
        {"list of one pen", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0M\xff\xff\xff\xff\xff\xff\xff\xff))", false},
        {"list in a list", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0\t\0\0\0\0))", false},
        {"list of a text longer than the value", R"(l=@Variant(\0\0\0\t\0\0\0\x1\0\0\0\n\x7f\xff\xff\xff\0\x61))",
         false},
        {"list without its closing parenthesis", R"(l=@Variant(\0\0\0\t\0\0\0\0)", false},
        {"pen in a list", "l=1, " + kPen.mid(4), false},
        {"pen in quotes", "q=\"" + kPen.mid(4) + "\"", false},
        {"pen spelt with escapes", R"(p=\x40Vari\x61nt(\0\0\0M\xff))", false},
        {"pen in octal", R"(p=@Variant(\0\0\0\115\xff))", false},
        {"type id cut short", R"(p=@Variant(\0\0))", false},
        {"type id beyond a byte", R"(p=@Variant(\0\0\0\x143))", false},
        {"type id in raw bytes", "p=@Variant(\\0\\0\\0\xc3\x83)", false},
    };
    for (const auto& c : cases) {
        // The entry sits between a group header and another key, to show that a refused value,
        // even one with no closing parenthesis, takes neither neighbour with it.
        const QByteArray text = "[G]\n" + c.line + "\nafter=1\n";
        QStringList dropped;
        const QByteArray kept = settingsfile::withoutUnsafeValues(text, &dropped);
        EXPECT_EQ(kept == text, c.kept) << c.what << ": " << kept.toStdString();
        EXPECT_EQ(dropped.isEmpty(), c.kept) << c.what;
        // When the entry is dropped, `[G]\nafter=1\n` remains and still meets both conditions,
        // because the header's newline also serves as the first character of the ending.
        EXPECT_TRUE(kept.startsWith("[G]\n") && kept.endsWith("\nafter=1\n")) << c.what;
    }
}

// Every value of the kinds the program stores, as the toolkit's own writer puts it into a file,
// passes as written and reads back equal.
TEST(SettingsFile, WhatTheToolkitWritesPassesUnchanged)
{
    // QSettings serialises a QVariantList of exactly one element as `@Variant`, while longer ones
    // become comma-separated text, hence the many one-element rows. The byte array is given its
    // length, 9, because it contains zeros.
    const std::pair<const char*, QVariant> values[] = {
        {"noElements", QVariantList{}},
        {"oneNumber", QVariantList{2}},
        {"oneNegativeNumber", QVariantList{-5}},
        {"severalNumbers", QVariantList{2, 1, 0, 5}},
        {"oneText", QVariantList{QStringLiteral("a, \"b\"")}},
        {"oneTruth", QVariantList{true}},
        {"oneReal", QVariantList{2.5}},
        {"oneLarge", QVariantList{Q_INT64_C(1) << 40}},
        {"oneTextList", QStringList{QStringLiteral("x")}},
        {"textList", QStringList{QStringLiteral("x"), QStringLiteral("y")}},
        {"text", QStringLiteral("@Variant(\\0\\0\\0M")},
        {"bytes", QByteArray("\x01\xd9\xd0\xcb\0\x03\0\0\xff", 9)},
        {"rect", QRect(1, 2, 3, 4)},
        {"number", -3},
        {"truth", false},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("written.ini"));
    {
        QSettings written(path, QSettings::IniFormat);
        for (const auto& [key, value] : values) {
            written.setValue(QStringLiteral("G/") + QLatin1String(key), value);
        }
        // `setValue` only changes values in memory; writing here lets `status()` report a failure
        // before the file is read.
        written.sync();
        ASSERT_EQ(written.status(), QSettings::NoError);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QStringList dropped;
    EXPECT_EQ(settingsfile::withoutUnsafeValues(text, &dropped), text);
    EXPECT_TRUE(dropped.isEmpty()) << dropped.join(QLatin1Char(' ')).toStdString();
    // Read as a fresh start reads it: a file of another name holds no parsed copy.
    const QString copy = folder.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(path, copy));
    QSettings read(copy, QSettings::IniFormat);
    const QVariant oneNumber = read.value(QStringLiteral("G/oneNumber"));
    // The type is checked separately because a string list would also convert through `toList()`.
    EXPECT_EQ(oneNumber.userType(), QMetaType::QVariantList);
    EXPECT_EQ(oneNumber.toList(), QVariantList{2});
    EXPECT_EQ(read.value(QStringLiteral("G/oneText")).toList(), QVariantList{QStringLiteral("a, \"b\"")});
    EXPECT_EQ(read.value(QStringLiteral("G/oneLarge")).toList(), QVariantList{Q_INT64_C(1) << 40});
    // Index 11 is the `bytes` row counted from zero, so a row inserted above it must move this
    // index.
    EXPECT_EQ(read.value(QStringLiteral("G/bytes")).toByteArray(), values[11].second.toByteArray());
}

TEST(SettingsFile, ADroppedEntryIsNamedWithItsGroup)
{
    // Keys under `[General]` have no group prefix in QSettings. With two headers the nearest one
    // above counts: `B/pen`, not `A/pen`.
    const std::pair<QByteArray, QString> cases[] = {
        {"", QStringLiteral("pen")},
        {"[G]\n", QStringLiteral("G/pen")},
        {"[ G ]\r\n", QStringLiteral("G/pen")},
        {"[General]\n", QStringLiteral("pen")},
        {"[A]\na=1\n[B]\n", QStringLiteral("B/pen")},
    };
    for (const auto& [before, name] : cases) {
        QStringList dropped;
        settingsfile::withoutUnsafeValues(before + kPen + "\n", &dropped);
        EXPECT_EQ(dropped, QStringList{name}) << before.toStdString();
    }
}

TEST(SettingsFile, AnEntryJoinedOverSeveralLinesGoesWhole)
{
    // The backslash before the bare `\n` continues the value on the next line. Removing only the
    // first line would leave `\0M\xff)` behind as a stray line.
    const QByteArray text = "a=1\r\npen=@Variant(\\0\\0\\\n\\0M\\xff)\r\nb=2\r\n";
    QStringList dropped;
    // The neighbours must keep their `\r\n` endings, and the joined entry is named once although
    // it spans two lines.
    EXPECT_EQ(settingsfile::withoutUnsafeValues(text, &dropped), QByteArray("a=1\r\nb=2\r\n"));
    EXPECT_EQ(dropped, QStringList{QStringLiteral("pen")});
}

}  // namespace
